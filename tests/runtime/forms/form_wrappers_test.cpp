/*
 * Reads the objects behind a control's properties (a font, a list of lines, a glyph) the way a
 * script does, through IDispatch, and checks them against the real control. Before each test a
 * small form is parsed; a test then takes a control's form object, reads an object-valued property
 * from it and calls members on the result. Writes made on the script side are mostly verified on
 * the control itself, so a wrapper that only kept a copy would fail. One test frees the form while
 * wrappers are still held.
 */
#include <gtest/gtest.h>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/StdCtrls.h"
#include "runtime/forms/FormObject.h"
#include "tests/runtime/forms/FormsFixture.h"
#include "tests/support/Invoke.h"

using namespace formstest;
using namespace testsupport;

namespace {
class Wrappers : public FormsTest {
 protected:
  void SetUp() override {
    std::string code = "FORM { TZDMEMO(Name=\"M\" Items=\"" + Hex("one\r\ntwo") +
                       "\") TZDSPEEDBUTTON(Name=\"S\") TZDLABEL(Name=\"L\") }";
    ASSERT_EQ(Parse(code), "");
  }
  // Every call builds a new form object, so two faces of one control are different objects over
  // the same control.
  com::ComPtr<IDispatch> Face(const char* name) {
    return com::ComPtr<IDispatch>::Adopt(new TFormObject(DesignLibOf(Find(name))));
  }
  // A member read through the form object, handed over with its reference.
  com::ComPtr<IDispatch> Object(const char* control, const char* property) {
    // The temporary form object is gone after this statement, so the wrapper in the result must
    // not depend on it.
    InvokeOutcome o = Get(Face(control).Get(), property);
    EXPECT_EQ(o.Result->vt, VT_DISPATCH);
    return com::ComPtr<IDispatch>(o.Result->pdispVal);
  }
};

TEST_F(Wrappers, FontMembers) {
  auto font = Object("L", "Font");
  const char* names[] = {"Name", "Color", "Size", "Style"};
  // Ids follow the order of the names from 0, and the lookup is case-sensitive.
  for (DISPID i = 0; i < 4; ++i) EXPECT_EQ(NameToId(font.Get(), names[i]), i);
  EXPECT_EQ(NameToId(font.Get(), "size"), DISPID_UNKNOWN);

  vcl::TFont& real = Find("L")->Font();
  EXPECT_EQ(Describe(*Get(font.Get(), "Name").Result), "'" + real.Name() + "'");
  Put(font.Get(), "Name", "Arial");
  Put(font.Get(), "Color", 0x123456);
  // The fraction is cut off, not rounded: 15.8 gives 15.
  Put(font.Get(), "Size", 15.8);
  EXPECT_EQ(real.Name(), "Arial");
  EXPECT_EQ(real.Color(), 0x123456);
  EXPECT_EQ(real.Size(), 15);
  EXPECT_EQ(Describe(*Get(font.Get(), "Color").Result), std::to_string(0x123456));
  EXPECT_EQ(Describe(*Get(font.Get(), "Size").Result), "15");
  // Text that is no number is accepted and changes nothing.
  EXPECT_EQ(Put(font.Get(), "Size", "big").Hr, S_OK);
  EXPECT_EQ(real.Size(), 15);
  // Id 4 is one past Style; calling by number skips the name lookup and answers null.
  EXPECT_EQ(Describe(*Get(font.Get(), DISPID(4)).Result), "<null>");
}

TEST_F(Wrappers, TwoFontReadsGiveTwoWrappersOverOneFont) {
  auto a = Object("L", "Font");
  auto b = Object("L", "Font");
  EXPECT_NE(a.Get(), b.Get());
  Put(a.Get(), "Size", 20);
  EXPECT_EQ(Describe(*Get(b.Get(), "Size").Result), "20");
}

TEST_F(Wrappers, StyleBitsOnlyAdd) {
  auto font = Object("L", "Font");
  Find("L")->Font().SetStyle({vcl::fsItalic});
  // Italic counts as 4 in this mask, so adding 8 gives 12. Writing 0 then clears nothing, and 3
  // fills the two low bits: 12 | 3 = 15.
  Put(font.Get(), "Style", 8);
  EXPECT_EQ(Describe(*Get(font.Get(), "Style").Result), "12");
  Put(font.Get(), "Style", 0);
  EXPECT_EQ(Describe(*Get(font.Get(), "Style").Result), "12");
  Put(font.Get(), "Style", 3);
  EXPECT_EQ(Describe(*Get(font.Get(), "Style").Result), "15");
}

TEST_F(Wrappers, StringListMembers) {
  auto items = Object("M", "Items");
  const char* names[] = {"Count", "String", "Clear", "Add", "IndexOf"};
  for (DISPID i = 0; i < 5; ++i) EXPECT_EQ(NameToId(items.Get(), names[i]), i);
  vcl::TStrings& lines = static_cast<vcl::TMemo*>(Find("M"))->Lines();

  EXPECT_EQ(Describe(*Get(items.Get(), "Count").Result), "2");
  EXPECT_EQ(Describe(*Call(items.Get(), "String", {1}).Result), "'two'");
  // An index past the end, a negative one and one given as a string all answer null instead of
  // failing.
  EXPECT_EQ(Describe(*Call(items.Get(), "String", {2}).Result), "<null>");
  EXPECT_EQ(Describe(*Call(items.Get(), "String", {-1}).Result), "<null>");
  EXPECT_EQ(Describe(*Call(items.Get(), "String", {"1"}).Result), "<null>");
  // Index 2 is one past the last line: the write is accepted and dropped, and the list does not
  // grow.
  EXPECT_EQ(InvokeAs(items.Get(), Shape::JsCallPut, "String", {2, "x"}).Hr, S_OK);
  EXPECT_EQ(lines.Count(), 2);
  EXPECT_EQ(InvokeAs(items.Get(), Shape::JsCallPut, "String", {65536, "x"}).Hr, S_OK);
  EXPECT_EQ(lines.Strings(0), "one");  // a 32-bit index: no wrap onto line 0
  InvokeAs(items.Get(), Shape::JsCallPut, "String", {1, "TWO"});
  EXPECT_EQ(lines.Strings(1), "TWO");
  InvokeAs(items.Get(), Shape::VbStatement, "String", {0, "first"});
  EXPECT_EQ(lines.Strings(0), "first");
  // Add called as a function returns the new line's index, 2 after two lines.
  EXPECT_EQ(Describe(*Call(items.Get(), "Add", {"three"}).Result), "2");
  CallStatement(items.Get(), "Add", {"four"});
  EXPECT_EQ(lines.Count(), 4);
  EXPECT_EQ(Describe(*Call(items.Get(), "IndexOf", {"three"}).Result), "2");
  EXPECT_EQ(Describe(*Call(items.Get(), "IndexOf", {"none"}).Result), "-1");
  EXPECT_EQ(Describe(*Call(items.Get(), "Clear").Result), "<null>");
  EXPECT_EQ(lines.Count(), 0);
  // Gives the statement form of Clear a line to remove, since the call above emptied the list.
  lines.Add("a");
  CallStatement(items.Get(), "Clear");
  EXPECT_EQ(lines.Count(), 0);
}

TEST_F(Wrappers, StringMembersWithoutTheirArgument) {
  auto items = Object("M", "Items");
  for (const char* member : {"String", "Add", "IndexOf"}) {
    InvokeOutcome o = Call(items.Get(), member);
    EXPECT_EQ(o.Hr, DISP_E_BADPARAMCOUNT) << member;
    EXPECT_EQ(o.ArgErr, 0u) << member;
  }
  EXPECT_EQ(CallStatement(items.Get(), "Add").Hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(CallStatement(items.Get(), "String", {1}).Hr, S_OK);  // a write needs two: nothing
  EXPECT_EQ(static_cast<vcl::TMemo*>(Find("M"))->Lines().Strings(1), "two");
  // A wrapper over no list at all knows no names, yet still answers null to a call by id.
  auto none = com::ComPtr<IDispatch>::Adopt(new TQORAStrings(nullptr, {}));
  EXPECT_EQ(NameToId(none.Get(), "Count"), DISPID_UNKNOWN);
  EXPECT_EQ(Describe(*Get(none.Get(), DISPID(0)).Result), "<null>");
}

TEST_F(Wrappers, WrappersAnswerNullOnceTheirControlIsFreed) {
  auto font = Object("L", "Font");
  auto items = Object("M", "Items");
  auto glyph = Object("S", "Glyph");
  auto face = Face("M");
  EXPECT_EQ(Describe(*Get(glyph.Get(), "Width").Result), "0");
  // Frees the controls while four script references are held; from here reads give null and writes
  // succeed without effect.
  form_.reset();
  EXPECT_EQ(Describe(*Get(font.Get(), "Size").Result), "<null>");
  EXPECT_EQ(Put(font.Get(), "Size", 30).Hr, S_OK);
  EXPECT_EQ(Describe(*Get(items.Get(), "Count").Result), "<null>");
  EXPECT_EQ(Call(items.Get(), "Add", {"x"}).Hr, S_OK);
  EXPECT_EQ(CallStatement(items.Get(), "Clear").Hr, S_OK);
  EXPECT_EQ(Get(glyph.Get(), "Width").Hr, S_OK);
  EXPECT_EQ(Describe(*Get(face.Get(), DISPID(0)).Result), "<null>");
}

TEST_F(Wrappers, GlyphAndBitmapWrapTheControlsOwnBitmaps) {
  auto glyph = Object("S", "Glyph");
  InvokeRaw(glyph.Get(), "Width", DISPATCH_PROPERTYPUT, {16}, false, true);
  InvokeRaw(glyph.Get(), "Height", DISPATCH_PROPERTYPUT, {12}, false, true);
  // The size is read from the button's own glyph, so the two puts must have reached it.
  auto* button = static_cast<vcl::TSpeedButton*>(Find("S"));
  EXPECT_EQ(button->Glyph().Width(), 16);
  EXPECT_EQ(button->Glyph().Height(), 12);
}
}  // namespace
