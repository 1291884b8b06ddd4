#pragma once
// Thread hooks on mouse messages. Procedures form a chain, the newest first;
// each passes a message on with CallNextHookEx or swallows it by answering
// non-zero. The window system runs the chain through CallMouseHooks before it
// delivers a mouse message.
#include "platform/win/WinTypes.h"

namespace win {
constexpr int WH_MOUSE = 7;
constexpr int HC_ACTION = 0;

struct MOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd = nullptr;
  UINT wHitTestCode = 0;
  ULONG_PTR dwExtraInfo = 0;
};

// code, message number, MOUSEHOOKSTRUCT pointer as LPARAM.
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

// Only WH_MOUSE is known; another kind gives nullptr. All hooks are hooks of
// the one GUI thread, so module and thread are not used.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// Calls the hook after `hook` in the chain; 0 at its end.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);

// Runs the chain for one mouse message; true when a hook swallowed it.
bool CallMouseHooks(UINT message, const MOUSEHOOKSTRUCT& data);
}  // namespace win
