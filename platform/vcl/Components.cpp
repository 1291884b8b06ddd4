/*
 * Manages component ownership, names unique within an owner, removal notices and deferred freeing.
 * An owner holds its components through unique_ptr, and Notification passes news of them down the
 * ownership tree. Free detaches a component at once, but FreeOrDefer queues its destruction while
 * it or something it owns is handling an event. TDispatchScope marks the sender as busy, and the
 * outermost scope drains the queue on exit.
 */
#include "platform/vcl/Components.h"

#include <algorithm>
#include <deque>
#include <new>

#include "platform/vcl/Application.h"

namespace vcl {
namespace {
struct PendingRelease {
  TComponent* owned = nullptr;               // freed through its owner
  std::unique_ptr<TComponent> held;          // freed here
};

struct ReleaseQueue {
  int depth = 0;
  std::deque<PendingRelease> pending;
  std::vector<TComponent*> busy;  // senders of the events being dispatched
};

// Never destroyed: components freed at exit still unlink themselves from it.
ReleaseQueue& Releases() {
  alignas(ReleaseQueue) static unsigned char storage[sizeof(ReleaseQueue)];
  static ReleaseQueue* q = ::new (storage) ReleaseQueue();
  return *q;
}

// Nulls entries and erases none: busy is a stack that each scope pops once, so a missing entry
// would make an outer scope pop the wrong one.
void Forget(TComponent* c) {
  auto& q = Releases();
  for (auto& p : q.pending)
    if (p.owned == c) p.owned = nullptr;
  for (auto& b : q.busy)
    if (b == c) b = nullptr;
}

// Whether c, or a component it owns, is handling an event now.
bool Busy(const TComponent* c) {
  // Walks up from each busy sender: while a button owned by a form handles a click, Busy(form) is
  // true because the button's owner chain reaches the form.
  for (const TComponent* b : Releases().busy)
    for (const TComponent* x = b; x; x = x->Owner())
      if (x == c) return true;
  return false;
}

void FreeOrDefer(std::unique_ptr<TComponent> c) {
  if (Busy(c.get())) {
    ReleaseLater(std::move(c));
    return;
  }
  c.reset();
}

void Schedule(PendingRelease entry) {
  auto& q = Releases();
  q.pending.push_back(std::move(entry));
  // Outside any dispatch, an empty message makes the next loop turn free it.
  if (q.depth == 0) PostMessageProc([] {});
}

void Drain() {
  auto& q = Releases();
  while (!q.pending.empty()) {
    PendingRelease entry = std::move(q.pending.front());
    q.pending.pop_front();
    // Without an owner the component belongs to whoever took it with RemoveComponent, and Free
    // would throw.
    if (entry.owned && entry.owned->Owner()) entry.owned->Free();
    entry.held.reset();
  }
}

AnsiString Quote(const AnsiString& s) { return "'" + s + "'"; }
}  // namespace

bool IsValidIdent(std::string_view name) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !alpha(name.front())) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

TComponent::TComponent(TComponent* AOwner) {
  if (!AOwner) return;
  // A new component has no name yet, so taking it in cannot clash.
  owner_ = AOwner;
  AOwner->components_.emplace_back(this);
  // The derived parts are not constructed yet, so whoever handles this notice can rely only on the
  // TComponent part.
  AOwner->Notification(this, TOperation::opInsert);
}

TComponent::~TComponent() {
  destroying_ = true;
  Forget(this);
  // Each partner is popped before it is told, so a handler that changes the links does not disturb
  // the loop.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    other->Unlink(this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (owner_) {
    // Freed other than through the owner: the owner must not free it again.
    auto& list = owner_->components_;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
    if (it != list.end()) {
      // This destructor is already running, so the pointer is released first; erasing it while it
      // still owned this would delete twice.
      it->release();
      list.erase(it);
    }
    if (!owner_->destroying_) owner_->Notification(this, TOperation::opRemove);
    owner_ = nullptr;
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EComponentError("List index out of bounds (" + IntToStr(index) + ")");
  return components_[static_cast<size_t>(index)].get();
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const auto& c : components_)
    if (text::AnsiSameText(c->name_, name)) return c.get();
  return nullptr;
}

