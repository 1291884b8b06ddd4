/*
 * Checks labels, buttons, edits, lists, panels, image lists and images by driving them like a user
 * and reading back state, events and pixels. The fixture shows a white borderless form; Make puts
 * controls on it, and PaintedTexts repaints it and returns the strings drawn. Several tests set a
 * value in code first and then repeat the change as a user action, because in these controls it is
 * the user's action that raises the event. Keys typed without a target go to the control that has
 * the focus, so the order of clicks and typing matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
class StdCtrlsTest : public GuiTest {
 protected:
  void SetUp() override {
    form_ = MakeForm(0, 0, 400, 300, bsNone);
    // A known background lets pixel tests tell when the form shows through a control.
    form_->SetColor(clWhite);
    form_->Show();
  }
  // The form owns the control even when another parent is given; the parent decides where it is
  // placed and drawn.
  template <class T>
  T* Make(TRect bounds, TWinControl* parent = nullptr) {
    auto* c = NewComponent<T>(form_.get());
    c->SetBoundsRect(bounds);
    c->SetParent(parent ? parent : form_.get());
    return c;
  }
  // The texts painted in the window, in order.
  std::vector<std::string> PaintedTexts() {
    gdi::TTextLog log;
    gdi::SetGlobalTextLog(&log);
    form_->Repaint();
    // The log is local, so it has to be detached before this method returns.
    gdi::SetGlobalTextLog(nullptr);
    std::vector<std::string> texts;
    for (const auto& r : log) texts.push_back(r.Text);
    return texts;
  }
  // The window goes before the loop runs again: its handlers may know the test's locals.
  void TearDown() override {
    form_.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TForm> form_;
};

TEST_F(StdCtrlsTest, LabelSizesItselfToItsText) {
  auto* label = Make<TLabel>({10, 10, 20, 20});
  label->SetCaption("Hello");
  TSize text = MeasureText(label->Font(), "Hello");
  EXPECT_EQ(label->Width(), text.cx);
  EXPECT_EQ(label->Height(), text.cy);

  auto* right = Make<TLabel>({100, 10, 200, 30});
  right->SetAlignment(taRightJustify);
  right->SetCaption("Hi");
  EXPECT_EQ(right->Left() + right->Width(), 200) << "a right-aligned label keeps its right edge";

  auto* wrapped = Make<TLabel>({10, 50, 60, 60});
  wrapped->SetWordWrap(true);
  wrapped->SetCaption("one two three four five");
  // The bounds run from x 10 to 60, so the width stays 50 and the text grows downwards to at least
  // two lines.
  EXPECT_EQ(wrapped->Width(), 50) << "word wrap keeps the width";
  EXPECT_GE(wrapped->Height(), 2 * text.cy);

  auto* fixed = Make<TLabel>({10, 100, 50, 130});
  fixed->SetAutoSize(false);
  fixed->SetCaption("A long caption that does not fit");
  EXPECT_EQ(fixed->BoundsRect(), (TRect{10, 100, 50, 130}));
}

TEST_F(StdCtrlsTest, TransparentLabelsLetTheParentShowThrough) {
  auto* panel = Make<TPanel>({0, 0, 100, 100});
  panel->SetBevelOuter(bvNone);
  panel->SetColor(clRed);
  auto* label = Make<TLabel>({10, 10, 60, 30}, panel);
  label->SetAutoSize(false);
  // The point 45,15 lies inside the 50 by 20 label, and there is no caption yet that could cover
  // it.
  EXPECT_EQ(driver_.Pixel(*label, 45, 15), clRed) << "a label takes its parent's colour";
  label->SetColor(clBlue);
  EXPECT_EQ(driver_.Pixel(*label, 45, 15), clBlue);
  label->SetTransparent(true);
  EXPECT_EQ(driver_.Pixel(*label, 45, 15), clRed);
  label->SetCaption("Text");
  auto texts = PaintedTexts();
  // A transparent label leaves out its background but still paints its text.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Text"), texts.end());
}

TEST_F(StdCtrlsTest, ButtonsGiveTheirModalResultAndAnswerEnterAndEscape) {
  auto dialog = MakeForm(0, 0, 200, 100, bsDialog);
  auto* ok = NewComponent<TButton>(dialog.get());
  ok->SetParent(dialog.get());
  ok->SetBounds(10, 10, 75, 25);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  auto* cancel = NewComponent<TButton>(dialog.get());
  cancel->SetParent(dialog.get());
  cancel->SetBounds(100, 10, 75, 25);
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
  auto* other = NewComponent<TButton>(dialog.get());
  other->SetParent(dialog.get());
  other->SetBounds(10, 50, 75, 25);
  other->SetModalResult(mrRetry);

  struct Case {
    const char* name;
    std::function<void()> act;
    TModalResult expected;
  } cases[] = {
      {"enter", [&] { driver_.PressKey(VK_RETURN); }, mrOk},
      {"escape", [&] { driver_.PressKey(VK_ESCAPE); }, mrCancel},
      {"click", [&] { driver_.Click(*cancel); }, mrCancel},
      {"enter on a focused button", [&] {
         other->SetFocus();
         driver_.PressKey(VK_RETURN);
       }, mrRetry},
      {"space", [&] {
         other->SetFocus();
         driver_.PressKey(VK_SPACE);
       }, mrRetry},
  };
  for (const Case& c : cases) {
    // The action is registered first and runs once the dialog is showing. The button it triggers
    // sets the result that ends ShowModal.
    driver_.OnModalForm([&](TForm&) { c.act(); });
    EXPECT_EQ(dialog->ShowModal(), c.expected) << c.name;
  }
}

TEST_F(StdCtrlsTest, CheckBoxesToggleOnClickButNotInCode) {
  auto* box = Make<TCheckBox>({10, 10, 110, 27});
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  box->SetChecked(true);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(clicks, 0);
  driver_.Click(*box);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks, 1);
  box->SetAllowGrayed(true);
  driver_.Click(*box);
  // With the grayed state allowed, two clicks lead from unchecked to grayed, and a third toggle
  // returns to unchecked.
  driver_.Click(*box);
  EXPECT_EQ(box->State(), cbGrayed);
  driver_.Type(" ");
  EXPECT_EQ(box->State(), cbUnchecked) << "space toggles the focused box";
  // One click before graying was allowed, two after it and the space key make four; SetChecked
  // adds none.
  EXPECT_EQ(clicks, 4);
}

TEST_F(StdCtrlsTest, RadioButtonsOfOneParentExcludeEachOther) {
  auto* a = Make<TRadioButton>({10, 10, 100, 27});
  auto* b = Make<TRadioButton>({10, 30, 100, 47});
  auto* group = Make<TGroupBox>({150, 0, 300, 100});
  auto* c = Make<TRadioButton>({5, 5, 100, 22}, group);
  std::string clicks;
  a->OnClick = [&](TObject*) { clicks += "a"; };
  b->OnClick = [&](TObject*) { clicks += "b"; };
  a->SetChecked(true);
  // This button sits in the group box, so checking it leaves a checked, and the later click on b
  // leaves it checked in turn.
  c->SetChecked(true);
  driver_.Click(*b);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked()) << "another parent";
  a->SetChecked(true);
  EXPECT_FALSE(b->Checked());
  // Neither setting a in code nor clearing it through b raises a's click.
  EXPECT_EQ(clicks, "b");
  EXPECT_GT(group->ClientArea().Top, 0) << "the group's caption sits above its client area";
}

TEST_F(StdCtrlsTest, EditsTakeTypingAndHideAPassword) {
  auto* edit = Make<TEdit>({10, 10, 130, 31});
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  driver_.Type(*edit, "abc");
  EXPECT_EQ(edit->Text(), "abc");
  // OnChange comes once for each typed character.
  EXPECT_EQ(changes, 3);
  driver_.PressKey(VK_BACK);
  EXPECT_EQ(edit->Text(), "ab");
  edit->SetMaxLength(3);
  // The edit holds "ab" and may hold three characters, so x is taken and y and z are dropped.
  driver_.Type("xyz");
  EXPECT_EQ(edit->Text(), "abx");
  edit->SetPasswordChar('*');
  auto texts = PaintedTexts();
  // The mask is drawn with one star per character, and the real text must not appear among the
  // painted strings.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "***"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "abx"), texts.end());
  edit->SetReadOnly(true);
  driver_.Type("q");
  EXPECT_EQ(edit->Text(), "abx");
}

TEST_F(StdCtrlsTest, MemosKeepEnterForANewLine) {
  auto* memo = Make<TMemo>({10, 10, 200, 100});
  auto* ok = Make<TButton>({10, 150, 85, 175});
  ok->SetDefault(true);
  int okClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  // The line feed is typed as Enter. The memo takes it as a line break, so the default button is
  // not clicked.
  driver_.Type(*memo, "ab\ncd");
  EXPECT_EQ(memo->Lines().Count(), 2);
  EXPECT_EQ(memo->Lines()[0], "ab");
  EXPECT_EQ(memo->Lines()[1], "cd");
  EXPECT_EQ(okClicks, 0);
  memo->Lines().SetText("x\r\ny");
  // A carriage return and line feed together count as one break.
  EXPECT_EQ(memo->Lines().Count(), 2);
}

TEST_F(StdCtrlsTest, ComboAndListSelectionInCodeRaisesNoEvent) {
  auto* combo = Make<TComboBox>({10, 10, 150, 31});
  combo->Items().SetCommaText("red,green,blue");
  std::string log;
  combo->OnChange = [&](TObject*) { log += "change "; };
  combo->OnClick = [&](TObject*) { log += "click "; };
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "green");
  EXPECT_EQ(log, "");
  // A choice by the user raises OnClick before OnChange.
  combo->SelectByUser(2);
  EXPECT_EQ(log, "click change ");
  EXPECT_EQ(combo->Text(), "blue");
  // There are three items, so index 7 clears the selection and the text with it.
  combo->SetItemIndex(7);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");

  auto* list = Make<TListBox>({200, 10, 300, 100});
  list->Items().SetCommaText("one,two,three");
  int clicks = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  list->SetItemIndex(0);
  EXPECT_EQ(clicks, 0);
  TRect second = list->ItemRect(1);
  driver_.Click(*list, TPoint{second.Left + 3, second.Top + 2});
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  driver_.KeyDown(VK_DOWN);
  // The arrow key moves the selection and counts as a click, just like the mouse.
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(clicks, 2);

  std::vector<int> drawn;
  list->SetStyle(lbOwnerDrawFixed);
  list->OnDrawItem = [&](TWinControl*, int index, TRect, TOwnerDrawState state) {
    // A selected item is recorded with a minus sign. This could not mark item 0, but here item 2
    // is the selected one.
    drawn.push_back(state.Contains(odSelected) ? -index : index);
  };
  form_->Repaint();
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, -2}));

  list->SetStyle(lbOwnerDrawVariable);
  list->OnMeasureItem = [](TWinControl*, int index, int& h) { h = 10 * (index + 1); };
  // Items are 10, 20 and 30 high and start inside a two-pixel border, so item 2 runs from 2 + 10 +
  // 20 = 32 to 62.
  EXPECT_EQ(list->ItemRect(2), (TRect{2, 32, 98, 62}));
  // Item 1 spans y 12 to 32, which includes 20, while 80 lies below the last item.
  EXPECT_EQ(list->ItemAtPos({5, 20}), 1);
  EXPECT_EQ(list->ItemAtPos({5, 80}), -1);
}

TEST_F(StdCtrlsTest, PanelsLayOutInsideTheirBevelsAndSizeToTheirButtons) {
  auto* panel = Make<TPanel>({0, 0, 100, 50});
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBorderWidth(2);
  // One pixel for each bevel and two for the border make 4 on each side.
  EXPECT_EQ(panel->ClientArea(), (TRect{4, 4, 96, 46}));
  panel->SetBevelOuter(bvNone);
  panel->SetBevelInner(bvNone);
  panel->SetBorderWidth(0);
  // With the bevels and border gone, the panel follows its buttons as they are added: 22 + 10 = 32
  // wide and 22 high.
  panel->SetAutoSize(true);
  auto* first = Make<TSpeedButton>({0, 0, 22, 22}, panel);
  auto* arrow = Make<TSpeedButton>({22, 0, 32, 22}, panel);
  (void)first;
  (void)arrow;
  EXPECT_EQ(panel->Width(), 32);
  EXPECT_EQ(panel->Height(), 22);
}

TEST_F(StdCtrlsTest, SpeedButtonGroups) {
  auto* a = Make<TSpeedButton>({0, 0, 22, 22});
  auto* b = Make<TSpeedButton>({22, 0, 44, 22});
  auto* loose = Make<TSpeedButton>({44, 0, 66, 22});
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  int clicks = 0;
  a->OnClick = b->OnClick = [&](TObject*) { ++clicks; };
  a->SetDown(true);
  EXPECT_EQ(clicks, 0);
  driver_.Click(*b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  // Clicking the button that is already down changes nothing but still raises OnClick, which is
  // why three clicks are counted below.
  driver_.Click(*b);
  EXPECT_TRUE(b->Down()) << "the down one stays down";
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp()) << "the whole group allows all up";
  driver_.Click(*b);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(clicks, 3);
  loose->SetDown(true);
  EXPECT_FALSE(loose->Down()) << "a button of no group never stays down";

  loose->SetFlat(true);
  loose->Glyph().SetSize(8, 8);
  // The bottom row is lime and serves as the transparent colour; the rest of the glyph is black.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) loose->Glyph().SetPixel(x, y, y == 7 ? clLime : clBlack);
  // An 8 by 8 glyph centred in a 22 by 22 button starts at (22 - 8) / 2 = 7. The next check reads
  // glyph row 7, the lime one.
  EXPECT_EQ(driver_.Pixel(*loose, 7 + 3, 7 + 3), clBlack) << "the glyph is centred";
  EXPECT_EQ(driver_.Pixel(*loose, 7, 7 + 7), clWhite) << "its transparent colour shows the form";
}

TEST_F(StdCtrlsTest, ImageListsCutStripsAndDrawMasked) {
  TImageList list(nullptr);
  list.SetSize(4, 4);
  TBitmap strip(12, 4);
  // The strip holds three 4 by 4 images: red, green, and blue with a lime top row.
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 4; ++y) strip.SetPixel(x, y, x < 4 ? clRed : x < 8 ? clGreen : (y == 0 ? clLime : clBlue));
  // The strip is cut into three images and the result is the index of the last one, not the count.
  EXPECT_EQ(list.AddMasked(strip, clLime), 2);
  EXPECT_EQ(list.Count(), 3);
  TBitmap target(10, 10);
  target.Canvas().Brush().SetColor(clWhite);
  target.Canvas().FillRect({0, 0, 10, 10});
  list.Draw(target.Canvas(), 2, 2, 2);
  list.Draw(target.Canvas(), 2, 2, 7);  // outside: nothing
  // Image 2 is drawn at 2,2, so target pixel 3,2 is in its lime top row and 3,3 in the blue below.
  EXPECT_EQ(target.Pixel(3, 2), clWhite) << "the mask colour is left out";
  EXPECT_EQ(target.Pixel(3, 3), clBlue);
  TBitmap one;
  EXPECT_TRUE(list.GetBitmap(1, one));
  EXPECT_EQ(one.Pixel(0, 0), clGreen);
  EXPECT_FALSE(list.GetBitmap(3, one));
  // Stored images do not survive a change of size, so they have to be added again afterwards.
  list.SetSize(8, 8);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(StdCtrlsTest, ImagesPlaceTheirPicture) {
  auto* image = Make<TImage>({0, 0, 100, 50});
  image->Picture().Bitmap().SetSize(20, 10);
  struct Case {
    bool stretch, proportional, center;
    TRect expected;
  } cases[] = {
      {false, false, false, {0, 0, 20, 10}},
      {false, false, true, {40, 20, 60, 30}},
      {true, false, false, {0, 0, 100, 50}},
      {true, true, false, {0, 0, 100, 50}},
      {true, true, true, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    image->SetStretch(c.stretch);
    image->SetProportional(c.proportional);
    image->SetCenter(c.center);
    EXPECT_EQ(image->DestRect(), c.expected) << c.stretch << c.proportional << c.center;
  }
  image->Picture().Bitmap().SetSize(200, 50);
  image->SetStretch(false);
  image->SetProportional(true);
  image->SetCenter(true);
  // Width is the limit: 200 by 50 is halved to 100 by 25, and (50 - 25) / 2 rounds down to a top
  // of 12.
  EXPECT_EQ(image->DestRect(), (TRect{0, 12, 100, 37})) << "shrunk to fit, never grown";
  image->SetAutoSize(true);
  image->PictureChanged();
  // With automatic sizing the control takes the picture's own width instead of shrinking the
  // picture to 100.
  EXPECT_EQ(image->Width(), 200);
}
}  // namespace
}  // namespace guitest
