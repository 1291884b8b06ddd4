#pragma once
// The display backend: each top-level form of the class library in a real
// window (SDL2), popup menus, menu-bar drop-downs and combo-box lists in
// borderless override windows, real input fed into the window system's input
// functions (the same path the test driver uses), message boxes as real
// modal boxes, the clipboard, the screen's size and the cursor shapes.
//
// It registers itself with the class library when the platform library is
// loaded; the application starts it when a program's loop runs on the real
// clock, DISPLAY or WAYLAND_DISPLAY is set and NUVO_DISPLAY is not "headless".
#include <memory>
#include <string>

#include "platform/vcl/DisplayBackend.h"

namespace display {
// Whether the environment asks for a display: DISPLAY or WAYLAND_DISPLAY set
// and NUVO_DISPLAY not "headless".
bool DisplayWanted();
// A backend on the display, or null (none reachable; the reason goes to stderr).
std::unique_ptr<vcl::TDisplayBackend> OpenDisplay();
// The windows the backend shows now (forms, menus, lists): for tests and benchmarks.
int NativeWindowCount();
// Pixels uploaded to real windows since the start: for tests and benchmarks.
uint64_t UploadedPixels();
}  // namespace display
