/*
 * Translates SDL's keys and the class library's cursors by range arithmetic and constant tables,
 * keeping no state between calls. VirtualKey turns a key into a code, and ControlCharacter takes
 * such a code with the shift state and says which control character belongs to it. SystemCursor
 * works apart from these: a few cursors have fixed answers, and the rest are found through the
 * name the screen's cursor table gives them.
 */
#include "platform/display/KeyMap.h"

#include <string_view>

#include "platform/text/Ansi.h"

namespace display {
using namespace vcl;

namespace {
constexpr uint16_t VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_SNAPSHOT = 0x2C, VK_LWIN = 0x5B, VK_APPS = 0x5D,
                   VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
                   VK_DIVIDE = 0x6F, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB,
                   VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF,
                   VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

struct ScanKey {
  SDL_Scancode scancode;
  uint16_t vk;
};
// Searched from the top by VirtualKey once its range checks have failed, so letters, digits, F1 to
// F12 and keypad digits need no entry here. Left and right modifiers share one code, as do the two
// Enter keys, so the code alone no longer tells which of them was pressed.
constexpr ScanKey kKeys[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},     {SDL_SCANCODE_KP_ENTER, VK_RETURN},  {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},    {SDL_SCANCODE_TAB, VK_TAB},          {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},      {SDL_SCANCODE_PAGEDOWN, VK_NEXT},    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_HOME, VK_HOME},         {SDL_SCANCODE_LEFT, VK_LEFT},        {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},       {SDL_SCANCODE_DOWN, VK_DOWN},        {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},     {SDL_SCANCODE_LSHIFT, VK_SHIFT},     {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},     {SDL_SCANCODE_RCTRL, VK_CONTROL},    {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},         {SDL_SCANCODE_PAUSE, VK_PAUSE},      {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_LGUI, VK_LWIN},     {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY}, {SDL_SCANCODE_KP_PLUS, VK_ADD},   {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE}, {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL}, {SDL_SCANCODE_SEMICOLON, VK_OEM_1},  {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},   {SDL_SCANCODE_MINUS, VK_OEM_MINUS},  {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},       {SDL_SCANCODE_GRAVE, VK_OEM_3},      {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},   {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
};
}  // namespace

// Tries the key's position first and its symbol last, so the layout matters only for keys whose
// scancode matches nothing. The ranges rely on SDL numbering these scancodes consecutively:
// SDL_SCANCODE_C lies two after SDL_SCANCODE_A and gives 'A' + 2, which is 'C'.
uint16_t VirtualKey(SDL_Scancode sc, SDL_Keycode sym) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<uint16_t>('A' + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<uint16_t>('1' + (sc - SDL_SCANCODE_1));
  // SDL numbers 0 after 9, as on the keyboard's top row, so zero falls outside the range above and
  // needs its own test.
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<uint16_t>(VK_F1 + (sc - SDL_SCANCODE_F1));
  // The keypad has the same order, with zero last. Keypad 3 gives 0x60 + 1 + 2 = 0x63.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
    return static_cast<uint16_t>(VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1));
  if (sc == SDL_SCANCODE_KP_0) return VK_NUMPAD0;
  for (const ScanKey& k : kKeys)
    if (k.scancode == sc) return k.vk;
  // Keys SDL knows only by the symbol (synthetic or remapped keyboards).
  if (sym >= 'a' && sym <= 'z') return static_cast<uint16_t>(sym - 'a' + 'A');
  // The symbol of a digit already equals its key code, while a letter's symbol is lower case and
  // has to be raised first.
  if (sym >= '0' && sym <= '9') return static_cast<uint16_t>(sym);
  return 0;
}

// Alt is tested before Ctrl, so Ctrl and Alt held together give no character. Ctrl+C gives 0x43 -
// 0x41 + 1 = 3, and Ctrl with Enter, Backspace or Escape gives '\0' because that branch returns
// before the switch.
char ControlCharacter(uint16_t vk, TShiftState shift) {
  bool ctrl = shift.Contains(ssCtrl), alt = shift.Contains(ssAlt);
  if (alt) return '\0';
  if (ctrl) return vk >= 'A' && vk <= 'Z' ? static_cast<char>(vk - 'A' + 1) : '\0';
  switch (vk) {
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_ESCAPE: return '\x1B';
    default: return '\0';
  }
}

namespace {
struct NamedCursor {
  std::string_view name;
  SDL_SystemCursor id;
};
// The names must be in upper case: SystemCursor raises the shape's name before an exact
// comparison, so an entry with small letters would never match.
constexpr NamedCursor kNamed[] = {
    {"IDC_ARROW", SDL_SYSTEM_CURSOR_ARROW},       {"IDC_IBEAM", SDL_SYSTEM_CURSOR_IBEAM},
    {"IDC_WAIT", SDL_SYSTEM_CURSOR_WAIT},         {"IDC_CROSS", SDL_SYSTEM_CURSOR_CROSSHAIR},
    {"IDC_APPSTARTING", SDL_SYSTEM_CURSOR_WAITARROW}, {"IDC_SIZENWSE", SDL_SYSTEM_CURSOR_SIZENWSE},
    {"IDC_SIZENESW", SDL_SYSTEM_CURSOR_SIZENESW}, {"IDC_SIZEWE", SDL_SYSTEM_CURSOR_SIZEWE},
    {"IDC_SIZENS", SDL_SYSTEM_CURSOR_SIZENS},     {"IDC_SIZEALL", SDL_SYSTEM_CURSOR_SIZEALL},
    {"IDC_NO", SDL_SYSTEM_CURSOR_NO},             {"IDC_HAND", SDL_SYSTEM_CURSOR_HAND},
};
}  // namespace

SDL_SystemCursor SystemCursor(TCursor cursor) {
  switch (cursor) {
    case crHSplit: return SDL_SYSTEM_CURSOR_SIZEWE;
    case crVSplit: return SDL_SYSTEM_CURSOR_SIZENS;
    case crSQLWait: return SDL_SYSTEM_CURSOR_WAIT;
    case crNoDrop: return SDL_SYSTEM_CURSOR_NO;
    case crDrag:
    case crMultiDrag: return SDL_SYSTEM_CURSOR_ARROW;
    default: break;
  }
  // The table's shape by its name; a program's own shapes (no picture here) show as the arrow.
  HCURSOR shape = Screen()->Cursors(cursor);
  // A cursor with no shape in the table has no name to look up, so this test must come before the
  // name is read.
  if (!shape) return SDL_SYSTEM_CURSOR_ARROW;
  AnsiString name = text::AnsiUpperCase(shape->Name);
  for (const NamedCursor& n : kNamed)
    if (n.name == name) return n.id;
  return SDL_SYSTEM_CURSOR_ARROW;
}
}  // namespace display
