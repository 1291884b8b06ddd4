/*
 * Tests how a map function becomes script source and how the list of functions handles names and
 * indexes. A function carries a name, parameters and a body; BuildSource wraps them in the syntax
 * of a language number, 0 for JScript and 1 for VBScript. The list has a language number of its
 * own, while BuildSource takes one as an argument, so one function can be rendered in either
 * language.
 */
#include <gtest/gtest.h>

#include "runtime/project/MapFunctions.h"

namespace {
struct SourceCase {
  const char* What;
  int32_t Language;
  const char* Name;
  const char* Params;
  const char* Body;
  const char* Source;
};

class BuildSourceTest : public testing::TestWithParam<SourceCase> {};

// The comparison covers each line break. For JScript, "f" with "a,b" gives the header, a brace
// line, the body, a line break and the closing brace, so a body that already ends in a break
// leaves a blank line. VBScript puts a line with a single space after its header.
TEST_P(BuildSourceTest, GeneratesExactBytes) {
  const SourceCase& c = GetParam();
  TMapFunction f(c.Name);
  f.Params = c.Params;
  f.Body = c.Body;
  EXPECT_EQ(f.BuildSource(c.Language), c.Source);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, BuildSourceTest,
    testing::Values(
        SourceCase{"JScriptFunction", 0, "f", "a,b", "return a+b;", "function f(a,b)\r\n{\r\nreturn a+b;\r\n}\r\n"},
        SourceCase{"JScriptBodyEndingWithLineBreak", 0, "Main", "", "x=1;\r\n",
                   "function Main()\r\n{\r\nx=1;\r\n\r\n}\r\n"},
        SourceCase{"JScriptEmpty", 0, "", "", "", "function ()\r\n{\r\n\r\n}\r\n"},
        SourceCase{"VBScriptFunction", 1, "Sum", "a, b", "Sum = a + b",
                   "Function Sum(a, b)\r\n \r\nSum = a + b\r\nEnd Function\r\n"},
        SourceCase{"VBScriptEmptyParamsAndBody", 1, "Main", "", "", "Function Main()\r\n \r\n\r\nEnd Function\r\n"},
        // Bodies pass through untouched, Russian text too.
        SourceCase{"BodyCopiedUnchanged", 0, "g", "", "s='\xCF\xF0\xE8\xE2\xE5\xF2'\r\n  // }",
                   "function g()\r\n{\r\ns='\xCF\xF0\xE8\xE2\xE5\xF2'\r\n  // }\r\n}\r\n"},
        SourceCase{"OtherLanguageGivesNothing", 2, "f", "a", "b", ""},
        SourceCase{"NegativeLanguageGivesNothing", -1, "f", "a", "b", ""}),
    [](const testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.What); });

// An unknown number still names JScript here, whereas BuildSource returns an empty string for it.
TEST(MapFunctions, LanguageNameFallsBackToJScript) {
  const std::pair<int32_t, const char*> cases[] = {{0, "JScript"}, {1, "VBScript"}, {2, "JScript"},
                                                   {-1, "JScript"}, {0x7FFFFFFF, "JScript"}};
  TMapFunctions list;
  EXPECT_EQ(list.Language, 0);
  for (auto [language, name] : cases) {
    list.Language = language;
    EXPECT_EQ(list.LanguageName(), name) << language;
  }
}

TEST(MapFunctions, AddRefusesAnExistingNameExactly) {
  TMapFunctions list;
  EXPECT_EQ(list.Add("Main"), 0);
  EXPECT_EQ(list.Add("OnDocClick"), 1);
  EXPECT_EQ(list.Add("Main"), -1);
  EXPECT_EQ(list.GetCount(), 2);
  // Names differ by case: both may exist.
  EXPECT_EQ(list.Add("main"), 2);
  const TMapFunction* f = list.GetFunction(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, "OnDocClick");
  EXPECT_EQ(f->Params, "");
  EXPECT_EQ(f->Body, "");
}

TEST(MapFunctions, IndexOfIsExactAndFindsTheFirst) {
  TMapFunctions list;
  list.Add("Main");
  // The empty string is a valid name for the list and can be found like the others.
  list.Add("");
  list.Add("Other");
  EXPECT_EQ(list.IndexOf("Main"), 0);
  EXPECT_EQ(list.IndexOf("main"), -1);
  EXPECT_EQ(list.IndexOf("Mai"), -1);
  EXPECT_EQ(list.IndexOf("Main "), -1);
  EXPECT_EQ(list.IndexOf(""), 1);
  EXPECT_EQ(list.IndexOf("Other"), 2);
}

TEST(MapFunctions, OutsideIndexesDoNothing) {
  TMapFunctions list;
  list.Add("a");
  list.Add("b");
  for (int index : {-1, 2, 1000}) {
    EXPECT_EQ(list.GetFunction(index), nullptr) << index;
    // Out of range, Delete does nothing; 2 is the first index past the end.
    list.Delete(index);
    EXPECT_EQ(list.GetCount(), 2) << index;
  }
  list.Delete(0);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetFunction(0)->Name, "b");
  EXPECT_EQ(list.IndexOf("a"), -1);
}
}  // namespace
