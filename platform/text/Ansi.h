#pragma once
// Text inside the system is 8-bit Windows-1251 held in std::string (AnsiString);
// these are the only crossings to UTF-16 and UTF-8.
#include <string>
#include <string_view>

#include "platform/com/Bstr.h"

using AnsiString = std::string;

namespace text {
char16_t AnsiCharToWide(unsigned char c);
// Characters with no Windows-1251 form become '?'.
unsigned char WideCharToAnsi(char16_t c);

std::u16string AnsiToWide(std::string_view s);
AnsiString WideToAnsi(std::u16string_view s);
std::string AnsiToUtf8(std::string_view s);
AnsiString Utf8ToAnsi(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);

// A new BSTR holding the text (an empty text gives an empty, non-null BSTR).
BSTR AnsiToBstr(std::string_view s);
// A null BSTR is an empty text.
AnsiString BstrToAnsi(BSTR b);

// Case mapping of the code page: Latin, Cyrillic incl. Ё/ё and the other
// Cyrillic letters of the upper half.
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
AnsiString AnsiUpperCase(std::string_view s);
AnsiString AnsiLowerCase(std::string_view s);
// Compares in the user locale's alphabetical order without regard to case: < 0, 0, > 0.
int AnsiCompareText(std::string_view a, std::string_view b);
// The same order, but case counts: of two texts that differ only in case,
// the one with the small letter first comes first.
int AnsiCompareStr(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) {
  return AnsiCompareText(a, b) == 0;
}
}  // namespace text
