/*
 * Keeps the process's one display backend, built by a registered factory, and sends clipboard text
 * to it or, without one, to a local string. The factory must be registered before the first start
 * under a real clock, because creation is tried once.
 */
#include "platform/vcl/DisplayBackend.h"

#include <atomic>
#include <new>

#include "platform/vcl/Application.h"

namespace vcl {
namespace {
struct BackendState {
  TDisplayBackendFactory factory;
  std::unique_ptr<TDisplayBackend> backend;
  // Read by threads that post to the loop (to wake it).
  std::atomic<TDisplayBackend*> current{nullptr};
  bool tried = false;
  std::string clipboard;
};

// Never destroyed: windows freed at exit may still look for the backend.
BackendState& State() {
  alignas(BackendState) static unsigned char storage[sizeof(BackendState)];
  static BackendState* s = ::new (storage) BackendState();
  return *s;
}
}  // namespace

void RegisterDisplayBackendFactory(TDisplayBackendFactory factory) { State().factory = std::move(factory); }

TDisplayBackend* StartDisplayBackend() {
  BackendState& s = State();
  // A virtual clock leaves tried unset, so a later call can still create the backend. After
  // StopDisplayBackend tried stays set, and starting again returns null.
  if (s.backend || s.tried || IsVirtualClock()) return s.backend.get();
  s.tried = true;
  if (s.factory) s.backend = s.factory();
  s.current = s.backend.get();
  return s.backend.get();
}

TDisplayBackend* DisplayBackend() { return State().current.load(); }

void StopDisplayBackend() {
  // Unpublished before destruction, so lookups made while the backend is torn down get null.
  State().current = nullptr;
  State().backend.reset();
}

std::string ClipboardText() {
  if (TDisplayBackend* b = DisplayBackend()) return b->ClipboardText();
  return State().clipboard;
}

void SetClipboardText(const std::string& text) {
  if (TDisplayBackend* b = DisplayBackend()) {
    b->SetClipboardText(text);
    return;
  }
  // Text kept here is not handed to a backend started later.
  State().clipboard = text;
}
}  // namespace vcl
