/*
 * Checks the conversions between the Windows-1251 code page, UTF-8 and UTF-16, then the case
 * mapping and the two text orders built on the same code page. The expected values are written out
 * as byte escapes and Unicode literals, so an error that cancels itself out on a round trip still
 * shows. Conversions are tried on whole byte ranges first and then on malformed input, which must
 * turn into replacement characters or question marks. The comparison tests look at signs alone and
 * run their pairs both ways round, since sorting and searching need an order that does not
 * contradict itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"

namespace {
// The result starts with a zero byte, so it has to travel as a std::string with its length; as a C
// string it would look empty.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(Ansi, EveryByteSurvivesTheTripThroughUtf16AndUtf8) {
  const std::string all = AllBytes();
  EXPECT_EQ(text::WideToAnsi(text::AnsiToWide(all)), all);
  EXPECT_EQ(text::Utf8ToAnsi(text::AnsiToUtf8(all)), all);
  EXPECT_EQ(text::Utf8ToUtf16(text::AnsiToUtf8(all)), text::AnsiToWide(all));
  // No two bytes share a character.
  std::u16string wide = text::AnsiToWide(all);
  // Sorting brings equal characters next to each other, which is what adjacent_find needs to spot
  // a duplicate.
  std::sort(wide.begin(), wide.end());
  EXPECT_EQ(std::adjacent_find(wide.begin(), wide.end()), wide.end());
}

// The table mixes ASCII, the two ends of the Cyrillic block and scattered signs. Byte 0x98 has no
// character in the code page and maps to U+0098, which keeps the mapping reversible for all 256
// bytes.
TEST(Ansi, CharactersOfTheCodePage) {
  struct Case {
    unsigned char byte;
    char16_t wide;
  } cases[] = {{'A', u'A'},     {0x00, 0x0000},   {0x7F, 0x007F},   {0x80, 0x0402},
               {0x88, 0x20AC},  {0x98, 0x0098},   {0x99, 0x2122},   {0xA0, 0x00A0},
               {0xA8, 0x0401},  {0xB8, 0x0451},   {0xB9, 0x2116},   {0xC0, 0x0410},
               {0xDF, 0x042F},  {0xE0, 0x0430},   {0xFF, 0x044F},   {0xA5, 0x0490},
               {0xB4, 0x0491},  {0xBF, 0x0457}};
  for (const auto& c : cases) {
    EXPECT_EQ(text::AnsiCharToWide(c.byte), c.wide) << int(c.byte);
    EXPECT_EQ(text::WideCharToAnsi(c.wide), c.byte) << int(c.byte);
  }
}

TEST(Ansi, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(text::WideToAnsi(u"a\u00E9b\u4E2D"), "a?b?");
  // A surrogate pair is one character.
  EXPECT_EQ(text::WideToAnsi(u"x\U0001F600y"), "x?y");
  // The four bytes encode one character, so they yield one question mark, just as the surrogate
  // pair does above.
  EXPECT_EQ(text::Utf8ToAnsi("x\xF0\x9F\x98\x80y"), "x?y");
}

TEST(Ansi, Utf8OfRussianText) {
  // "Привет, Ёж" in Windows-1251.
  const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6";
  const std::string utf8 = "Привет, Ёж";
  EXPECT_EQ(text::AnsiToUtf8(ansi), utf8);
  EXPECT_EQ(text::Utf8ToAnsi(utf8), ansi);
  EXPECT_EQ(text::Utf16ToUtf8(u"Привет, Ёж"), utf8);
}

// The number of replacement characters is part of the contract. C0 cannot begin a form, so C0 and
// AF are replaced one by one, while the complete but forbidden forms such as E0 80 AF or F4 90 80
// 80 give a single U+FFFD. A decoder that emits one per bad byte would fail here.
TEST(Ansi, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},              // stray continuation byte
      {"a\xC3", u"a\uFFFD"},                // cut short at the end
      {"\xC3(", u"\uFFFD("},                // continuation missing
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong form
      {"\xE0\x80\xAF", u"\uFFFD"},          // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},      // beyond U+10FFFF
      {"\xFF", u"\uFFFD"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a valid four-byte form
  };
  for (const auto& c : cases) EXPECT_EQ(text::Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Ansi, LoneSurrogatesInUtf16BecomeReplacementCharacters) {
  std::u16string lone = u"a";
  lone += char16_t(0xD800);
  lone += u"b";
  // EF BF BD is U+FFFD in UTF-8. The literal is split because the b would otherwise be read as
  // another hex digit of the escape.
  EXPECT_EQ(text::Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b");
}

TEST(Ansi, BstrCrossings) {
  // Empty text gives a real BSTR of length 0, not null, and the caller has to free it. In the
  // other direction a null BSTR reads as empty text.
  BSTR b = text::AnsiToBstr("");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 0u);
  SysFreeString(b);
  EXPECT_EQ(text::BstrToAnsi(nullptr), "");
  const std::string ansi = "\xC0\xE1\x98z";
  b = text::AnsiToBstr(ansi);
  EXPECT_EQ(com::BstrView(b), u"\u0410\u0431\u0098z");
  EXPECT_EQ(text::BstrToAnsi(b), ansi);
  SysFreeString(b);
}

// The table lists the pairs whose distance varies, such as 0x80 and 0x90 or 0xA1 and 0xA2. The two
// loops add the regular ones, where the small letter lies 32 above the capital: 0xC0 with 0xE0,
// and A (65) with a (97).
TEST(Ansi, CaseOfEveryCyrillicLetter) {
  // Upper and lower forms of every letter pair of the code page's upper half.
  std::vector<std::pair<unsigned char, unsigned char>> pairs = {
      {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
      {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
      {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (int c = 0xC0; c <= 0xDF; ++c) pairs.emplace_back(c, c + 32);
  for (int c = 'A'; c <= 'Z'; ++c) pairs.emplace_back(c, c + 32);
  std::vector<bool> isLetter(256, false);
  for (auto [up, low] : pairs) {
    EXPECT_EQ(text::AnsiLowerChar(up), low) << int(up);
    EXPECT_EQ(text::AnsiUpperChar(low), up) << int(low);
    EXPECT_EQ(text::AnsiUpperChar(up), up) << int(up);
    EXPECT_EQ(text::AnsiLowerChar(low), low) << int(low);
    // Marking both halves lets the loop below test precisely the bytes that no pair has claimed.
    isLetter[up] = isLetter[low] = true;
  }
  // Everything else, signs and the unassigned 0x98 included, keeps its case.
  for (int c = 0; c < 256; ++c) {
    if (isLetter[c]) continue;
    EXPECT_EQ(text::AnsiUpperChar(c), c) << c;
    EXPECT_EQ(text::AnsiLowerChar(c), c) << c;
  }
  EXPECT_EQ(text::AnsiUpperCase("\xB8\xEB\xEA\xE0 tree"), "\xA8\xCB\xCA\xC0 TREE");  // ёлка
  EXPECT_EQ(text::AnsiLowerCase("\xA8\xCB\xCA\xC0 TREE"), "\xB8\xEB\xEA\xE0 tree");
}

// Reduces a comparison result to -1, 0 or 1, so the tests do not depend on its size: for -7 it is
// 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Letters decide first and hyphens only break ties. Without its hyphen "co-op" equals "coop", so
// the hyphen puts it second; against "cop" the third letter decides, o before p, giving coop,
// co-op, cop. The letters ё, ґ and і must sort at their alphabetical places although their byte
// values lie outside the main block.
TEST(Ansi, CompareTextIgnoresCase) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},
      {"\xB8\xE6", "\xA8\xC6", 0},      // ёж / ЁЖ
      {"\xFF", "\xDF", 0},              // я / Я
      {"", "", 0},
      {"", "a", -1},
      {"ab", "abc", -1},
      {"b", "A", 1},
      {"\xE5", "\xB8", -1},             // е before ё
      {"\xB8", "\xE6", -1},             // ё before ж
      {"\xE6", "\xA8", 1},
      {"z", "\xE0", -1},                // Latin before Cyrillic
      {"9", "a", -1},                   // digits before letters
      {"_", "a", -1},                   // signs before letters
      {" ", "0", -1},
      {"\xFF", "\xE0", 1},              // я after а
      {"\xE3", "\xB4", -1},             // г before ґ
      {"\xB4", "\xE4", -1},             // ґ before д
      {"\xE8", "\xB3", -1},             // и before і
      {"\xB3", "\xE9", -1},             // і before й
      {"coop", "co-op", -1},            // a hyphen weighs only as a tie-break
      {"co-op", "cop", -1},
      {"co-op", "CO-OP", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(text::AnsiCompareText(c.a, c.b)), c.sign) << c.a << " | " << c.b;
    // Swapping the arguments must negate the sign, and a match must stay 0.
    EXPECT_EQ(Sign(text::AnsiCompareText(c.b, c.a)), -c.sign) << c.b << " | " << c.a;
  }
  // The second text has the case of each letter flipped.
  EXPECT_TRUE(text::AnsiSameText("\xCF\xF0\xE8\xE2\xE5\xF2", "\xEF\xd0\xc8\xc2\xc5\xd2"));
}

// Case matters here only when the letters are otherwise equal: "a" comes before "A", yet "A" comes
// before "b". Plain byte order would fail, as it puts A (0x41) before a (0x61).
TEST(Ansi, CompareStrPutsSmallLettersFirst) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"abc", "abc", 0}, {"a", "A", -1}, {"aB", "Ab", -1}, {"A", "b", -1},
      {"\xE5", "\xC5", -1}, {"B", "a", 1}, {"\xC0", "\xE1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(text::AnsiCompareStr(c.a, c.b)), c.sign) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(text::AnsiCompareStr(c.b, c.a)), -c.sign) << c.b << " | " << c.a;
  }
}

TEST(Ansi, SortingRussianWords) {
  // ель, Ёж, ёлка, Ежевика, жук, Арбуз, apple
  std::vector<std::string> words = {"\xE5\xEB\xFC", "\xA8\xE6", "\xB8\xEB\xEA\xE0",
                                    "\xC5\xE6\xE5\xE2\xE8\xEA\xE0", "\xE6\xF3\xEA",
                                    "\xC0\xF0\xE1\xF3\xE7", "apple"};
  // No two of these words compare equal, so the expected order is unique even though std::sort is
  // not stable. By byte value both forms of ё would come before the whole main Cyrillic block.
  std::sort(words.begin(), words.end(),
            [](const std::string& a, const std::string& b) { return text::AnsiCompareText(a, b) < 0; });
  std::vector<std::string> expected = {"apple", "\xC0\xF0\xE1\xF3\xE7",
                                       "\xC5\xE6\xE5\xE2\xE8\xEA\xE0", "\xE5\xEB\xFC",
                                       "\xA8\xE6", "\xB8\xEB\xEA\xE0", "\xE6\xF3\xEA"};
  EXPECT_EQ(words, expected);
}

TEST(Ansi, BothOrdersAreConsistentForSortingAndSearching) {
  // Sorted lists and the registry rely on a consistent order: antisymmetric
  // and transitive, with 0 exactly for texts that match.
  const std::vector<std::string> pool = {
      "", "a", "A", "-a", "a-", "A-", "-A", "ab", "aB", "Ab", "a-b", "A-b", "a'b", "ab-",
      "b", "\xE5", "\xC5", "\xB8", "\xA8", "\xE5-", "1", "-", "--", "'", " ", "\x98", "\xFF"};
  // The pool has 27 texts, so both functions go through 27 * 27 * 27 = 19683 triples. It favours
  // near ties in case, hyphens and apostrophes, where a comparison in several passes most easily
  // loses transitivity.
  for (auto* cmp : {&text::AnsiCompareText, &text::AnsiCompareStr}) {
    for (const auto& x : pool) {
      EXPECT_EQ((*cmp)(x, x), 0) << x;
      for (const auto& y : pool) {
        int xy = Sign((*cmp)(x, y));
        EXPECT_EQ(xy, -Sign((*cmp)(y, x))) << x << " | " << y;
        for (const auto& z : pool) {
          int yz = Sign((*cmp)(y, z));
          // Triples that are not in rising order say nothing about x and z; the same texts come up
          // again in other orders.
          if (xy > 0 || yz > 0) continue;
          // x <= y <= z gives x <= z, and x < z when either step is strict.
          int bound = std::min(xy, yz) < 0 ? -1 : 0;
          // With AnsiCompareText, "a", "A", "ab" gives the steps 0 and -1, so the bound is -1 and
          // "a" must come strictly before "ab".
          EXPECT_LE(Sign((*cmp)(x, z)), bound) << x << " | " << y << " | " << z;
        }
      }
    }
  }
  // A hyphen carries little weight but must not vanish, or a lookup would take two different texts
  // for one.
  EXPECT_NE(text::AnsiCompareText("a-b", "ab"), 0);
  EXPECT_NE(text::AnsiCompareStr("a", "A"), 0);
}
}  // namespace
