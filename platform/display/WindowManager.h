#pragma once
// Whether a window manager runs on the X display (it then draws the frames
// and captions of windows); without one, forms show the frame they paint.
struct SDL_Window;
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
// Shows a window that must never hold the keyboard: a menu, a list, a hint.
// Without a window manager SDL's show (SDL_CreateWindow's too, for a window
// not made hidden) hands the X input focus to the window it maps; the form
// that loses it has its held keys released and pressed again by SDL (a held
// Alt among them), and the Alt let go then closes the menu that Alt and a
// letter opened. The window (made hidden) is mapped here directly.
void ShowWithoutFocus(SDL_Window* window);
// Where the pointer is on the screen now, asked of the X server itself (SDL's
// own answer is cached and goes stale while a window moves under it).
bool PointerOnScreen(int& x, int& y);
}  // namespace display
