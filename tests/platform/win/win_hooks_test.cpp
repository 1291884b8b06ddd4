/*
 * Checks the chain of mouse hooks: the newest runs first, and a hook may pass a message on,
 * swallow it or remove itself. Each procedure adds its tag to a shared trace and continues the
 * chain through a global handle. A test must therefore store FirstHook's handle in g_first and
 * that of either other hook in g_second.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/Hooks.h"

namespace {
// What the hook procedures saw, in call order.
std::string g_trace;
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;

LRESULT FirstHook(int code, WPARAM message, LPARAM data) {
  g_trace += "first;";
  return win::CallNextHookEx(g_first, code, message, data);
}

// Swallows a click on a close box, like the main window's hook.
LRESULT SecondHook(int code, WPARAM message, LPARAM data) {
  g_trace += "second;";
  auto* info = reinterpret_cast<const win::MOUSEHOOKSTRUCT*>(data);
  // Returning nonzero without calling the next hook is what swallows the message.
  if (message == WM_NCLBUTTONDOWN && info->wHitTestCode == HTCLOSE) return 1;
  return win::CallNextHookEx(g_second, code, message, data);
}

LRESULT SelfRemovingHook(int code, WPARAM message, LPARAM data) {
  g_trace += "once;";
  // The handle is copied because the global is cleared before the chain continues. Clearing it
  // also keeps TearDown from removing the hook twice.
  HHOOK self = g_second;
  win::UnhookWindowsHookEx(self);
  g_second = nullptr;
  return win::CallNextHookEx(self, code, message, data);
}

class HooksTest : public ::testing::Test {
 protected:
  // Hooks and trace are global, so anything left here would show up in the next test.
  void TearDown() override {
    for (HHOOK* h : {&g_first, &g_second}) {
      if (*h) win::UnhookWindowsHookEx(*h);
      *h = nullptr;
    }
    g_trace.clear();
  }
};

TEST_F(HooksTest, NewestHookRunsFirstAndMaySwallow) {
  win::MOUSEHOOKSTRUCT close;
  close.wHitTestCode = HTCLOSE;
  win::MOUSEHOOKSTRUCT caption;
  caption.wHitTestCode = HTCAPTION;

  EXPECT_FALSE(win::CallMouseHooks(WM_NCLBUTTONDOWN, close)) << "no hook, nothing swallowed";
  g_first = win::SetWindowsHookEx(win::WH_MOUSE, FirstHook, nullptr, 0);
  g_second = win::SetWindowsHookEx(win::WH_MOUSE, SecondHook, nullptr, 0);
  ASSERT_NE(g_first, nullptr);
  ASSERT_NE(g_second, nullptr);

  EXPECT_FALSE(win::CallMouseHooks(WM_NCLBUTTONDOWN, caption));
  EXPECT_EQ(g_trace, "second;first;");
  g_trace.clear();
  EXPECT_TRUE(win::CallMouseHooks(WM_NCLBUTTONDOWN, close));
  EXPECT_EQ(g_trace, "second;") << "a swallowed message goes no further";

  g_trace.clear();
  EXPECT_TRUE(win::UnhookWindowsHookEx(g_second));
  EXPECT_FALSE(win::UnhookWindowsHookEx(g_second)) << "already removed";
  g_second = nullptr;
  // The same close click now passes, since only the swallowing hook had stopped it.
  EXPECT_FALSE(win::CallMouseHooks(WM_NCLBUTTONDOWN, close));
  EXPECT_EQ(g_trace, "first;");
}

TEST_F(HooksTest, AHookMayRemoveItselfWhileItRuns) {
  g_first = win::SetWindowsHookEx(win::WH_MOUSE, FirstHook, nullptr, 0);
  g_second = win::SetWindowsHookEx(win::WH_MOUSE, SelfRemovingHook, nullptr, 0);
  win::MOUSEHOOKSTRUCT data;
  EXPECT_FALSE(win::CallMouseHooks(WM_MOUSEMOVE, data));
  EXPECT_EQ(g_trace, "once;") << "the removed hook's successor is no longer known";
  g_trace.clear();
  // Only the message in progress was cut short; the next one reaches the remaining hook.
  EXPECT_FALSE(win::CallMouseHooks(WM_MOUSEMOVE, data));
  EXPECT_EQ(g_trace, "first;");
}

TEST_F(HooksTest, OnlyMouseHooksAreKnown) {
  EXPECT_EQ(win::SetWindowsHookEx(2, FirstHook, nullptr, 0), nullptr);
  EXPECT_EQ(win::SetWindowsHookEx(win::WH_MOUSE, nullptr, nullptr, 0), nullptr);
}
}  // namespace
