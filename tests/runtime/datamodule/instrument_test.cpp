// Trace calls woven into generated source, and the script call of an HTML
// form's link.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/forms/LinkCall.h"
#include "runtime/project/MapFunctions.h"
#include "runtime/project/ScriptInstrument.h"

namespace {

std::string JsSource(const std::string& name, const std::string& body) {
  TMapFunction f(name);
  f.Body = body;
  return f.BuildSource(0);
}

TEST(Instrument, JScriptTracesFollowStatementEndsWithTheLineNumberBefore) {
  struct Row {
    const char* Body;
    const char* Expected;  // the output after the header line
  };
  const Row rows[] = {
      {"a=1;\r\nb=2",
       "{\r\ndebug.TraceLine(\"f\",1);\r\na=1;\r\ndebug.TraceLine(\"f\",2);\r\nb=2\r\n}\r\n"},
      // A ";" followed by a space is no statement end for the weaver.
      {"a=1; \r\nb=2;", "{\r\ndebug.TraceLine(\"f\",1);\r\na=1; \r\nb=2;\r\ndebug.TraceLine(\"f\",3);\r\n}\r\n"},
      {"/* note */\r\nx()", "{\r\ndebug.TraceLine(\"f\",1);\r\n/* note */\r\ndebug.TraceLine(\"f\",2);\r\nx()\r\n}\r\n"},
      {"if (a) {\r\nb();\r\n}\r\nc();",
       "{\r\ndebug.TraceLine(\"f\",1);\r\nif (a) {\r\ndebug.TraceLine(\"f\",2);\r\nb();\r\n"
       "debug.TraceLine(\"f\",3);\r\n}\r\ndebug.TraceLine(\"f\",4);\r\nc();\r\ndebug.TraceLine(\"f\",5);\r\n}\r\n"},
  };
  for (const Row& row : rows) {
    std::string out = InstrumentSource(JsSource("f", row.Body), "f", 0);
    EXPECT_EQ(out, std::string("function f()\r\n") + row.Expected) << row.Body;
  }
}

TEST(Instrument, NoTraceSplitsABraceFromTheWordThatContinuesItsStatement) {
  const char* continuations[] = {"else {", "  else if (b) {", "catch (e) {", "finally {", "while (i < 3);",
                                 "\t} else {"};
  for (const char* next : continuations) {
    std::string body = std::string("x {\r\ny();\r\n}\r\n") + next + "\r\nz();\r\n}";
    std::string out = InstrumentSource(JsSource("f", body), "f", 0);
    std::string split = "}\r\ndebug.TraceLine(\"f\",4);\r\n";
    bool continues = std::string(next).find('}') == std::string::npos;
    if (continues) {
      EXPECT_EQ(out.find(split), std::string::npos) << next;
      // The next line still gets its own trace with its own number.
      EXPECT_NE(out.find(std::string(next) + "\r\ndebug.TraceLine(\"f\",5);"), std::string::npos) << next;
    }
  }
  // A blank line between them changes nothing.
  std::string out = InstrumentSource(JsSource("f", "do {\r\ni++;\r\n}\r\n\r\nwhile (i < 3);"), "f", 0);
  EXPECT_EQ(out.find("}\r\ndebug.TraceLine"), std::string::npos);
  // Words that only begin with one of them do not hold the trace back.
  out = InstrumentSource(JsSource("f", "if (a) {\r\nb();\r\n}\r\nelsewhere();"), "f", 0);
  EXPECT_NE(out.find("}\r\ndebug.TraceLine(\"f\",4);\r\nelsewhere();"), std::string::npos);
}

TEST(Instrument, VBScriptTracesTheHeaderAndLinesEndingInAColon) {
  TMapFunction f("g");
  f.Body = "a = 1:\r\nb = 2";
  std::string out = InstrumentSource(f.BuildSource(1), "g", 1);
  EXPECT_EQ(out,
            "Function g()\r\ndebug.TraceLine \"g\",0:\r\n \r\na = 1:\r\ndebug.TraceLine \"g\",2:\r\nb = 2\r\n"
            "End Function\r\n");
}

TEST(Instrument, OtherLanguagesAndTrailingTextGetNoTraces) {
  EXPECT_EQ(InstrumentSource("a;\r\nb;\r\nc;\r\n", "f", 2), "a;\r\nb;\r\nc;\r\n");
  // Text after the last CR LF is not copied, and the line before it is the
  // last one: no CR LF follows it.
  EXPECT_EQ(InstrumentSource("x;\r\ny;\r\nz;", "f", 0), "x;\r\ny;\r\n");
  EXPECT_EQ(InstrumentSource("x;\r\ny;\r\nz;\r\n", "f", 0), "x;\r\ny;\r\ndebug.TraceLine(\"f\",1);\r\nz;\r\n");
  EXPECT_EQ(InstrumentSource("", "f", 0), "");
}

TEST(LinkEscapes, DecodeAgainFromTheFirstPercentAndStopAtTheEnd) {
  struct Row {
    std::string In, Out;
  };
  const Row rows[] = {
      {"Show(%27a%27)", "Show('a')"},
      {"%2541", "A"},           // %25 gives "%", which with 41 forms the next escape
      {"%252541", "A"},
      {"%zz", std::string(1, '\0')},  // non-hex characters count as 0
      {"a%4", "a\x04"},         // one character left: decoded from what is there
      {"a%", std::string("a") + '\0'},
      {"%25", std::string(1, '\0')},
      {"%2", "\x02"},
      {"plain", "plain"},
  };
  for (const Row& row : rows) EXPECT_EQ(DecodeLinkEscapes(row.In), row.Out) << row.In;
}

TEST(LinkEscapes, LongHostileTextDecodesInOnePass) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "%41";
  EXPECT_EQ(DecodeLinkEscapes(text), std::string(200000, 'A'));
}

