/*
 * Builds controls from form texts and checks them through the COM object that scripts use. Parse
 * fills form_ with a control and its TZarnDesignLib, whose list of names gives each property its
 * DISPID; a TFormObject around that lib then reads and writes the control. Text attributes and
 * script values thus meet in the same properties, and the tests read back what was set. form_ owns
 * the controls, and building the next one replaces the form, so a control pointer is good only
 * until then. The last two tests paint the form as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "runtime/forms/FormObject.h"
#include "tests/runtime/forms/FormsFixture.h"
#include "tests/support/Invoke.h"

using namespace formstest;
using namespace testsupport;

namespace {
class FormControls : public FormsTest {
 protected:
  // The only control of a form text of one component.
  vcl::TControl* One(const std::string& component) {
    form_ = std::make_unique<vcl::TForm>(nullptr);
    EXPECT_EQ(Parse("FORM { " + component + " }"), "") << component;
    EXPECT_EQ(form_->ComponentCount(), 1);
    return static_cast<vcl::TControl*>(form_->Components(0));
  }
  static com::ComPtr<IDispatch> FaceOf(vcl::TControl* c) {
    // Adopt takes over the reference that new leaves, without adding one, so the object goes with
    // its last ComPtr.
    return com::ComPtr<IDispatch>::Adopt(new TFormObject(DesignLibOf(c)));
  }
  std::string Read(vcl::TControl* c, const char* property) {
    // Describe puts strings in quotes and shows an empty one as <null bstr>, so the number 12 and
    // the text '12' are told apart in the tables.
    return Describe(*Get(FaceOf(c).Get(), property).Result);
  }
};

TEST_F(FormControls, EveryClassListsCommonNamesItsExtrasAndOnClickLast) {
  // The rows stand in ClassIndex order and in step with keywords below; moving a row in one table
  // means moving it in the other.
  const std::vector<std::string> extras[] = {
      {"Caption", "Font", "WordWrap"},
      {"Caption", "Font"},
      {"Font", "Items", "ItemIndex"},
      {"Caption"},
      {"Caption", "Checked", "Font"},
      {"Caption", "Checked", "Font"},
      {"Font", "Text", "PasswordChar"},
      {"Font", "Items"},
      {"Font", "Items", "ItemIndex"},
      {"GUID", "Interface"},
      {"AllowAllUp", "Flat", "GroupIndex", "Glyph", "Down", "Hint"},
      {"ColCount", "RowCount", "FixedCols", "FixedRows", "Cells", "Col", "Row"},
      {"AutoSize", "Center", "Hint", "Bitmap", "Proportional", "Stretch", "Transparent"},
  };
  const char* keywords[] = {"TZDLABEL",       "TZDBUTTON", "TZDCOMBOBOX", "TZDGROUPBOX",    "TZDCHECKBOX",
                            "TZDRADIOBUTTON", "TZDEDIT",   "TZDMEMO",     "TZDLISTBOX",     "TZDACTIVEX",
                            "TZDSPEEDBUTTON", "TZDGRID",   "TZDIMAGE"};
  for (int k = 0; k < 13; ++k) {
    vcl::TControl* c = One(std::string(keywords[k]) + "()");
    TZarnDesignLib* lib = DesignLibOf(c);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->ClassIndex(), k);
    EXPECT_EQ(reinterpret_cast<TZarnDesignLib*>(c->Tag()), lib);
    // Eight shared names come first, so a label's Caption, Font and WordWrap are 8 to 10 and its
    // onClick is 11: Count is 12 and ExtrasEnd 11.
    std::vector<std::string> names = {"Align", "Enabled", "Height", "Left", "Name", "Top", "Visible", "Width"};
    names.insert(names.end(), extras[k].begin(), extras[k].end());
    names.push_back("onClick");
    ASSERT_EQ(lib->Count(), static_cast<int>(names.size())) << keywords[k];
    EXPECT_EQ(lib->ExtrasEnd(), lib->Count() - 1);
    auto face = FaceOf(c);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(lib->NameAt(static_cast<int>(i)), names[i]);
      // A name's place in the list is its DISPID, and the lookup ignores case. A name inserted in
      // the middle would renumber those after it.
      EXPECT_EQ(NameToId(face.Get(), names[i]), static_cast<DISPID>(i)) << names[i];
      EXPECT_EQ(NameToId(face.Get(), text::AnsiUpperCase(names[i])), static_cast<DISPID>(i)) << names[i];
    }
    EXPECT_EQ(NameToId(face.Get(), "Colour"), DISPID_UNKNOWN);
    EXPECT_EQ(lib->NameAt(-1), "");
    EXPECT_EQ(lib->NameAt(lib->Count()), "");
  }
}

struct TextCase {
  const char* component;  // a form text component
  const char* property;   // read back through the form object
  const char* expected;   // as Describe shows it
};

TEST_F(FormControls, PropertiesSetFromFormTextReadBackThroughTheFormObject) {
  // A number is read up to its first other character: 20px gives 20, px20 gives 0. Enabled is
  // turned off by false but not by False, whereas Align ignores case. A repeated attribute
  // overrides the earlier one only if it is valid: sideways leaves Top's 1, while an empty
  // PasswordChar clears the star. FixedRows 9 is refused and reads 1.
  const TextCase cases[] = {
      {"TZDLABEL(Left=\"12\")", "Left", "12"},
      {"TZDLABEL(Height=\"20px\")", "Height", "20"},
      {"TZDLABEL(Height=\"px20\")", "Height", "0"},
      {"TZDLABEL(Top=\"  -5\")", "Top", "-5"},
      // Saturated to an int, then held to the largest size a control takes.
      {"TZDLABEL(Width=\"99999999999\")", "Width", "16777216"},
      {"TZDLABEL(Enabled=\"False\")", "Enabled", "true"},
      {"TZDLABEL(Enabled=\"false\")", "Enabled", "false"},
      {"TZDBUTTON(Visible=\"false\")", "Visible", "false"},
      {"TZDLABEL(Align=\"client\")", "Align", "5"},
      {"TZDLABEL(Align=\"CLIENT\")", "Align", "5"},
      {"TZDLABEL(Align=\"Top\" Align=\"sideways\")", "Align", "1"},
      {"TZDLABEL(name=\"Lbl\")", "Name", "'Lbl'"},
      {"TZDLABEL(Name=\"1bad\")", "Name", "<null bstr>"},
      {"TZDLABEL(Caption=\"Hello\")", "Caption", "'Hello'"},
      {"TZDLABEL(WordWrap=\"yes\")", "WordWrap", "true"},
      {"TZDBUTTON(Caption=\"OK\")", "Caption", "'OK'"},
      {"TZDCOMBOBOX(Items=\"610D0A62\" ItemIndex=\"1\")", "ItemIndex", "1"},
      {"TZDGROUPBOX(Caption=\"G\")", "Caption", "'G'"},
      {"TZDCHECKBOX(Checked=\"1\" Caption=\"C\")", "Checked", "true"},
      {"TZDRADIOBUTTON(Checked=\"false\")", "Checked", "false"},
      {"TZDEDIT(Text=\"typed\")", "Text", "'typed'"},
      {"TZDEDIT(PasswordChar=\"*#\")", "PasswordChar", "'*'"},
      {"TZDEDIT(PasswordChar=\"*\" PasswordChar=\"\")", "PasswordChar", "<null bstr>"},
      {"TZDLISTBOX(Items=\"610D0A620D0A63\" ItemIndex=\"2\")", "ItemIndex", "2"},
      {"TZDSPEEDBUTTON(AllowAllUp=\"true\")", "AllowAllUp", "true"},
      {"TZDSPEEDBUTTON(Flat=\"false\")", "Flat", "false"},
      {"TZDSPEEDBUTTON(GroupIndex=\"3\")", "GroupIndex", "3"},
      {"TZDSPEEDBUTTON(GroupIndex=\"3\" Down=\"true\")", "Down", "true"},
      {"TZDSPEEDBUTTON(Hint=\"tip\")", "Hint", "'tip'"},
      {"TZDGRID(ColCount=\"7\")", "ColCount", "7"},
      {"TZDGRID(RowCount=\"9\")", "RowCount", "9"},
      {"TZDGRID(FixedCols=\"0\")", "FixedCols", "0"},
      {"TZDGRID(FixedRows=\"2\")", "FixedRows", "2"},
      {"TZDGRID(FixedRows=\"9\")", "FixedRows", "1"},
      {"TZDGRID(Col=\"3\")", "Col", "3"},
      {"TZDGRID(Row=\"4\")", "Row", "4"},
      {"TZDIMAGE(AutoSize=\"true\")", "AutoSize", "true"},
      {"TZDIMAGE(Center=\"true\")", "Center", "true"},
      {"TZDIMAGE(Proportional=\"true\")", "Proportional", "true"},
      {"TZDIMAGE(Stretch=\"true\")", "Stretch", "true"},
      {"TZDIMAGE(Transparent=\"true\")", "Transparent", "true"},
      {"TZDIMAGE(Hint=\"pic\")", "Hint", "'pic'"},
      {"TZDACTIVEX()", "Interface", "<empty>"},
      {"TZDACTIVEX()", "GUID", "'{00000000-0000-0000-0000-000000000000}'"},
      {"TZDACTIVEX(GUID=\"not a guid\")", "GUID", "'{00000000-0000-0000-0000-000000000000}'"},
      {"TZDMEMO(onClick=\"Pressed\")", "onClick", "'Pressed'"},
      {"TZDLABEL()", "Font", "<dispatch>"},
      {"TZDMEMO()", "Items", "<dispatch>"},
      {"TZDSPEEDBUTTON()", "Glyph", "<dispatch>"},
      {"TZDIMAGE()", "Bitmap", "<dispatch>"},
      {"TZDGRID()", "Cells", "<dispatch>"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Read(One(c.component), c.property), c.expected) << c.component;
}

TEST_F(FormControls, HintTurnsShowHintOnAndOff) {
  vcl::TControl* c = One("TZDIMAGE(Hint=\"a\")");
  EXPECT_TRUE(c->ShowHint());
  Put(FaceOf(c).Get(), "Hint", "");
  EXPECT_FALSE(c->ShowHint());
}

struct ValueCase {
  const char* component;
  const char* property;
  ScriptArg value;
  const char* expected;
};

// Values of every kind reaching the properties through the form object are
// converted by the property's kind, never read as a string pointer.
TEST_F(FormControls, ScriptValuesAreConvertedByThePropertysKind) {
  // Fractions are cut toward zero: 10.5 gives 10 and -3.9 gives -3. A value the property cannot
  // use leaves it alone: Align 9 keeps Top's 1, 5 for Font still reads as an object, and an empty
  // value keeps Height at 30. GroupIndex 70000 shows that the number is not cut to 16 bits.
  const ValueCase cases[] = {
      {"TZDLABEL()", "Width", 10.5, "10"},
      {"TZDLABEL()", "Left", -3.9, "-3"},
      {"TZDLABEL()", "Left", "44", "44"},
      {"TZDLABEL()", "Enabled", 1.0, "true"},
      {"TZDLABEL()", "Enabled", false, "false"},
      {"TZDLABEL()", "Visible", 0, "false"},
      {"TZDLABEL()", "Align", 3, "3"},
      {"TZDLABEL(Align=\"Top\")", "Align", 9, "1"},
      {"TZDLABEL()", "Caption", 42, "'42'"},
      {"TZDLABEL()", "Caption", 2.5, "'2.5'"},
      {"TZDEDIT()", "Text", true, "'true'"},
      {"TZDEDIT()", "PasswordChar", 7, "'7'"},
      {"TZDLABEL()", "Name", "Named", "'Named'"},
      {"TZDLABEL()", "onClick", "Proc", "'Proc'"},
      {"TZDLISTBOX(Items=\"610D0A62\")", "ItemIndex", 1.0, "1"},
      {"TZDGRID()", "ColCount", 12.0, "12"},
      {"TZDGRID()", "Col", nullptr, "1"},
      {"TZDCHECKBOX()", "Checked", true, "true"},
      {"TZDSPEEDBUTTON()", "GroupIndex", 70000, "70000"},
      {"TZDLABEL()", "Font", 5, "<dispatch>"},
      {"TZDLABEL(Height=\"30\")", "Height", ScriptArg::Empty(), "30"},
  };
  for (const ValueCase& c : cases) {
    vcl::TControl* control = One(c.component);
    auto face = FaceOf(control);
    // Put answers S_OK even for a value that is ignored, so only the read back shows whether it
    // took effect.
    EXPECT_EQ(Put(face.Get(), c.property, c.value).Hr, S_OK) << c.component << " " << c.property;
    EXPECT_EQ(Read(control, c.property), c.expected) << c.component << " " << c.property;
  }
}

TEST_F(FormControls, TheFormObjectByDispid) {
  vcl::TControl* c = One("TZDLABEL(Caption=\"x\")");
  auto face = FaceOf(c);
  TZarnDesignLib* lib = DesignLibOf(c);
  DISPID caption = lib->IndexOfName("Caption");
  EXPECT_EQ(NameToId(face.Get(), "caption"), caption);
  // Outside the list a read leaves the result as it was and a write does nothing.
  com::Variant result;
  // The marker makes an untouched result visible; starting from an empty variant, a read that
  // cleared it would look the same.
  SetVariantString(result.get(), "kept");
  DISPPARAMS none;
  EXPECT_EQ(face->Invoke(-1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(Describe(*result), "'kept'");
  EXPECT_EQ(face->Invoke(lib->Count(), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(Describe(*result), "'kept'");
  // A put without any argument changes nothing.
  EXPECT_EQ(face->Invoke(caption, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(c->Caption(), "x");
  EXPECT_EQ(Describe(*InvokeAs(face.Get(), Shape::VbCall, caption).Result), "'x'");
}

TEST_F(FormControls, TheFormObjectAnswersNullOnceItsControlIsFreed) {
  vcl::TControl* c = One("TZDLABEL(Caption=\"x\")");
  auto face = FaceOf(c);
  // The id is looked up while the control lives, because afterwards the name is unknown and only a
  // caller that kept the id can still ask for the property.
  DISPID caption = NameToId(face.Get(), "Caption");
  form_.reset();
  EXPECT_EQ(NameToId(face.Get(), "Caption"), DISPID_UNKNOWN);
  InvokeOutcome read = Get(face.Get(), caption);
  EXPECT_EQ(read.Hr, S_OK);
  EXPECT_EQ(Describe(*read.Result), "<null>");
  // A late write is swallowed with S_OK, so a script that still holds the object is not stopped by
  // it.
  EXPECT_EQ(Put(face.Get(), caption, "y").Hr, S_OK);
}

TEST_F(FormControls, LabelsAreTransparentAndNotAutoSized) {
  auto* label = dynamic_cast<vcl::TLabel*>(One("TZDLABEL()"));
  EXPECT_TRUE(label->Transparent());
  EXPECT_FALSE(label->AutoSize());
  // This call of One frees the label, so label must not be used from here on.
  auto* ax = dynamic_cast<vcl::TPanel*>(One("TZDACTIVEX()"));
  EXPECT_EQ(ax->BevelOuter(), vcl::bvNone);
  EXPECT_EQ(ax->Parent(), form_.get());
}

TEST_F(FormControls, GridCountsFollowIntoTheCellStore) {
  auto* grid = dynamic_cast<TZDGrid*>(One("TZDGRID(ColCount=\"3\" RowCount=\"4\")"));
  EXPECT_EQ(grid->Cells().ColCount(), 3);
  EXPECT_EQ(grid->Cells().RowCount(), 4);
  EXPECT_EQ(grid->Cells().Size(), 12u);
  auto face = FaceOf(grid);
  Put(face.Get(), "ColCount", 0);  // the grid keeps one column; the store follows the grid
  EXPECT_EQ(grid->ColCount(), 1);
  EXPECT_EQ(grid->Cells().ColCount(), 1);
  Put(face.Get(), "RowCount", 20000);  // beyond what a form may hold: unchanged
  EXPECT_EQ(grid->RowCount(), 4);
  // The store has to keep 4 as well; with counts that differ, its cells would no longer match the
  // grid's.
  EXPECT_EQ(grid->Cells().RowCount(), 4);
}
}  // namespace

namespace {
TEST_F(FormControls, HostileFontSizesPaintWithoutHarm) {
  // The largest size, its negative and zero are the edges where arithmetic on a font size can
  // overflow or come to nothing.
  for (int32_t size : {0x7FFFFFFF, -0x7FFFFFFF, 0}) {
    form_ = std::make_unique<vcl::TForm>(nullptr);
    ASSERT_EQ(Parse("FORM { TZDLABEL(Caption=\"Big\" Width=\"100\" Height=\"30\" Font=\"" +
                    Hex(FontRecord("DejaVu Sans", 0, size, 15)) + "\") }"),
              "");
    form_->Show();
    // Nothing is compared afterwards: the test passes when painting the form returns at all.
    form_->Surface();
  }
}

TEST_F(FormControls, LabelsInDesignModeHaveGrabHandles) {
  form_ = std::make_unique<vcl::TForm>(nullptr);
  ASSERT_EQ(Parse("FORM { TZDLABEL(Name=\"L\" Left=\"10\" Top=\"10\" Width=\"40\" Height=\"20\") }", true), "");
  form_->Show();
  vcl::TBitmap& surface = form_->Surface();
  vcl::TControl* l = Find("L");
  vcl::TPoint o = l->ClientOrigin();
  // ClientOrigin is in screen coordinates and the surface starts at the form's corner, so the
  // form's position is taken off.
  int x = o.X - form_->Left(), y = o.Y - form_->Top();
  // The label is 40 by 20, so its pixels run from 0 to 39 across and 0 to 19 down. The points lie
  // at its four corners; (38, 0) and (1, 18) sit one pixel in from the outermost one, so a handle
  // of a single pixel would fail. Pixel value 0 is black.
  for (auto [dx, dy] : {std::pair{0, 0}, {39, 19}, {38, 0}, {1, 18}}) EXPECT_EQ(surface.Pixel(x + dx, y + dy), 0) << dx << "," << dy;
  // The middle, away from the corners, must not be black, so a label filled with black would not
  // pass for one with handles.
  EXPECT_NE(surface.Pixel(x + 20, y + 10), 0);
}
}  // namespace
