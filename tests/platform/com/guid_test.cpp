/*
 * Checks the conversion of GUIDs to and from text and the creation of new ones. Parsing takes both
 * letter cases, with a pair of braces or none, while formatting has a single form, so text that is
 * parsed and formatted again comes out normalised.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/com/Com.h"

namespace {
// The first three groups are numbers and the last eight bytes stand singly: AE 2B is the fourth
// group, the other six the fifth.
const GUID kNuvo = {0xE632E0AF, 0xB7BB, 0x41F1, {0xAE, 0x2B, 0xD9, 0xB1, 0x77, 0x38, 0x14, 0xD9}};

TEST(Guid, ParseAcceptsBracesOrNoneInAnyCase) {
  for (const char* text : {"{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}",
                           "{e632e0af-b7bb-41f1-ae2b-d9b1773814d9}",
                           "E632E0AF-B7BB-41F1-AE2B-D9B1773814D9"}) {
    auto g = com::ParseGuid(text);
    ASSERT_TRUE(g.has_value()) << text;
    EXPECT_EQ(*g, kNuvo) << text;
  }
}

TEST(Guid, ParseRejectsMalformedText) {
  // Among these are a lone brace at either end, a letter beyond F, a hyphen moved by one place, a
  // trailing blank, a missing digit and a plus sign that a number parser might accept.
  for (const char* text : {"", "{}", "{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9",
                           "E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}",
                           "(E632E0AF-B7BB-41F1-AE2B-D9B1773814D9)",
                           "{E632E0AF-B7BB-41F1-AE2B-D9B1773814DG}",
                           "{E632E0AFB-7BB-41F1-AE2B-D9B1773814D9}",
                           "{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9} ",
                           "{E632E0AF-B7BB-41F1-AE2B-D9B1773814D}",
                           "{+632E0AF-B7BB-41F1-AE2B-D9B1773814D9}"}) {
    EXPECT_FALSE(com::ParseGuid(text).has_value()) << text;
  }
}

TEST(Guid, FormatIsUpperCaseWithBracesAndRoundTrips) {
  EXPECT_EQ(com::FormatGuid(kNuvo), "{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}");
  EXPECT_EQ(com::FormatGuid(GUID{}), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(com::FormatGuid(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(com::ParseGuid(com::FormatGuid(kNuvo)), kNuvo);
}

TEST(Guid, GuidOfThrowsOnAMalformedLiteral) {
  EXPECT_EQ(com::GuidOf("{00020400-0000-0000-C000-000000000046}"), IID_IDispatch);
  // GuidOf is meant for literals and throws, where ParseGuid returns an empty optional.
  EXPECT_THROW(com::GuidOf("nonsense"), std::invalid_argument);
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The top four bits of Data3 hold the version.
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The top two bits of this byte must be 10, so it lies between 0x80 and 0xBF.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(com::FormatGuid(g));
  }
  // A set drops duplicates, so a repeated GUID would make it smaller than 100.
  EXPECT_EQ(seen.size(), 100u);
}
}  // namespace