void TComponent::ValidateRename(TComponent* c, const AnsiString& newName) const {
  if (newName.empty()) return;
  TComponent* same = FindComponent(newName);
  // The match ignores case, and finding c itself is allowed, so ok1 can become OK1.
  if (same && same != c) throw EComponentError("A component named " + newName + " already exists");
}

// Returns false also when c already bears this name, since the owner's search finds c itself;
// without an owner only the spelling is checked.
bool NameIfFree(TComponent& c, const std::string& name) {
  if (!IsValidIdent(name) || (c.Owner() && c.Owner()->FindComponent(name))) return false;
  c.SetName(name);
  return true;
}

void TComponent::SetName(const AnsiString& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError(Quote(name) + " is not a valid component name");
  if (owner_) owner_->ValidateRename(this, name);
  name_ = name;
}

void TComponent::InsertComponent(std::unique_ptr<TComponent>&& c) {
  if (!c || c->owner_) throw EComponentError("The component already has an owner");
  ValidateRename(c.get(), c->name_);
  TComponent* raw = c.get();
  raw->owner_ = this;
  components_.push_back(std::move(c));
  Notification(raw, TOperation::opInsert);
}

std::unique_ptr<TComponent> TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [c](auto& p) { return p.get() == c; });
  if (it == components_.end()) return nullptr;
  std::unique_ptr<TComponent> out = std::move(*it);
  components_.erase(it);
  out->owner_ = nullptr;
  Notification(out.get(), TOperation::opRemove);
  return out;
}

// Frees from the newest to the oldest. Clearing owner_ first keeps the child's destructor from
// reaching back into this list; a busy child goes to the queue and outlives its owner.
void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
    last->owner_ = nullptr;
    FreeOrDefer(std::move(last));
  }
}

// Links both sides, so whichever is destroyed first tells the other and takes itself out of its
// list. Repeated calls add nothing.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end())
    freeNotifies_.push_back(AComponent);
  auto& theirs = AComponent->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  Unlink(AComponent);
  AComponent->Unlink(this);
}

void TComponent::Unlink(TComponent* other) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other),
                      freeNotifies_.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove) Unlink(AComponent);
  for (const auto& c : components_)
    if (c.get() != AComponent) c->Notification(AComponent, Operation);
}

void TComponent::Free() {
  if (!owner_) throw std::logic_error("an unowned component is freed by its holder");
  FreeOrDefer(owner_->RemoveComponent(this));
}

// Unlike Free, leaves the component with its owner until the queue drains. If it is destroyed
// earlier, Forget clears the entry.
void TComponent::Release() {
  if (!owner_) throw std::logic_error("an unowned component is released with ReleaseLater");
  Schedule(PendingRelease{this, nullptr});
}

void ReleaseLater(std::unique_ptr<TComponent> component) {
  if (component) Schedule(PendingRelease{nullptr, std::move(component)});
}

TDispatchScope::TDispatchScope(TObject* Sender) {
  auto& q = Releases();
  ++q.depth;
  // A sender that is null or no component still pushes an entry, to match the pop in the
  // destructor.
  q.busy.push_back(dynamic_cast<TComponent*>(Sender));
}

TDispatchScope::~TDispatchScope() {
  auto& q = Releases();
  // Popped before Drain: a component still marked busy would be queued again by Free, and the loop
  // would never end.
  q.busy.pop_back();
  if (q.depth > 1) {
    --q.depth;
    return;
  }
  // Still counted as dispatching, so releases made by destructors join this drain.
  Drain();
  --q.depth;
}

bool TDispatchScope::Active() { return Releases().depth > 0; }
}  // namespace vcl
