#pragma once
// The script call an HTML form's link or form action carries after
// "about:blank". The text can come from database rows or downloaded pages,
// so only one call of a project function with plain values is let through.
#include <optional>

#include "platform/text/Ansi.h"

class TMapFunctions;

// Replaces each "%" and the (up to) two characters after it by the character
// of their hex value, the search starting again at the first "%" left, so an
// escape that yields "%" is decoded again with what follows it.
AnsiString DecodeLinkEscapes(const AnsiString& text);

// The decoded text with single quotes turned into double quotes, when it is
// exactly Name(arguments) with the closing parenthesis last, Name a project
// function and every argument a string, a number or a plain name; none
// otherwise.
std::optional<AnsiString> LinkCallText(const AnsiString& linkText, const TMapFunctions& functions);
