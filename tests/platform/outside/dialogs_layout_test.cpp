/*
 * Checks how dialog layout text becomes a list of items and how much room a field has in the
 * caller's buffer. Small builders make the expected items by hand, and the parser's result is
 * compared with them item by item. Further tests feed malformed text, fixed offsets and thousands
 * of randomly edited layouts. Across them one rule holds: text that does not parse leaves an empty
 * list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/outside/dialogs/LayoutText.h"
#include "platform/text/Ansi.h"

namespace {
using zarndialogs::FieldSpan;
using zarndialogs::LayoutEscape;
using zarndialogs::ParseLayout;
using zarndialogs::TLayoutItem;
using zarndialogs::TLayoutKind;

// The literals in this source are UTF-8 while the layouts are ANSI, so both the input and the
// expected texts go through this conversion.
AnsiString A(const char* utf8) { return text::Utf8ToAnsi(utf8); }

TLayoutItem Button(int result, int x, int y, int w, int h, const AnsiString& text) {
  TLayoutItem i;
  i.Kind = TLayoutKind::OkButton;
  i.Result = result;
  i.X = x, i.Y = y, i.Width = w, i.Height = h;
  i.Text = text;
  return i;
}
// Kind stays at the item's default, which is what the LABEL cases expect the parser to give.
TLayoutItem Label(int x, int y, int w, int h, const AnsiString& text) {
  TLayoutItem i;
  i.X = x, i.Y = y, i.Width = w, i.Height = h;
  i.Text = text;
  return i;
}
// Starts from a label of no width and height, as the LABELEX entries in these layouts have 0,0
// there.
TLayoutItem LabelEx(int x, int y, const AnsiString& font, int size, const AnsiString& text) {
  TLayoutItem i = Label(x, y, 0, 0, text);
  i.Kind = TLayoutKind::LabelEx;
  i.FontName = font;
  i.FontSize = size;
  return i;
}
TLayoutItem Edit(int offset, int x, int y, int w, int h) {
  TLayoutItem i;
  i.Kind = TLayoutKind::Edit;
  i.Offset = offset;
  i.X = x, i.Y = y, i.Width = w, i.Height = h;
  return i;
}
// Height is set to 0 through Edit; a case with another height has to set it afterwards.
TLayoutItem Combo(int offset, int x, int y, int w, std::vector<AnsiString> items) {
  TLayoutItem i = Edit(offset, x, y, w, 0);
  i.Kind = TLayoutKind::ComboBox;
  i.Items = std::move(items);
  return i;
}

// Splices the name into the text as it is, between two brackets. A name with an unbalanced bracket
// would end the LABEL early, so such a caller passes it through LayoutEscape first.
AnsiString PropertiesLayout(const AnsiString& name) {
  return A("{OKBUTTON(1,115,80,70,20,0,Ok) LABELEX(10,10,0,0,Arial Black,0,8,,Имя параметра: ) "
           "LABEL(110,10,170,0,0,") +
         name + A(")LABELEX(10,30,0,0,Arial Black,0,8,,ID параметра: ) LABEL(110,30,170,0,0,") + "12" +
         A(")LABELEX(10,50,0,0,Arial Black,0,8,,Тип параметра: ) LABEL(110,50,170,0,0,") + A("Строка") + ")}";
}

TEST(DialogLayout, TheLayoutsOfTheWindowsThatUseIt) {
  struct Case {
    const char* what;
    AnsiString layout;
    std::vector<TLayoutItem> expected;
  } cases[] = {
      {"new parameter",
       A("{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,Тип параметра: ) "
         "COMBOBOX(0,100,10,170,0,0,0,Целое число,Десятичное число,Строка,Цвет,Картинка)LABEL(10,30,0,0,0,"
         "Имя параметра: ) EDIT(4,100,30,170,0,0,0) }"),
       {Button(1, 115, 60, 70, 20, "Ok"), Label(10, 10, 0, 0, A("Тип параметра: ")),
        Combo(0, 100, 10, 170, {A("Целое число"), A("Десятичное число"), A("Строка"), A("Цвет"), A("Картинка")}),
        Label(10, 30, 0, 0, A("Имя параметра: ")), Edit(4, 100, 30, 170, 0)}},
      {"new layer, level or mark",
       A("{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,Идентификатор: ) EDIT(0,100,10,170,0,0,0)LABEL(10,30,"
         "0,0,0,Имя: ) EDIT(256,100,30,170,0,0,0) }"),
       {Button(1, 115, 60, 70, 20, "Ok"), Label(10, 10, 0, 0, A("Идентификатор: ")), Edit(0, 100, 10, 170, 0),
        Label(10, 30, 0, 0, A("Имя: ")), Edit(256, 100, 30, 170, 0)}},
      {"parameter properties",
       PropertiesLayout(A("Высота")),
       {Button(1, 115, 80, 70, 20, "Ok"), LabelEx(10, 10, "Arial Black", 8, A("Имя параметра: ")),
        Label(110, 10, 170, 0, A("Высота")), LabelEx(10, 30, "Arial Black", 8, A("ID параметра: ")),
        Label(110, 30, 170, 0, "12"), LabelEx(10, 50, "Arial Black", 8, A("Тип параметра: ")),
        Label(110, 50, 170, 0, A("Строка"))}},
      {"a spliced name with commas and balanced brackets stays whole",
       PropertiesLayout("a, b (c, d)"),
       {Button(1, 115, 80, 70, 20, "Ok"), LabelEx(10, 10, "Arial Black", 8, A("Имя параметра: ")),
        Label(110, 10, 170, 0, "a, b (c, d)"), LabelEx(10, 30, "Arial Black", 8, A("ID параметра: ")),
        Label(110, 30, 170, 0, "12"), LabelEx(10, 50, "Arial Black", 8, A("Тип параметра: ")),
        Label(110, 50, 170, 0, A("Строка"))}},
      {"an escaped unbalanced bracket",
       PropertiesLayout(LayoutEscape("x) y\\")),
       {Button(1, 115, 80, 70, 20, "Ok"), LabelEx(10, 10, "Arial Black", 8, A("Имя параметра: ")),
        Label(110, 10, 170, 0, "x) y\\"), LabelEx(10, 30, "Arial Black", 8, A("ID параметра: ")),
        Label(110, 30, 170, 0, "12"), LabelEx(10, 50, "Arial Black", 8, A("Тип параметра: ")),
        Label(110, 50, 170, 0, A("Строка"))}},
      {"list items escaped", "{COMBOBOX(8,1,2,3,4,0,0," + LayoutEscape("a,b") + ",c(d,e),\\q)}",
       {[] {
         // Three rules in one list: the escaped comma stays inside "a,b", the comma within
         // brackets does not split "c(d,e)", and a backslash before a plain letter is kept, giving
         // \q.
         TLayoutItem c = Combo(8, 1, 2, 3, {"a,b", "c(d,e)", "\\q"});
         c.Height = 4;
         return c;
       }()}},
      {"white space and lower case", " \r\n{ \tlabel ( 1 , 2 , 3 , 4 , 0 , text ) }\n", {Label(1, 2, 3, 4, " text ")}},
      {"empty", "{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TLayoutItem> items;
    std::string error;
    ASSERT_TRUE(ParseLayout(c.layout, items, &error)) << error;
    // Stops on a different count, because the loop below indexes both lists by the same number.
    ASSERT_EQ(items.size(), c.expected.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_TRUE(items[i] == c.expected[i]) << "item " << i;
  }
}

TEST(DialogLayout, MalformedLayoutsGiveNoItems) {
  // Some of these fail for less visible reasons. In "(unclosed)" the bracket closes the inner pair
  // and leaves LABEL open; in "closed\\)" the closing bracket is escaped and counts as text.
  // 99999999999 does not fit an int, while 40000 does and is still refused. The COMBOBOX at offset
  // 0 takes 4 bytes, so an EDIT at offset 2 would overlap it.
  const char* cases[] = {
      "",
      "OKBUTTON(1,1,1,1,1,0,Ok)",
      "{OKBUTTON(1,1,1,1,1,0,Ok)",
      "{OKBUTTON(1,1,1,1,1,0,Ok) } trailing",
      "{BUTTON(1,1,1,1,1,0,Ok)}",
      "{OKBUTTON 1,1,1,1,1,0,Ok}",
      "{OKBUTTON(1,1,1,1,1,0,Ok}",
      "{LABEL(1,2,3,4,0,(unclosed)}",
      "{LABEL(1,2,3,4,0,closed\\)}",
      "{OKBUTTON(1,1,1,1,1)}",
      "{LABEL(x,2,3,4,0,t)}",
      "{LABEL(1,2,-3,4,0,t)}",
      "{LABEL(1,2,99999999999,4,0,t)}",
      "{LABEL(1,2,3,40000,0,t)}",
      "{LABELEX(1,2,3,4,Arial,0,big,,t)}",
      "{EDIT(4,1,1,1,1,0)}",
      "{EDIT(4,1,1,1,1,0,0,extra)}",
      "{EDIT(-4,1,1,1,1,0,0)}",
      "{EDIT(2000000,1,1,1,1,0,0)}",
      "{COMBOBOX(0,1,1,1,1,0,0)}",
      "{COMBOBOX(0,1,1,1,1,0,0,a) EDIT(2,1,1,1,1,0,0)}",
      "{LABEL(1,2,3,4,0,t)) }",
  };
  for (const char* layout : cases) {
    SCOPED_TRACE(layout);
    // The list starts with an item in it, so an empty list afterwards shows that the parser
    // cleared it rather than left it alone.
    std::vector<TLayoutItem> items{Label(0, 0, 0, 0, "left over")};
    std::string error;
    EXPECT_FALSE(ParseLayout(layout, items, &error));
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(error.empty());
  }
}

// A field's span is the distance to the next field's offset, but no more than the field's own
// size: 256 bytes for an edit, 4 for a combo box.
TEST(DialogLayout, AFieldEndsAtTheNextFieldAndAtItsSize) {
  std::vector<TLayoutItem> items;
  ASSERT_TRUE(ParseLayout("{EDIT(0,0,0,0,0,0,0) EDIT(256,0,0,0,0,0,0) EDIT(300,0,0,0,0,0,0) "
                          "COMBOBOX(400,0,0,0,0,0,0,a) EDIT(600,0,0,0,0,0,0)}",
                          items));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(FieldSpan(items, 0), 256);
  // The next field begins at 300, so 300 - 256 leaves 44 bytes.
  EXPECT_EQ(FieldSpan(items, 1), 44);
  EXPECT_EQ(FieldSpan(items, 2), 100);
  // The next offset is 200 bytes away, yet a combo box keeps to its 4.
  EXPECT_EQ(FieldSpan(items, 3), 4);
  // No field follows, so the full size of an edit applies.
  EXPECT_EQ(FieldSpan(items, 4), 256);
}
}  // namespace

namespace {
// Cut and mangled layouts: every one parses or fails, never crashes or hangs,
// and whatever parses keeps its fields apart.
TEST(DialogLayout, MangledLayoutsNeverBreakTheParser) {
  // Holds nested brackets, an escaped comma and an escaped bracket, so that the random edits also
  // land on those.
  const std::string base =
      "{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,a (b, c)) COMBOBOX(0,100,10,170,0,0,0,x,y\\,z)"
      "EDIT(4,100,30,170,0,0,0) LABELEX(1,2,3,4,Arial,0,8,,t\\)) }";
  // Mostly characters the grammar gives a meaning, plus one byte outside ASCII. The terminating
  // zero is left out below by sizeof noise - 1.
  const char noise[] = "{}(),\\ 0-9aZ\xC0";
  // A fixed seed makes the rounds the same on every run, so a failing one can be repeated. The
  // unsigned arithmetic wraps by definition.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 20000; ++round) {
    std::string s = base;
    int edits = 1 + next() % 4;
    // An erase can empty the text, and the remainder by s.size() would then divide by zero.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = next() % s.size();
      switch (next() % 3) {
        // erase stops at the end of the string when fewer characters are left than asked for.
        case 0: s.erase(at, 1 + next() % 8); break;
        case 1: s.insert(at, 1, noise[next() % (sizeof noise - 1)]); break;
        default: s[at] = noise[next() % (sizeof noise - 1)]; break;
      }
    }
    std::vector<TLayoutItem> items;
    if (!ParseLayout(s, items)) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Kind == TLayoutKind::Edit || items[i].Kind == TLayoutKind::ComboBox) {
        // Labels and buttons own no bytes in the buffer, so offsets and spans are checked for
        // edits and combo boxes. A span of at least 1 means that no later field begins at the same
        // byte.
        EXPECT_GE(items[i].Offset, 0);
        EXPECT_GE(FieldSpan(items, i), 1);
        EXPECT_LE(FieldSpan(items, i), 256);
      }
  }
}
}  // namespace
