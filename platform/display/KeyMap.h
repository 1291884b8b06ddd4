#pragma once
// The display's keys and cursors in the class library's terms.
#include <SDL.h>

#include <cstdint>

#include "platform/vcl/Controls.h"

namespace display {
// The virtual-key code of a key (letters and digits by their place on the
// keyboard, whatever the layout); 0 for a key the class library does not name.
uint16_t VirtualKey(SDL_Scancode scancode, SDL_Keycode sym);
// The character a key gives with no text input event (Enter, Backspace,
// Escape, Ctrl+letter), or '\0'.
char ControlCharacter(uint16_t vk, vcl::TShiftState shift);
// The system cursor that shows a cursor of the class library's table.
SDL_SystemCursor SystemCursor(vcl::TCursor cursor);
}  // namespace display
