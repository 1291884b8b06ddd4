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
// An X error on a request about a window that has gone meanwhile (requests
// race with other programs and with the server) is reported on stderr and
// outlived, where Xlib's own answer would end the program.
void OutliveStrayXErrors();
// Where the pointer is on the screen now, asked of the X server itself (SDL's
// own answer is cached and goes stale while a window moves under it).
bool PointerOnScreen(int& x, int& y);
}  // namespace display
