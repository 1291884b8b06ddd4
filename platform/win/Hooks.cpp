/*
 * Keeps one process-wide list of mouse hook procedures and sends messages through it.
 * CallMouseHooks starts only the first procedure; the message travels further only when that
 * procedure calls CallNextHookEx with its own handle. The mutex is held just while the list is
 * searched or changed, so a running hook may add or remove hooks.
 */
#include "platform/win/Hooks.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace win {
namespace {
struct Hook {
  uintptr_t id;
  HOOKPROC proc;
};

class Chain {
 public:
  HHOOK Add(HOOKPROC proc) {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so a handle is never null, and they are not reused after removal.
    uintptr_t id = ++lastId_;
    hooks_.insert(hooks_.begin(), Hook{id, proc});
    return reinterpret_cast<HHOOK>(id);
  }

  bool Remove(HHOOK hook) {
    std::lock_guard lock(mutex_);
    auto it = Position(hook);
    if (it == hooks_.end()) return false;
    hooks_.erase(it);
    return true;
  }

  // The procedure after hook (the first one for nullptr) and its handle.
  HOOKPROC Next(HHOOK hook, HHOOK& nextHandle) {
    std::lock_guard lock(mutex_);
    auto it = hook ? Position(hook) : hooks_.begin();
    if (hook) {
      // A handle that is no longer listed ends the chain. With hooks 3, 2, 1, the one after 3 is
      // 2, and after 1 there is none.
      if (it == hooks_.end()) return nullptr;
      ++it;
    }
    if (it == hooks_.end()) return nullptr;
    nextHandle = reinterpret_cast<HHOOK>(it->id);
    return it->proc;
  }

 private:
  std::vector<Hook>::iterator Position(HHOOK hook) {
    auto id = reinterpret_cast<uintptr_t>(hook);
    return std::find_if(hooks_.begin(), hooks_.end(), [id](const Hook& h) { return h.id == id; });
  }

  std::mutex mutex_;
  uintptr_t lastId_ = 0;
  std::vector<Hook> hooks_;
};

Chain& MouseChain() {
  // Built in static storage and never destroyed, so hooks can still be removed by destructors that
  // run at exit.
  alignas(Chain) static unsigned char storage[sizeof(Chain)];
  static Chain* chain = ::new (storage) Chain();
  return *chain;
}
}  // namespace

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD) {
  if (idHook != WH_MOUSE || !proc) return nullptr;
  return MouseChain().Add(proc);
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  HHOOK next = nullptr;
  HOOKPROC proc = MouseChain().Next(hook, next);
  if (!proc) return 0;
  return proc(code, wParam, lParam);
}

BOOL UnhookWindowsHookEx(HHOOK hook) { return MouseChain().Remove(hook) ? 1 : 0; }

bool CallMouseHooks(UINT message, const MOUSEHOOKSTRUCT& data) {
  HHOOK first = nullptr;
  HOOKPROC proc = MouseChain().Next(nullptr, first);
  if (!proc) return false;
  // Hooks receive a writable pointer, so they get a copy and the caller's data stays unchanged.
  MOUSEHOOKSTRUCT copy = data;
  return proc(HC_ACTION, message, reinterpret_cast<LPARAM>(&copy)) != 0;
}
}  // namespace win
