#pragma once
// The form-description language of script forms: FORM, then braces of
// components KEYWORD(Name="value" ...) with nested lists of children. Faults
// come back as Russian texts beginning "Ошибка: "; an empty text is success,
// and the controls made before a fault stay on the form.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Components.h"

namespace vcl {
class TControl;
class TFont;
class TStream;
class TWinControl;
}  // namespace vcl
class TZarnDesignLib;

// Components nest at most this deep, and one form text makes at most this
// many controls; beyond either the description counts as malformed.
constexpr int kMaxFormNesting = 64;
constexpr int kMaxFormControls = 4096;
// A font record's size (points; negative: pixels) is held to this either way.
constexpr int kMaxFontPoints = 16384;

// Parses code onto target; every control made gets onClick as its OnClick.
AnsiString ParseFormText(const AnsiString& code, vcl::TWinControl* target, bool designMode,
                         const vcl::TNotifyEvent& onClick);
// Reads component lists from text (consumed from the front) onto target.
AnsiString ParseFormChildren(const vcl::TNotifyEvent& onClick, vcl::TWinControl* target,
                             std::string_view& text, bool designMode);
AnsiString ParseComponents(vcl::TControl* parent, std::string_view& text, bool designMode,
                           const vcl::TNotifyEvent& onClick);
// One parameter list up to and including its ")".
AnsiString ParseParams(TZarnDesignLib& lib, std::string_view& text);

// Pairs of hex digits to bytes, the first digit high; an odd last digit is
// dropped; a character that is no hex digit counts as 0.
std::vector<uint8_t> HexToBytes(std::string_view hex);
// The bytes into a fresh stream, set back to position 0.
void HexToStream(vcl::TStream& stream, std::string_view hex);
int64_t HexToInt(std::string_view text);
// A font record (name length, name, colour, size, style bits); a record
// shorter than its fields leaves the font as it was. The size is held to
// kMaxFontPoints.
void FontFromHex(vcl::TFont& font, std::string_view hex);
