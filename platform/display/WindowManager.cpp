#include "platform/display/WindowManager.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace display {
bool WindowManagerDrawsFrames() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return true;
  Display* x = XOpenDisplay(nullptr);
  if (!x) return true;
  // A running manager names its check window on the root (EWMH).
  Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
  bool found = false;
  if (check != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      found = count == 1;
      XFree(data);
    }
  }
  XCloseDisplay(x);
  return found;
}
void EndProgramWhenTheDisplayGoes() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return;
  XSetIOErrorHandler([](Display*) -> int {
    std::fputs("[display] the display went away; the program ends\n", stderr);
    std::fflush(nullptr);
    ::_exit(1);
  });
}
void OutliveStrayXErrors() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return;
  XSetErrorHandler([](Display*, XErrorEvent* e) -> int {
    static int reported = 0;
    if (reported < 5) {
      ++reported;
      std::fprintf(stderr, "[display] X error %d on request %d (resource 0x%lx), outlived\n",
                   static_cast<int>(e->error_code), static_cast<int>(e->request_code), e->resourceid);
    }
    return 0;
  });
}
void ShowWithoutFocus(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    XMapRaised(info.info.x11.display, info.info.x11.window);
    // SDL marks the window shown when it reads the server's MapNotify: read
    // at once, so that a raise or hide that follows is not taken for one of
    // a hidden window (SDL's own show waits for the same event).
    XSync(info.info.x11.display, False);
    SDL_PumpEvents();
    return;
  }
  SDL_ShowWindow(window);
}
bool PointerOnScreen(int& x, int& y) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string_view(driver) != "x11") return false;
  // A connection of its own, kept for the process: one round trip a call.
  static Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned int mask = 0;
  return XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask) == True;
}
}  // namespace display
