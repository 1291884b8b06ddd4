#pragma once
// Form surfaces in memory the X server shares (MIT-SHM): a form paints into
// it in the server's own pixel order, and its window is brought up to date
// from it without a copy on our side.
#include <memory>

#include "platform/gdi/Pixmap.h"

struct SDL_Window;

namespace display {
struct TSharedConnection;

class TSharedWindow {
 public:
  // Null where the window cannot take shared surfaces: another video driver
  // than X11, a server without MIT-SHM or on another machine, a visual whose
  // pixels are not 0x00RRGGBB of depth 24 in 32 bits, a segment the server cannot attach.
  static std::unique_ptr<TSharedWindow> For(SDL_Window* window);
  ~TSharedWindow();
  TSharedWindow(const TSharedWindow&) = delete;
  TSharedWindow& operator=(const TSharedWindow&) = delete;

  // Makes the stores a pixmap's pixels live in for this window.
  gdi::TPixelStoreMaker Maker() const;
  // Whether the pixmap's pixels are in a store of this window's connection.
  bool Holds(const gdi::TPixmap& pixmap) const;
  // Shows the rectangle (x, y, w, h) of the pixmap (one that Holds) at (dx, dy)
  // of the window, and returns once the server has read it, so the pixels may
  // be painted again. False when the pixmap is not one of ours.
  bool Put(const gdi::TPixmap& pixmap, int x, int y, int w, int h, int dx, int dy);

  // At the end of the connection: stores still held let go of their memory
  // without telling the server (which lets go of its side with the connection).
  static void ConnectionClosing();

 private:
  TSharedWindow() = default;
  std::shared_ptr<TSharedConnection> connection_;
  unsigned long window_ = 0;
  void* gc_ = nullptr;
  void* visual_ = nullptr;
  int depth_ = 0;
};
}  // namespace display
