#pragma once
// What the map tool windows built in code (the search window, the state
// selector) do alike: the views share one of each, and the window lives on
// its owner or, without one, on the object itself.
#include <memory>

#include "platform/vcl/Forms.h"

// The one instance the views share: made at first use, gone with its last holder.
template <class T>
std::shared_ptr<T> SharedToolWindow() {
  static std::weak_ptr<T> instance;
  std::shared_ptr<T> held = instance.lock();
  if (!held) {
    held = std::make_shared<T>(nullptr);
    instance = held;
  }
  return held;
}

// The tool's window: a component of owner, or without an owner kept in own, so
// that it goes with the object whatever the application frees first at the end.
inline vcl::TForm* NewToolWindow(vcl::TComponent* owner, std::unique_ptr<vcl::TForm>& own) {
  if (owner) return vcl::NewComponent<vcl::TForm>(owner);
  own = std::make_unique<vcl::TForm>(nullptr);
  return own.get();
}
