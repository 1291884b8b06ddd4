#pragma once
// Whether a window manager runs on the X display (it then draws the frames
// and captions of windows); without one, forms show the frame they paint.
namespace display {
// True on a display that is not X (its compositor decorates windows).
bool WindowManagerDrawsFrames();
}  // namespace display