TEST(LinkCall, OnlyOneCallOfAProjectFunctionWithPlainValuesIsAccepted) {
  TMapFunctions functions;
  functions.Add("Show");
  functions.Add("Next");
  struct Row {
    std::string Link;
    std::optional<std::string> Call;
  };
  const Row rows[] = {
      {"Show(%27a%27)", "Show(\"a\")"},
      {"Next()", "Next()"},
      {"Show(1, -2.5, 3e4, \"x,y)\", name)", "Show(1, -2.5, 3e4, \"x,y)\", name)"},
      {"Show('it\\'s')", "Show(\"it\\\"s\")"},
      {"Show", std::nullopt},                     // no parenthesis
      {"show(1)", std::nullopt},                  // case matters
      {"Missing(1)", std::nullopt},
      {"Show(1);alert(2)", std::nullopt},         // more after the call
      {"Show(1)%3Balert(2)", std::nullopt},
      {"Show(1),alert(2)", std::nullopt},
      {"Show(alert(2))", std::nullopt},           // a call inside the arguments
      {"Show(window.Exit)", std::nullopt},
      {"Show(new ActiveXObject('x'))", std::nullopt},
      {"Show(\"open", std::nullopt},
      {"Show(1", std::nullopt},
      {"Show(1) ", std::nullopt},
      {"Show (1)", std::nullopt},                 // the name must be exact
      {"Show(1)%", std::nullopt},
      {"Show(%", std::nullopt},
  };
  for (const Row& row : rows) {
    std::optional<AnsiString> call = LinkCallText(row.Link, functions);
    EXPECT_EQ(call, row.Call) << row.Link;
  }
}

TEST(LinkCall, VBScriptStringsDoubleTheirQuotes) {
  TMapFunctions functions;
  functions.Language = 1;
  functions.Add("Show");
  EXPECT_EQ(LinkCallText("Show(\"a\"\"b\")", functions), std::optional<AnsiString>("Show(\"a\"\"b\")"));
  EXPECT_EQ(LinkCallText("Show(\"a\\\")", functions), std::optional<AnsiString>("Show(\"a\\\")"));
}
}  // namespace
