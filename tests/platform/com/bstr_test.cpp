/*
 * Checks the BSTR functions against the layout they promise: a four-byte length in bytes ahead of
 * the text and a zero character after it. Strings made here are freed here, and null stands for an
 * empty string throughout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Com.h"

namespace {
// The pointer addresses the text, so the prefix lies four bytes before it; memcpy reads it without
// aliasing trouble.
uint32_t PrefixOf(BSTR b) {
  uint32_t n = 0;
  std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
  return n;
}

TEST(Bstr, LengthPrefixCountsBytesAndTextIsZeroTerminated) {
  struct Case {
    // The last case needs the counted constructor, since a plain literal would end at the embedded
    // zero.
    std::u16string text;
  } cases[] = {{u""}, {u"a"}, {u"abc"}, {u"\u0416\u0451"}, {std::u16string(u"a\0b", 3)}};
  for (const auto& c : cases) {
    BSTR b = com::AllocBstr(c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PrefixOf(b), c.text.size() * 2);
    EXPECT_EQ(SysStringLen(b), c.text.size());
    EXPECT_EQ(SysStringByteLen(b), c.text.size() * 2);
    EXPECT_EQ(b[c.text.size()], u'\0');
    EXPECT_EQ(com::BstrView(b), c.text);
    SysFreeString(b);
  }
}

TEST(Bstr, NullIsAValidEmptyString) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_TRUE(com::BstrView(nullptr).empty());
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Bstr, AllocStringStopsAtTheFirstZero) {
  BSTR b = SysAllocString(u"xy\0z");
  EXPECT_EQ(SysStringLen(b), 2u);
  SysFreeString(b);
}

TEST(Bstr, AllocStringLenWithoutSourceIsZeroFilled) {
  BSTR b = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  // Four characters are read: the three requested and the terminator.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], u'\0');
  SysFreeString(b);
}

TEST(Bstr, ByteLenKeepsOddLengthsAndIsTerminated) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes make one whole character, as 3 / 2 rounds down.
  EXPECT_EQ(SysStringLen(b), 1u);
  // Five bytes: the three given and a two-byte zero after them.
  EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
  SysFreeString(b);
}

TEST(Bstr, ReAllocMayTakeItsOwnText) {
  BSTR b = com::AllocBstr(u"hello");
  // The source lies inside the string being replaced.
  ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 3));
  EXPECT_EQ(com::BstrView(b), u"ell");
  ASSERT_TRUE(SysReAllocString(&b, b + 1));
  EXPECT_EQ(com::BstrView(b), u"ll");
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
  // A null address of the string is refused rather than treated as an empty string.
  EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
}
}  // namespace
