/*
 * Converts text between Windows-1251, UTF-16 and UTF-8, and maps case and compares 1251 bytes
 * through lookup tables. Conversions work one character at a time: NextUtf8 and AppendUtf8 handle
 * the UTF-8 side, while AnsiCharToWide and WideCharToAnsi handle the code page, with kHigh serving
 * both directions. The tables are built on first use and only read afterwards; building the
 * collation keys calls AnsiUpper, so the case tables come into being first. Comparison runs in
 * passes, letters first, then case where it counts, then hyphens and apostrophes, and a later pass
 * runs only when the earlier ones tie.
 */
#include "platform/text/Ansi.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace text {
namespace {
// 0x80..0xBF of Windows-1251; 0x98 has no character and maps to itself.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Upper/lower pairs in the upper half outside the А..я run.
constexpr unsigned char kCasePairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
    {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
    {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};

struct Tables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  Tables() {
    // Every byte starts out mapping to itself, so digits, symbols and letters without a pair pass
    // through both tables unchanged.
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    // In the Cyrillic run, too, small letters lie 32 above their capitals: 0xE0 pairs with 0xC0,
    // 0xFF with 0xDF.
    for (int c = 0xE0; c <= 0xFF; ++c) {
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    for (auto& p : kCasePairs) {
      upper[p[1]] = p[0];
      lower[p[0]] = p[1];
    }
  }
};

const Tables& CaseTables() {
  static const Tables t;
  return t;
}

// Writes cp in the shortest form, as NextUtf8 requires when reading it back. 0x0401 takes two
// bytes: 0xC0 | 0x10 = 0xD0, then 0x80 | 0x01 = 0x81. Surrogate values are not checked here, so
// callers must replace them beforehand, as Utf16ToUtf8 does.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at s[i], advancing i; malformed input gives U+FFFD.
char32_t NextUtf8(std::string_view s, size_t& i) {
  // Needs i < s.size() on entry. This byte is consumed whatever follows, which guarantees progress
  // to the callers' loops.
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // Counts the continuation bytes the lead byte announces. 0x80..0xC1 cannot start a valid
  // sequence and give -1; 0xF8 and above fall into the 2 case and are turned away by the next
  // test.
  int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
  if (extra < 0 || c >= 0xF8) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 continuation bytes.
  // For 0xD0 0x81 this leaves 0x10, and the loop makes (0x10 << 6) | 0x01 = 0x0401.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return 0xFFFD;
    unsigned char cc = static_cast<unsigned char>(s[i]);
    // i stays on the offending byte, so the next call decodes it as a start of its own and a valid
    // character after a broken sequence is not lost.
    if ((cc & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (cc & 0x3F);
    ++i;
  }
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past the Unicode range and encoded surrogates. 0xE0 0x80 0x80
  // decodes to 0, below the 0x800 minimum for three bytes, and yields one U+FFFD for the whole
  // sequence.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// Sort order of the user locale: symbols, then digits, then Latin, then
// Cyrillic letters in alphabetical order with the letters of the other
// Cyrillic alphabets after their nearest Russian letter.
constexpr char16_t kCyrillicOrder[] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0490, 0x0403, 0x0414, 0x0402, 0x0415, 0x0401, 0x0404,
    0x0416, 0x0417, 0x0405, 0x0418, 0x0406, 0x0407, 0x0419, 0x0408, 0x041A, 0x040C, 0x041B,
    0x0409, 0x041C, 0x041D, 0x040A, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x040B, 0x0423,
    0x040E, 0x0424, 0x0425, 0x0426, 0x0427, 0x040F, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C,
    0x042D, 0x042E, 0x042F};

unsigned char AnsiUpper(unsigned char c) { return CaseTables().upper[c]; }

// One sort key per byte, taken from its capital, so both cases of a letter share a key: 'a' and
// 'A' are both 0x20041.
struct Collation {
  std::array<int, 256> key{};
  Collation() {
    for (int i = 0; i < 256; ++i) {
      unsigned char u = AnsiUpper(static_cast<unsigned char>(i));
      char16_t w = u < 0x80 ? u : u < 0xC0 ? kHigh[u - 0x80] : static_cast<char16_t>(0x0410 + (u - 0xC0));
      key[i] = KeyOf(w);
    }
  }
  static int KeyOf(char16_t w) {
    // The bases put each class in its own range above any 16-bit symbol code, so classes cannot
    // interleave. Cyrillic uses the position in kCyrillicOrder instead of the code: 0x0401 gets
    // 0x30009, between 0x0415 (0x30008) and 0x0416 (0x3000B), although its code precedes 0x0410.
    if (w >= '0' && w <= '9') return 0x10000 + w;
    if (w >= 'A' && w <= 'Z') return 0x20000 + w;
    for (size_t k = 0; k < std::size(kCyrillicOrder); ++k)
      if (kCyrillicOrder[k] == w) return 0x30000 + static_cast<int>(k);
    return w;  // symbols keep their code order
  }
};

const Collation& CollationTable() {
  static const Collation c;
  return c;
}

// Hyphens and apostrophes weigh only when everything else is equal, so
// "co-op" sorts next to "coop".
bool IsMinor(char c) { return c == '-' || c == '\''; }

// Compares by keys alone, ignoring case. Without withMinor, hyphens and apostrophes are skipped on
// both sides before each step, trailing ones included, so "coop-" ties with "coop".
int ComparePrimary(std::string_view a, std::string_view b, bool withMinor) {
  const auto& key = CollationTable().key;
  size_t i = 0, j = 0;
  for (;;) {
    if (!withMinor) {
      while (i < a.size() && IsMinor(a[i])) ++i;
      while (j < b.size() && IsMinor(b[j])) ++j;
    }
    if (i == a.size() || j == b.size()) break;
    // The cast to unsigned matters: where char is signed, bytes from 0x80 up would index before
    // the table.
    int ka = key[static_cast<unsigned char>(a[i])], kb = key[static_cast<unsigned char>(b[j])];
    if (ka != kb) return ka < kb ? -1 : 1;
    ++i;
    ++j;
  }
  bool endA = i == a.size(), endB = j == b.size();
  if (endA && endB) return 0;
  // One text is a prefix of the other under these rules; the shorter sorts first.
  return endA ? -1 : 1;
}

// Texts equal but for hyphens and apostrophes: the one with fewer comes first.
int CompareMinor(std::string_view a, std::string_view b) {
  auto na = std::count_if(a.begin(), a.end(), IsMinor);
  auto nb = std::count_if(b.begin(), b.end(), IsMinor);
  if (na != nb) return na < nb ? -1 : 1;
  // With equal counts, position decides: in "co-op" and "coo-p" the hyphen meets 'o' and, being a
  // symbol, puts "co-op" first.
  return ComparePrimary(a, b, true);
}

// True just for bytes that have a separate capital; digits, symbols and capitals give false.
bool IsSmall(unsigned char c) { return AnsiUpper(c) != c; }

}  // namespace

char16_t AnsiCharToWide(unsigned char c) {
  if (c < 0x80) return c;
  if (c < 0xC0) return kHigh[c - 0x80];
  return static_cast<char16_t>(0x0410 + (c - 0xC0));
}

unsigned char WideCharToAnsi(char16_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  // The contiguous run 0x0410..0x044F is computed; the rest is searched in kHigh. Every byte
  // survives a trip to UTF-16 and back, 0x98 included, as its table entry is 0x0098.
  if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(0xC0 + (c - 0x0410));
  for (int i = 0; i < 64; ++i)
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return '?';
}

std::u16string AnsiToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out += AnsiCharToWide(static_cast<unsigned char>(c));
  return out;
}

AnsiString WideToAnsi(std::u16string_view s) {
  AnsiString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // A surrogate pair is one character with no 1251 form.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      ++i;
    // For a pair, c is still the high half, which has no table entry, so the pair gives a single
    // '?'. A lone surrogate gives one too.
    out += static_cast<char>(WideCharToAnsi(c));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins the halves, 10 bits from each: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // No increment here: NextUtf8 moves i past what it consumed.
  for (size_t i = 0; i < s.size();) {
    char32_t cp = NextUtf8(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string AnsiToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) AppendUtf8(out, AnsiCharToWide(static_cast<unsigned char>(c)));
  return out;
}

AnsiString Utf8ToAnsi(std::string_view s) {
  AnsiString out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = NextUtf8(s, i);
    // The range test must precede the cast, which would cut 0x10041 down to 0x0041 and produce
    // 'A'. Malformed input arrives as U+FFFD and also ends up as '?'.
    out += static_cast<char>(cp > 0xFFFF ? '?' : WideCharToAnsi(static_cast<char16_t>(cp)));
  }
  return out;
}

BSTR AnsiToBstr(std::string_view s) { return com::AllocBstr(AnsiToWide(s)); }

AnsiString BstrToAnsi(BSTR b) { return WideToAnsi(com::BstrView(b)); }

unsigned char AnsiUpperChar(unsigned char c) { return CaseTables().upper[c]; }
unsigned char AnsiLowerChar(unsigned char c) { return CaseTables().lower[c]; }

AnsiString AnsiUpperCase(std::string_view s) {
  AnsiString out(s);
  for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
  return out;
}

AnsiString AnsiLowerCase(std::string_view s) {
  AnsiString out(s);
  for (char& c : out) c = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(c)));
  return out;
}

// Zero means the texts match byte for byte apart from case: "co-op" and "coop" tie in the first
// pass, but CompareMinor still returns 1.
int AnsiCompareText(std::string_view a, std::string_view b) {
  int r = ComparePrimary(a, b, false);
  return r != 0 ? r : CompareMinor(a, b);
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  int r = ComparePrimary(a, b, false);
  if (r != 0) return r;
  // Same letters: the first difference in case decides, small letters first.
  // Hyphens and apostrophes are skipped so the letters line up.
  size_t i = 0, j = 0;
  // The tie above means both texts hold the same letters in the same order, so they run out
  // together. Case outranks hyphens: "co-op" precedes "Coop" here, while AnsiCompareText puts it
  // after.
  for (;;) {
    while (i < a.size() && IsMinor(a[i])) ++i;
    while (j < b.size() && IsMinor(b[j])) ++j;
    if (i == a.size() || j == b.size()) break;
    bool la = IsSmall(static_cast<unsigned char>(a[i++]));
    bool lb = IsSmall(static_cast<unsigned char>(b[j++]));
    if (la != lb) return la ? -1 : 1;
  }
  return CompareMinor(a, b);
}
}  // namespace text
