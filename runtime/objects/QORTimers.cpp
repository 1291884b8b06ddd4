/*
 * Starts and cancels the timers a script asks for. Add makes a record in the data module's list,
 * sets its timer to the shared tick handler and switches it on; from a firing timer the record is
 * reached through the tag or FindByTimer. Both script calls lock the weak list pointer first and
 * do nothing when the list is gone.
 */
#include "runtime/objects/QORTimers.h"

#include <algorithm>
#include <cstring>

// Ids can come back: with 0, 1 and 2 in the list, deleting 2 makes the next id 2 again, while
// deleting 1 gives 3. Only the serial tells such records apart.
int32_t TTimerList::NextId() const {
  if (records_.empty()) return 0;
  int32_t largest = records_.front()->id;
  for (const auto& r : records_) largest = std::max(largest, r->id);
  return largest + 1;
}

TTimerRecord& TTimerList::Add(const AnsiString& name, int32_t id) {
  auto record = std::make_unique<TTimerRecord>();
  record->timer = std::make_unique<vcl::TTimer>(nullptr);
  // Off until its holder has set it up.
  record->timer->SetEnabled(false);
  // 254 characters and the terminator fit the 256-byte field; a longer name is cut.
  size_t n = std::min<size_t>(name.size(), 254);
  std::memcpy(record->name, name.data(), n);
  record->name[n] = '\0';
  record->id = id;
  record->serial = ++lastSerial_;
  records_.push_back(std::move(record));
  return *records_.back();
}

bool TTimerList::Delete(int32_t id) {
  auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r->id == id; });
  if (it == records_.end()) return false;
  // Out of the list first: freeing the timer must not find a half-gone record.
  std::unique_ptr<TTimerRecord> record = std::move(*it);
  records_.erase(it);
  record->timer->SetEnabled(false);
  record->timer.reset();
  return true;
}

void TTimerList::Clear() {
  // The list is already empty while the timers are freed, so a lookup made meanwhile finds
  // nothing.
  std::vector<std::unique_ptr<TTimerRecord>> records = std::move(records_);
  records_.clear();
  for (auto& r : records) {
    r->timer->SetEnabled(false);
    r->timer.reset();
    r.reset();
  }
}

TTimerRecord* TTimerList::FindByTimer(const vcl::TObject* timer) const {
  if (!timer) return nullptr;
  for (const auto& r : records_)
    if (r->timer.get() == timer) return r.get();
  return nullptr;
}

TTimerRecord* TTimerList::FindBySerial(uint64_t serial) const {
  for (const auto& r : records_)
    if (r->serial == serial) return r.get();
  return nullptr;
}

const TQORTimers::Member TQORTimers::kMembers[] = {
    {"Add", 0, 2, &TQORTimers::Add},
    {"Delete", DISPATCH_METHOD, 1, &TQORTimers::Delete},
};

TQORTimers::TQORTimers(std::weak_ptr<TTimerList> timers, vcl::TNotifyEvent onTimer)
    : TStrictObject(kMembers), timers_(std::move(timers)), onTimer_(std::move(onTimer)) {}

HRESULT TQORTimers::Add(TCallContext& call) {
  std::shared_ptr<TTimerList> list = timers_.lock();
  if (!list) return S_OK;
  int32_t interval = 0;
  // Tested before a record is made, so a refused call leaves no timer behind.
  if (!call.Int(1, interval) || !call.IsString(0)) return call.TypeMismatch();
  TTimerRecord& record = list->Add(call.Text(0), list->NextId());
  vcl::TTimer& timer = *record.timer;
  // A negative interval is no interval at all: such a timer never fires.
  timer.SetInterval(interval > 0 ? static_cast<uint32_t>(interval) : 0);
  timer.OnTimer = onTimer_;
  timer.SetTag(reinterpret_cast<intptr_t>(&record));
  timer.SetEnabled(true);
  if (call.Result) SetVariantInt(call.Result, record.id);
  return S_OK;
}

HRESULT TQORTimers::Delete(TCallContext& call) {
  std::shared_ptr<TTimerList> list = timers_.lock();
  if (!list) return S_OK;
  int32_t id = 0;
  if (!call.Int(0, id)) return call.TypeMismatch();
  // An id that no record has is not an error: the script gets VT_NULL either way.
  list->Delete(id);
  ClearVariant(call.Result);
  return S_OK;
}
