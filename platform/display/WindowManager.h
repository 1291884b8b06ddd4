#pragma once
// Whether a window manager runs on the X display (it then draws the frames
// and captions of windows); without one, forms show the frame they paint.
namespace display {
// True on a display that is not X (its compositor decorates windows).
bool WindowManagerDrawsFrames();
// A display that goes away (its server ended) ends the program at once with
// exit code 1 and a message: Xlib's own answer, exit() from inside the loop,
// would run the program's teardown under the feet of the code still running.
void EndProgramWhenTheDisplayGoes();
}  // namespace display
