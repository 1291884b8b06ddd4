/*
 * Feeds form texts to the parser and checks the returned error, which is empty on success, the
 * tree of controls left on form_, and the values those controls took. A faulty text keeps the
 * controls made before the fault, so the table checks error and tree together. Picture writes the
 * tree as one string, and Find looks a control up by its name. Loops that parse put a new form in
 * form_ first, so that no control carries over from the round before. The hex, font and bitmap
 * tests cover values that a form text carries as hex digits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/runtime/forms/FormsFixture.h"

using namespace formstest;

namespace {
AnsiString NoForm() { return Ansi("Ошибка: Не найдено ключевое слово FORM"); }
AnsiString Unknown(const char* word) { return Ansi("Ошибка: Неизвестное ключевое слово ") + word; }
AnsiString End() { return Ansi("Ошибка: Неожиданное окончание описания формы."); }
// first32 is the text from the fault on, at most 32 characters of it. This message ends in a space
// after the dots and BadParams does not; the comparison is exact, so the difference matters.
AnsiString BadComponent(const char* first32) {
  return Ansi("Ошибка: Неправильный формат описания кампонента: ") + first32 + " ... ";
}
// The quoted part starts at the pair's name when the = is missing, but at the value when a quote
// is missing: Name=L) } is reported from L on.
AnsiString BadParams(const char* first32) {
  return Ansi("Ошибка: Некорректное описание параметров: ") + first32 + " ...";
}

struct Case {
  const char* name;
  const char* code;
  AnsiString error;
  // The expected tree: class and name of each control, children in braces, siblings parted by a
  // comma. A control that got no name shows its class alone.
  const char* picture;
};

class FormParser : public FormsTest {};

// Some rows pin down lenient reading. A comma between pairs becomes part of the next name, which
// then matches no property, so that label stays unnamed without an error. A text may stop after a
// child list without the form's own closing brace, yet stopping right after a ) is an error.
TEST_F(FormParser, TableOfFormTexts) {
  const Case cases[] = {
      {"empty braces", "FORM {}", "", ""},
      {"no brace at all", "FORM and nothing else", "", ""},
      {"leading white space", " \r\n\t FORM{ }", "", ""},
      {"lower-case word", "form {}", NoForm(), ""},
      {"word not first", "X FORM {}", NoForm(), ""},
      {"empty text", "", NoForm(), ""},
      {"mixed-case keyword", "FORM { TZDLabel() }", Unknown("TZDLabel"), ""},
      {"keyword with white space before (", "FORM { TZDLABEL  \t(Name=\"L\") }", "", "TZDLabel L"},
      {"pairs one after the other", "FORM { TZDLABEL(Caption=\"a\" Name=\"L1\") }", "", "TZDLabel L1"},
      {"a comma joins the next name", "FORM { TZDLABEL(Caption=\"a\", Name=\"L1\") }", "", "TZDLabel"},
      {"empty child list then a sibling", "FORM { TZDGROUPBOX(Name=\"G\"){ \r\n } TZDBUTTON(Name=\"B\") }", "",
       "TZDGroupBox G, TZDButton B"},
      {"container in container and a sibling",
       "FORM { TZDGROUPBOX(Name=\"G1\"){ TZDGROUPBOX(Name=\"G2\"){ TZDLABEL(Name=\"L\") } } TZDBUTTON(Name=\"B\") }",
       "", "TZDGroupBox G1{TZDGroupBox G2{TZDLabel L}}, TZDButton B"},
      {"ends right after a )", "FORM { TZDLABEL(Name=\"L\")", End(), "TZDLabel L"},
      {"ends inside the parameters", "FORM { TZDLABEL(Name=\"L\" ", End(), "TZDLabel L"},
      {"ends after a child list", "FORM { TZDGROUPBOX(Name=\"G\"){ TZDLABEL(Name=\"L\") }", "",
       "TZDGroupBox G{TZDLabel L}"},
      {"text after the form's brace is more components",
       "FORM { TZDLABEL(Name=\"L\") } TZDBUTTON(Name=\"B\") }", "", "TZDLabel L, TZDButton B"},
      {"no ( left", "FORM { TZDLABEL(Name=\"L\") junk }", BadComponent("junk }"), "TZDLabel L"},
      {"first 32 characters of a long fault",
       "FORM { abcdefghijklmnopqrstuvwxyz0123456789 }", BadComponent("abcdefghijklmnopqrstuvwxyz012345"), ""},
      {"a pair without =", "FORM { TZDLABEL(Name \"L\") }", BadParams("Name \"L\") }"), "TZDLabel"},
      {"a value without its opening quote", "FORM { TZDLABEL(Name=L) }", BadParams("L) }"), "TZDLabel"},
      {"a value without its closing quote", "FORM { TZDLABEL(Name=\"L) }", BadParams("L) }"), "TZDLabel"},
      {"controls before an error stay",
       "FORM { TZDEDIT(Name=\"E\") TZDMEMO(Name=\"M\") TZDNOTHING() }", Unknown("TZDNOTHING"),
       "TZDEdit E, TZDMemo M"},
      {"every keyword",
       "FORM { TZDLABEL() TZDBUTTON() TZDCOMBOBOX() TZDGROUPBOX() TZDCHECKBOX() TZDRADIOBUTTON() TZDEDIT() "
       "TZDMEMO() TZDLISTBOX() TZDACTIVEX() TZDSPEEDBUTTON() TZDGRID() TZDIMAGE() }",
       "",
       "TZDLabel, TZDButton, TZDComboBox, TZDGroupBox, TZDCheckBox, TZDRadioButton, TZDEdit, TZDMemo, "
       "TZDListBox, TZDActiveX, TZDSpeedButton, TZDGrid, TZDImage"},
      {"a name that is no property", "FORM { TZDLABEL(Colour=\"1\" Name=\"L\") }", "", "TZDLabel L"},
  };
  for (const Case& c : cases) {
    // Each row needs an empty form, as its picture lists everything the form holds.
    form_ = std::make_unique<vcl::TForm>(nullptr);
    EXPECT_EQ(Parse(c.code), c.error) << c.name;
    EXPECT_EQ(Picture(form_.get()), c.picture) << c.name;
  }
}

TEST_F(FormParser, ValuesAreTakenWholeBetweenTheirQuotes) {
  // Only the closing quote ends a value, so =, ) and braces inside it must not be read as syntax.
  ASSERT_EQ(Parse("FORM { TZDLABEL(Name=\"L\" Caption=\"x=y)z{}\") }"), "");
  EXPECT_EQ(Find("L")->Caption(), "x=y)z{}");
  // Bytes above 0x7F have to arrive in the caption unchanged.
  ASSERT_EQ(Parse("FORM { TZDLABEL(Name=\"K\" Caption=\"\xCF\xF0\xE8\xE2\xE5\xF2\") }"), "");
  EXPECT_EQ(Find("K")->Caption(), "\xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST_F(FormParser, ControlsAreParentedAndGetTheClickHandler) {
  ASSERT_EQ(Parse("FORM { TZDGROUPBOX(Name=\"G\"){ TZDBUTTON(Name=\"B\") } TZDLABEL(Name=\"L\"){ TZDEDIT(Name=\"E\") } }"),
            "");
  auto* g = Find<vcl::TWinControl>("G");
  EXPECT_EQ(g->Parent(), form_.get());
  EXPECT_EQ(Find("B")->Parent(), g);
  // For a group box, owner and parent are the same object. The edit in the label below shows the
  // case where they differ.
  EXPECT_EQ(Find("B")->Owner(), g);
  // A label has no window: its children sit on the window it sits on.
  EXPECT_EQ(Find("E")->Owner(), Find("L"));
  EXPECT_EQ(Find("E")->Parent(), form_.get());
  // The handler given at parse time notes its sender in clicked_, which shows that a nested
  // control received it too.
  Find("B")->Click();
  EXPECT_EQ(clicked_, Find("B"));
}

TEST_F(FormParser, DesignFlagReachesEveryControl) {
  ASSERT_EQ(Parse("FORM { TZDLABEL(Name=\"L\") TZDACTIVEX(Name=\"X\") }", true), "");
  EXPECT_TRUE(dynamic_cast<TZDControl*>(Find("L"))->DesignMode());
  EXPECT_TRUE(dynamic_cast<TZDControl*>(Find("X"))->DesignMode());
}

TEST_F(FormParser, ObjectValuesAreDecodedFromHex) {
  // The two style bits together must give bold and underline and leave italic off.
  std::string font = Hex(FontRecord("Arial", 0x0000FF, 14, 8 | 2));
  // Both \r\n and a lone \n end a line, so this makes three items.
  std::string items = Hex("one\r\ntwo\nthree");
  std::string code = "FORM { TZDLISTBOX(Name=\"LB\" Font=\"" + font + "\" Items=\"" + items +
                     "\" ItemIndex=\"1\") TZDGRID(Name=\"G\" Cells=\"00FF\") }";
  ASSERT_EQ(Parse(code), "");
  auto* list = Find<vcl::TListBox>("LB");
  EXPECT_EQ(list->Font().Name(), "Arial");
  EXPECT_EQ(list->Font().Color(), 0x0000FF);
  EXPECT_EQ(list->Font().Size(), 14);
  EXPECT_TRUE(list->Font().Style().Contains(vcl::fsBold));
  EXPECT_TRUE(list->Font().Style().Contains(vcl::fsUnderline));
  EXPECT_FALSE(list->Font().Style().Contains(vcl::fsItalic));
  ASSERT_EQ(list->Items().Count(), 3);
  EXPECT_EQ(list->Items().Strings(2), "three");
  EXPECT_EQ(list->ItemIndex(), 1);
}

TEST_F(FormParser, FontStyleZeroKeepsStylesAndShortRecordsChangeNothing) {
  vcl::TFont font;
  font.SetName("Tahoma");
  font.SetStyle({vcl::fsItalic});
  // A style of 0 in the record means no change, not a plain font: the name is replaced and italic
  // stays.
  FontFromHex(font, Hex(FontRecord("Verdana", 0x00FF00, 10, 0)));
  EXPECT_EQ(font.Name(), "Verdana");
  EXPECT_TRUE(font.Style().Contains(vcl::fsItalic));

  std::string full = FontRecord("Courier", 0x123456, 9, 8);
  // Every proper prefix of the record, the empty one included, must be refused as a whole. A name
  // taken over before the rest was checked would show up here as Courier.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    FontFromHex(font, Hex(full.substr(0, cut)));
    EXPECT_EQ(font.Name(), "Verdana") << cut;
  }
  // A name length far beyond the bytes there are.
  FontFromHex(font, Hex(U32(0xFFFFFFF0u) + std::string(40, 'A')));
  EXPECT_EQ(font.Name(), "Verdana");
  FontFromHex(font, Hex(full) + "7");  // an odd last digit is dropped
  EXPECT_EQ(font.Name(), "Courier");
  EXPECT_EQ(font.Size(), 9);
}

// Sizes are scaled to pixels by the class library: the extremes of a record
// are held to a range where that cannot overflow, keeping their sign.
TEST_F(FormParser, FontSizesOfARecordStayInRange) {
  // INT32_MIN has no positive counterpart in 32 bits, so a limit that negates the size first would
  // overflow on it. INT32_MIN + 1 is the nearest value that can be negated.
  const struct {
    int32_t Size;
    int Expected;
  } cases[] = {
      {12, 12}, {-12, -12}, {kMaxFontPoints, kMaxFontPoints}, {kMaxFontPoints + 1, kMaxFontPoints},
      {INT32_MAX, kMaxFontPoints}, {INT32_MIN, -kMaxFontPoints}, {INT32_MIN + 1, -kMaxFontPoints},
  };
  for (const auto& c : cases) {
    vcl::TFont font;
    FontFromHex(font, Hex(FontRecord("Arial", 0, c.Size, 0)));
    EXPECT_EQ(font.Size(), c.Expected) << c.Size;
  }
  // Through a form text, painted.
  ASSERT_EQ(Parse("FORM { TZDLABEL(Name=\"L\" Caption=\"x\" Font=\"" +
                  Hex(FontRecord("DejaVu Sans", 0, INT32_MIN, 0)) + "\") }"),
            "");
  EXPECT_EQ(Find<vcl::TControl>("L")->Font().Size(), -kMaxFontPoints);
  form_->Show();
  (void)form_->Surface();
}

// A form text may set the counts of many grids: each is painted with the
// window's next paint, never by a paint of the whole window at once.
TEST_F(FormParser, GridCountsWaitForTheNextPaint) {
  // The first paint clears the flag, so that NeedsPaint after the parse can only come from the new
  // grid.
  form_->Show();
  (void)form_->Surface();
  ASSERT_FALSE(form_->NeedsPaint());
  ASSERT_EQ(Parse("FORM { TZDGRID(Name=\"G\" ColCount=\"7\" RowCount=\"9\") }"), "");
  EXPECT_TRUE(form_->NeedsPaint()) << "painted while the text was read";
  EXPECT_EQ(Find<TZDGrid>("G")->ColCount(), 7);
  EXPECT_EQ(Find<TZDGrid>("G")->RowCount(), 9);
  (void)form_->Surface();
  EXPECT_FALSE(form_->NeedsPaint());
}

TEST_F(FormParser, HexRoutines) {
  // A character that is no hex digit counts as 0, so z1 gives 0x01. An odd digit at the end is
  // dropped: ABC gives the single byte AB.
  EXPECT_EQ(HexToBytes("0aFfz1"), (std::vector<uint8_t>{0x0A, 0xFF, 0x01}));
  EXPECT_EQ(HexToBytes("ABC"), (std::vector<uint8_t>{0xAB}));
  EXPECT_EQ(HexToInt("1f"), 31);
  EXPECT_EQ(HexToInt("g1"), 1);
  EXPECT_EQ(HexToInt(""), 0);
  vcl::TMemoryStream s;
  s.WriteBuffer("junk", 4);
  HexToStream(s, "4142");
  // The stream is left at its start, ready to be read, and the bytes written before the call do
  // not come ahead of the new ones.
  EXPECT_EQ(s.Position(), 0);
  char buf[2] = {};
  s.ReadBuffer(buf, 2);
  EXPECT_EQ(std::string(buf, 2), "AB");
}

TEST_F(FormParser, BitmapsGoThroughTheBmpDecoder) {
  // A 2 x 1 24-bit BMP: red, blue.
  std::string bmp = "BM" + U32(62) + U32(0) + U32(54) + U32(40) + U32(2) + U32(1) + std::string("\x01\x00\x18\x00", 4) +
                    U32(0) + U32(8) + U32(0) + U32(0) + U32(0) + U32(0) +
                    std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
  // The glyph gets the first 30 bytes, which end inside the 54 bytes of headers. A picture that
  // cannot be decoded is no parse error, so the text as a whole still succeeds.
  std::string code = "FORM { TZDIMAGE(Name=\"I\" Bitmap=\"" + Hex(bmp) + "\") TZDSPEEDBUTTON(Name=\"S\" Glyph=\"" +
                     Hex(bmp.substr(0, 30)) + "\") }";
  ASSERT_EQ(Parse(code), "");
  auto* image = Find<vcl::TImage>("I");
  ASSERT_EQ(image->Picture().Width(), 2);
  // The file stores a pixel as blue, green, red, while a colour value keeps red in its low byte:
  // the bytes 00 00 FF read back as 0x0000FF.
  EXPECT_EQ(image->Picture().Bitmap().Pixel(0, 0), 0x0000FF);
  EXPECT_EQ(image->Picture().Bitmap().Pixel(1, 0), 0xFF0000);
  EXPECT_TRUE(Find<vcl::TSpeedButton>("S")->Glyph().Empty());  // a cut image leaves the glyph as it was
}

TEST_F(FormParser, HostileTextsGiveErrorsNeverACrash) {
  std::string deep = "FORM {";
  for (int i = 0; i < 1000; ++i) deep += "TZDGROUPBOX(){";
  AnsiString error = Parse(deep);
  // rfind with position 0 matches at the very start only. Just the fixed part is compared, since
  // the text quoted after it depends on how deep the parser got.
  EXPECT_EQ(error.rfind(Ansi("Ошибка: Неправильный формат описания кампонента: "), 0), 0u) << error;

  form_ = std::make_unique<vcl::TForm>(nullptr);
  EXPECT_EQ(Parse("FORM {" + std::string(1000, '{')), BadComponent("{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{"));

  form_ = std::make_unique<vcl::TForm>(nullptr);
  // Closing braces beyond the form's own are accepted, even a million of them.
  EXPECT_EQ(Parse("FORM {" + std::string(1 << 20, '}')), "");

  form_ = std::make_unique<vcl::TForm>(nullptr);
  // The value never ends, yet the message quotes no more than its first 32 characters.
  EXPECT_EQ(Parse("FORM { TZDLABEL(Caption=\"" + std::string(1 << 20, 'x')),
            BadParams("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));

  form_ = std::make_unique<vcl::TForm>(nullptr);
  EXPECT_EQ(Parse("FORM { TZDGRID(Name=\"G\" ColCount=\"2000000000\" RowCount=\"99999\") }"), "");
  EXPECT_LE(Find<TZDGrid>("G")->Cells().Size(), static_cast<size_t>(TZDGrid::kMaxCells));
  // The product of the two counts is far past an int. The grid ends up with 25 cells instead of
  // being sized by them.
  EXPECT_EQ(Find<TZDGrid>("G")->Cells().Size(), 25u);
}

TEST_F(FormParser, EveryCutOfAFormTextIsHandled) {
  const std::string full =
      "FORM { TZDGROUPBOX(Name=\"G\" Caption=\"Group\"){ TZDLABEL(Name=\"L\" Caption=\"a\") "
      "TZDEDIT(Name=\"E\" Text=\"t\" Font=\"" +
      Hex(FontRecord("Arial", 1, 8, 1)) + "\") } TZDLISTBOX(Name=\"LB\" Items=\"" + Hex("a\r\nb") +
      "\") TZDGRID(ColCount=\"3\") }";
  // Runs up to and including the full length, so the last round is the uncut text.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    form_ = std::make_unique<vcl::TForm>(nullptr);
    AnsiString error = Parse(full.substr(0, cut));
    // A cut may also succeed, as a text that stops after a child list does. If it fails, the
    // message must be one of the parser's own.
    EXPECT_TRUE(error.empty() || error.rfind(Ansi("Ошибка: "), 0) == 0) << cut;
  }
  form_ = std::make_unique<vcl::TForm>(nullptr);
  EXPECT_EQ(Parse(full), "");
  EXPECT_EQ(Picture(form_.get()), "TZDGroupBox G{TZDLabel L, TZDEdit E}, TZDListBox LB, TZDGrid");
}

TEST_F(FormParser, AMegabyteOfTextWithLongValues) {
  // Long values, as pictures and item lists make them (its speed: bench/form_parse_bench).
  std::string code = "FORM {";
  while (code.size() < (1u << 20)) code += "TZDLABEL(Caption=\"" + std::string(400, 'c') + "\") ";
  code += "}";
  EXPECT_EQ(Parse(code), "");
  // Each label takes 421 characters, so the text holds about 2490 of them. With no error returned,
  // that number also lies within the limit on controls.
  EXPECT_GT(form_->ComponentCount(), 2000);
}

TEST_F(FormParser, AFormTextMakesABoundedNumberOfControls) {
  std::string code = "FORM {";
  while (code.size() < (1u << 20)) code += "TZDLABEL() ";
  code += "}";
  AnsiString error = Parse(code);
  // The limit is reported as a format error at the first label too many. Three labels and the two
  // spaces between them make exactly the 32 quoted characters.
  EXPECT_EQ(error, BadComponent("TZDLABEL() TZDLABEL() TZDLABEL()"));
  // The labels all lie directly on the form, so its component count is the full number made, and
  // those up to the limit stay.
  EXPECT_EQ(form_->ComponentCount(), kMaxFormControls);
}
}  // namespace

namespace {
TEST_F(FormParser, HostileValuesOfEveryKind) {
  // A BMP header that claims 100000 x 100000 pixels and holds none.
  std::string huge = "BM" + U32(54) + U32(0) + U32(54) + U32(40) + U32(100000) + U32(100000) +
                     std::string("\x01\x00\x18\x00", 4) + U32(0) + U32(0) + U32(0) + U32(0) + U32(0) + U32(0);
  // 100000 x 100000 pixels of 3 bytes come to 30 billion bytes, more than 32 bits can count, so
  // the size has to be checked against the data before anything is allocated.
  std::string code = "FORM { TZDIMAGE(Name=\"I\" Bitmap=\"" + Hex(huge) +
                     "\" Width=\"2147483647\" Height=\"-2147483648\" Left=\"-99999999999\" AutoSize=\"true\") "
                     "TZDLISTBOX(Name=\"LB\" Items=\"" + std::string(1 << 20, 'A') +
                     "\" ItemIndex=\"2000000000\") TZDGRID(Col=\"-5\" Row=\"99\" FixedCols=\"-1\") "
                     "TZDLABEL(WordWrap=\"true\" Width=\"2147483647\" Caption=\"" + std::string(5000, 'w') + "\") }";
  // Values out of range are no syntax errors: the parse succeeds, and each control has to cope
  // with what it was given.
  ASSERT_EQ(Parse(code), "");
  EXPECT_TRUE(Find<vcl::TImage>("I")->Picture().Empty());
  // A million digits without a line break among the decoded bytes make one long item, so the
  // ItemIndex of 2000000000 points far past the list.
  EXPECT_EQ(Find<vcl::TListBox>("LB")->Items().Count(), 1);
  // Some of these values are first put to use in painting, such as wrapping the 5000-character
  // caption, so the test does not stop at the parse.
  form_->Show();
  form_->Surface();
}
}  // namespace
