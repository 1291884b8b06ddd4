#pragma once
// The class library's object and component base: ownership (an owner frees
// what it owns), names unique within their owner, tags, free notification and
// deferred release.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {
class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

// A closure of the class library: called with the sender, tested before each call.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class EComponentError : public Exception {
  using Exception::Exception;
};

enum class TOperation { opInsert, opRemove };

// An identifier: an ASCII letter or "_" first, then letters, digits and "_".
bool IsValidIdent(std::string_view name);
class TComponent;
// Names a component when the name is an identifier that its owner has not
// given out; otherwise it stays as it was. For names that come from outside.
bool NameIfFree(TComponent& c, const std::string& name);

class TComponent : public TObject {
 public:
  // With an owner, the owner owns the new component and frees it with itself.
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // EComponentError outside 0..ComponentCount-1.
  TComponent* Components(int index) const;
  // Position in the owner's list, -1 without owner.
  int ComponentIndex() const;
  // The owned component of that name (without regard to case), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  const AnsiString& Name() const { return name_; }
  // EComponentError for a name that is no identifier or that another
  // component of the same owner already has (without regard to case).
  virtual void SetName(const AnsiString& name);
  intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t tag) { tag_ = tag; }

  // Takes over c; EComponentError (c left with the caller) when its name is taken.
  void InsertComponent(std::unique_ptr<TComponent>&& c);
  // Hands an owned component back to the caller, or nullptr when not owned here.
  std::unique_ptr<TComponent> RemoveComponent(TComponent* c);
  // Frees every owned component, the last first (a busy one as Free does).
  void DestroyComponents();

  // Both sides hear of the other's end through Notification(opRemove).
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Frees an owned component now, or, when it (or a component it owns) is the
  // sender of an event being dispatched, takes it out of its owner now and
  // frees it once that dispatch has returned. One without owner belongs to
  // whoever holds its unique_ptr; calling Free on it is a logic error.
  void Free();
  // Frees an owned component once the event being dispatched has returned
  // (at the next turn of the message loop when none is). Safe to call from the
  // component's own handlers.
  void Release();

  bool Destroying() const { return destroying_; }

 protected:
  // AComponent was inserted into or removed from this owner, or a component
  // this one asked to hear of is going. The default passes it on to the owned ones.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void ValidateRename(TComponent* c, const AnsiString& newName) const;
  void Unlink(TComponent* other);

  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
  std::vector<TComponent*> freeNotifies_;
  AnsiString name_;
  intptr_t tag_ = 0;
  bool destroying_ = false;
};

// Creates a component owned by owner and answers it borrowed.
template <class T, class... Args>
T* NewComponent(TComponent* owner, Args&&... args) {
  if (!owner) throw std::invalid_argument("an owned component needs an owner");
  return std::make_unique<T>(owner, std::forward<Args>(args)...).release();
}

// Frees an unowned component once the event being dispatched has returned.
void ReleaseLater(std::unique_ptr<TComponent> component);

// Marks the dispatch of one event (a message, a timer, an input event) to its
// sender. When the outermost one ends, the components released meanwhile are
// freed.
class TDispatchScope {
 public:
  explicit TDispatchScope(TObject* Sender = nullptr);
  ~TDispatchScope();
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;
  // Whether an event is being dispatched now.
  static bool Active();
};
}  // namespace vcl
