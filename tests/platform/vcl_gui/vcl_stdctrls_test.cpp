/*
 * Drives the standard controls of the VCL layer with simulated mouse and keyboard input and checks
 * what they hold, paint and report. A fresh white form is shown before each test; controls are
 * usually put on it with Make, acted on through driver_ or through their setters, and then read
 * back as properties, pixels or logged texts. Event counters tell user input from assignments in
 * code, since only the first is expected to raise OnClick or OnChange. Steps inside a test build
 * on each other: the focus, caret, selection or checked state left by one is the starting point of
 * the next.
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
    // Without a border, a control's Left and Top on the form are also its place in the painted
    // window. The position checks rely on that, such as 10 + 3 for the text of an edit whose Left
    // is 10.
    form_ = MakeForm(0, 0, 400, 300, bsNone);
    form_->SetColor(clWhite);
    form_->Show();
  }
  // Bounds are left, top, right and bottom, not a size: {10, 50, 60, 60} is 50 wide and 10 high.
  // The form owns the control even when another parent is given, so tests keep plain pointers and
  // delete nothing.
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
    // The log is a local, so the global pointer has to be cleared again before this function
    // returns; a later paint would otherwise write into a dead object.
    gdi::SetGlobalTextLog(&log);
    form_->Repaint();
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
  // The bounds given are 10 by 10, so the measured size can only come from the label fitting
  // itself to its caption.
  auto* label = Make<TLabel>({10, 10, 20, 20});
  label->SetCaption("Hello");
  TSize text = MeasureText(label->Font(), "Hello");
  EXPECT_EQ(label->Width(), text.cx);
  EXPECT_EQ(label->Height(), text.cy);

  auto* right = Make<TLabel>({100, 10, 200, 30});
  right->SetAlignment(taRightJustify);
  right->SetCaption("Hi");
  // 200 is the right edge from the bounds. When the width shrinks to the text, Left has to move by
  // the same amount.
  EXPECT_EQ(right->Left() + right->Width(), 200) << "a right-aligned label keeps its right edge";

  auto* wrapped = Make<TLabel>({10, 50, 60, 60});
  wrapped->SetWordWrap(true);
  wrapped->SetCaption("one two three four five");
  EXPECT_EQ(wrapped->Width(), 50) << "word wrap keeps the width";
  // Only a lower bound, because how many lines five words need at 50 pixels depends on the font.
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
  // The label has been given no colour yet, so the red must come from the panel. Once clBlue is
  // set it wins, until transparency lets the panel through again.
  EXPECT_EQ(driver_.Pixel(*label, 45, 15), clRed) << "a label takes its parent's colour";
  label->SetColor(clBlue);
  EXPECT_EQ(driver_.Pixel(*label, 45, 15), clBlue);
  label->SetTransparent(true);
  EXPECT_EQ(driver_.Pixel(*label, 45, 15), clRed);
  // Leaving out the background must not leave out the text, so the caption is looked for in the
  // paint log.
  label->SetCaption("Text");
  auto texts = PaintedTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Text"), texts.end());
}

TEST_F(StdCtrlsTest, ButtonsGiveTheirModalResultAndAnswerEnterAndEscape) {
  // The test needs a window of its own, because the modal result is what ShowModal returns when
  // the dialog ends.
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
         // With the focus on a button that is not the default one, Enter belongs to the focused
         // button: the result is mrRetry and not the mrOk of the first case.
         other->SetFocus();
         driver_.PressKey(VK_RETURN);
       }, mrRetry},
      {"space", [&] {
         other->SetFocus();
         driver_.PressKey(VK_SPACE);
       }, mrRetry},
  };
  for (const Case& c : cases) {
    // The action is handed over before ShowModal, which returns only when the dialog is done; the
    // driver runs it while the dialog is up. The same dialog is shown in each round, so a result
    // left from the round before would show, such as mrOk in the "escape" round.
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
  driver_.Click(*box);
  // The box was unchecked before these two clicks, so grayed comes last in the cycle, and one more
  // step, the space below, leads back to unchecked.
  EXPECT_EQ(box->State(), cbGrayed);
  driver_.Type(" ");
  EXPECT_EQ(box->State(), cbUnchecked) << "space toggles the focused box";
  // One click, two clicks with graying allowed, and the space make four. SetChecked and
  // SetAllowGrayed add nothing.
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
  // c sits in the group box while a and b sit on the form, so checking c must leave a alone, and
  // the click on b must leave c alone.
  c->SetChecked(true);
  driver_.Click(*b);
  EXPECT_FALSE(a->Checked());
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(c->Checked()) << "another parent";
  a->SetChecked(true);
  EXPECT_FALSE(b->Checked());
  // Only the mouse click is logged. Neither setting a in code nor a button losing its check to a
  // sibling raises OnClick.
  EXPECT_EQ(clicks, "b");
  EXPECT_GT(group->ClientArea().Top, 0) << "the group's caption sits above its client area";
}

TEST_F(StdCtrlsTest, EditsTakeTypingAndHideAPassword) {
  auto* edit = Make<TEdit>({10, 10, 130, 31});
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  driver_.Type(*edit, "abc");
  EXPECT_EQ(edit->Text(), "abc");
  // One change for each character typed, not one for the whole string.
  EXPECT_EQ(changes, 3);
  // The edit still has the focus from the typing above, so keys sent without a target go to it.
  driver_.PressKey(VK_BACK);
  EXPECT_EQ(edit->Text(), "ab");
  edit->SetMaxLength(3);
  driver_.Type("xyz");
  // Two characters are there and the limit is three, so x fits and y and z are dropped.
  EXPECT_EQ(edit->Text(), "abx");
  edit->SetPasswordChar('*');
  auto texts = PaintedTexts();
  // The text "abx" is painted as three stars, one for each character, and the plain text must not
  // reach the canvas at all.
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
  // The line feed is typed as Enter. With a default button on the form it could click that button
  // instead, so okClicks has to stay at 0.
  driver_.Type(*memo, "ab\ncd");
  EXPECT_EQ(memo->Lines().Count(), 2);
  EXPECT_EQ(memo->Lines()[0], "ab");
  EXPECT_EQ(memo->Lines()[1], "cd");
  EXPECT_EQ(okClicks, 0);
  // CR LF counts as one break, which gives two lines and not three.
  memo->Lines().SetText("x\r\ny");
  EXPECT_EQ(memo->Lines().Count(), 2);
}

TEST_F(StdCtrlsTest, EditKeysMoveTheCaretAndShiftExtendsTheSelection) {
  // One row of the table: the starting text, the keys pressed in order, the characters typed after
  // them, and the text and selection expected at the end.
  struct Case {
    const char* name;
    bool memo;
    const char* text;  // lines of a memo joined by CR LF; the caret starts at the end
    std::vector<TShortCut> keys;
    const char* typed;  // then typed
    const char* textAfter;
    // Offsets count from 0 through the whole text, and a memo's line break counts as two
    // characters: in "ab\r\ncd" the c is at 4. selStart is the lower end of the selection
    // whichever way it was made, and is the caret when selLength is 0.
    int selStart, selLength;
  };
  // Plain virtual key codes; the rows add scShift and scCtrl to them as modifier bits.
  const TShortCut L = VK_LEFT, R = VK_RIGHT, H = VK_HOME, E = VK_END, U = VK_UP, D = VK_DOWN;
  // Two rows traced. "Delete takes the selection": Left moves the caret from 4 to 3, two
  // Shift+Left select offsets 1 to 3, "bc", and Delete leaves "ad" with the caret at 1. "memo: Up
  // keeps the column": Left goes from column 2 to 1 of "de", Up lands in column 1 of "abc", and X
  // gives "aXbc" with the caret at 2.
  const Case cases[] = {
      {"Ctrl+A selects all", false, "hello", {scCtrl | 'A'}, "", "hello", 0, 5},
      {"typing replaces the selection", false, "hello", {scCtrl | 'A'}, "x", "x", 1, 0},
      {"Shift+Left takes a character", false, "hello", {scShift | L, scShift | L}, "", "hello", 3, 2},
      {"Shift+Home to the start", false, "hello", {L, scShift | H}, "", "hello", 0, 4},
      {"Shift+End from the start", false, "hello", {H, R, scShift | E}, "", "hello", 1, 4},
      {"Shift+Right past the end stops", false, "ab", {H, scShift | R, scShift | R, scShift | R}, "", "ab", 0, 2},
      {"Left without Shift drops the selection at its start", false, "hello", {scCtrl | 'A', L}, "", "hello", 0, 0},
      {"Right drops it at its end", false, "hello", {H, scShift | R, scShift | R, R}, "", "hello", 2, 0},
      {"typing goes in at the caret", false, "held", {L}, "l", "helld", 4, 0},
      {"Backspace takes the one before", false, "abc", {L}, "\b", "ac", 1, 0},
      {"Delete takes the one after", false, "abc", {H, VK_DELETE}, "", "bc", 0, 0},
      {"Delete takes the selection", false, "abcd", {L, scShift | L, scShift | L, VK_DELETE}, "", "ad", 1, 0},
      {"Ctrl+Left to the word's start", false, "one two", {scCtrl | L}, "", "one two", 4, 0},
      {"Ctrl+Shift+Left takes the word", false, "one two", {scCtrl | scShift | L, scCtrl | scShift | L}, "", "one two", 0, 7},
      {"Ctrl+Right to the next word", false, "one two", {H, scCtrl | R}, "", "one two", 4, 0},
      {"Cyrillic letters are a word", false, "\xE4\xE0 \xED\xE5\xF2", {scCtrl | scShift | L}, "", "\xE4\xE0 \xED\xE5\xF2", 3, 3},
      {"memo: Home and End keep to the line", true, "ab\r\ncd", {H, scShift | E}, "", "ab\r\ncd", 4, 2},
      {"memo: Up keeps the column", true, "abc\r\nde", {L, U}, "X", "aXbc\r\nde", 2, 0},
      {"memo: Shift+Down takes the line and its break", true, "ab\r\ncd", {scCtrl | H, scShift | D}, "", "ab\r\ncd", 0, 4},
      {"memo: Shift+Right over a line break takes both", true, "ab\r\ncd", {scCtrl | H, E, scShift | R}, "", "ab\r\ncd", 2, 2},
      {"memo: Enter in the middle splits the line", true, "abcd", {L, L}, "\r", "ab\r\ncd", 4, 0},
      {"memo: Backspace at a line's start joins it", true, "ab\r\ncd", {H}, "\b", "abcd", 2, 0},
      {"memo: Delete at a line's end joins the next", true, "ab\r\ncd", {U, E, VK_DELETE}, "", "abcd", 2, 0},
  };
  auto* edit = Make<TEdit>({10, 10, 200, 31});
  auto* memo = Make<TMemo>({10, 40, 300, 200});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both arms of the conditional need a common type, and TMemo and TEdit only share the base
    // class; hence the cast on one of them.
    TCustomEdit* target = c.memo ? static_cast<TCustomEdit*>(memo) : edit;
    // Set anew, so that the caret goes to the end.
    if (c.memo) memo->Lines().SetText(c.text); else edit->SetText("");
    // Several rows start from the same text, such as "hello". Emptying the edit first makes this a
    // real change of text each time.
    if (!c.memo) edit->SetText(c.text);
    DispatchEvent(target, [target] { target->SetFocus(); });
    // PressKey and Type name no control here, so the focus set above decides where the input goes.
    for (TShortCut k : c.keys) driver_.PressKey(k);
    driver_.Type(c.typed);
    AnsiString text = c.memo ? AnsiString() : edit->Text();
    // The lines are joined with CR LF between them and none after the last, which is the form
    // textAfter is written in.
    if (c.memo)
      for (int i = 0; i < memo->Lines().Count(); ++i) text += (i ? "\r\n" : "") + memo->Lines()[i];
    EXPECT_EQ(text, c.textAfter);
    EXPECT_EQ(target->SelStart(), c.selStart);
    EXPECT_EQ(target->SelLength(), c.selLength);
  }
}

TEST_F(StdCtrlsTest, TheMouseSetsTheCaretADragSelectsAndADoubleClickTakesAWord) {
  auto* edit = Make<TEdit>({10, 10, 300, 31});
  edit->SetText("alpha beta gamma");
  // Where the text of the edit starts and how wide its pieces are.
  auto x = [&](const char* prefix) { return 3 + MeasureText(edit->Font(), prefix).cx; };
  int y = 10;
  // "alpha b" is seven characters long, so a click where it ends puts the caret at 7.
  driver_.Click(*edit, TPoint{x("alpha b"), y});
  EXPECT_EQ(edit->SelStart(), 7);
  EXPECT_EQ(edit->SelLength(), 0);
  // The caret at 7 stays as one end and the click sets the other at 12, the length of "alpha beta
  // g". Offsets 7 to 12 hold "eta g".
  driver_.Click(*edit, TPoint{x("alpha beta g"), y}, {ssShift});
  EXPECT_EQ(edit->SelText(), "eta g") << "Shift and a click extend from the caret";
  driver_.DoubleClick(*edit, TPoint{x("alpha be"), y});
  EXPECT_EQ(edit->SelText(), "beta");
  // The drag runs from offset 2 to offset 8, in the middle of one word and into the next: unlike
  // the double click, it does not snap to whole words.
  driver_.Drag(*edit, {x("al"), y}, {x("alpha be"), y});
  EXPECT_EQ(edit->SelText(), "pha be");
  // The selected part is drawn on its own, in the highlight's colours.
  auto texts = PaintedTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "pha be"), texts.end());
  TBitmap& shot = form_->Surface();
  int highlighted = 0;
  // Scans the edit's own rectangle in the window. The mask drops the top byte of a pixel, so only
  // its colour is compared.
  for (int px = 10; px < 300; ++px)
    for (int py = 10; py < 31; ++py) highlighted += (shot.Pixel(px, py) & 0xFFFFFF) == ColorToRGB(clHighlight);
  // More than five full rows of the selection's width are asked for, not its whole area, because
  // the letters drawn on top cover part of the highlight.
  EXPECT_GT(highlighted, 5 * (x("alpha be") - x("al")));

  auto* memo = Make<TMemo>({10, 40, 300, 200});
  memo->Lines().SetText("first line\r\nsecond word here");
  int lh = MeasureText(memo->Font(), "Wg").cy;
  // The point lies in the middle of the second line: an inset of 2, one whole line, then half a
  // line.
  driver_.DoubleClick(*memo, TPoint{3 + MeasureText(memo->Font(), "second wo").cx, 2 + lh + lh / 2});
  EXPECT_EQ(memo->SelText(), "word");
  // "first line" has 10 characters, its break 2 and "second " 7, which makes 19.
  EXPECT_EQ(memo->SelStart(), 19);
}

TEST_F(StdCtrlsTest, ALongTextScrollsSoThatTheCaretStaysInSight) {
  auto* edit = Make<TEdit>({10, 10, 70, 31});
  const std::string text = "a text far too long for the box";
  driver_.Type(*edit, text);
  // Where the whole text was drawn, in the window.
  auto drawnAt = [&] {
    gdi::TTextLog log;
    gdi::SetGlobalTextLog(&log);
    form_->Repaint();
    gdi::SetGlobalTextLog(nullptr);
    for (const auto& r : log)
      if (r.Text == text) return r.X;
    return -1000;
  };
  int textW = MeasureText(edit->Font(), text).cx;
  int atEnd = drawnAt();
  EXPECT_LT(atEnd, 10 + 3) << "the start went out at the left";
  // 70 is the right edge of the edit in the window. The text is wider than the 60 pixel box, so
  // its start has to move out for its end to fit.
  EXPECT_LE(atEnd + textW, 70) << "the end is in sight";
  driver_.PressKey(VK_HOME);
  EXPECT_EQ(drawnAt(), 10 + 3);
  // A click picks the character under the mouse, where the text is shown.
  driver_.PressKey(VK_END);
  int x = drawnAt();
  // drawnAt gives a place in the window while Click takes one inside the control, so the edit's
  // Left of 10 is subtracted. The text is still scrolled to its end here, so x lies left of the
  // box and the caret must be worked out with the scroll offset, giving 27.
  driver_.Click(*edit, TPoint{x + MeasureText(edit->Font(), "a text far too long for the").cx - 10, 10});
  EXPECT_EQ(edit->SelStart(), static_cast<int>(std::string("a text far too long for the").size()));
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
  // Selecting as the user would raises both events, OnClick before OnChange; SetItemIndex above
  // raised neither.
  combo->SelectByUser(2);
  EXPECT_EQ(log, "click change ");
  EXPECT_EQ(combo->Text(), "blue");
  // 7 lies outside the three items. The selection becomes -1 and the text is emptied, so "blue"
  // does not linger.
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
  // The click has given the list the focus, so Down moves from item 1 to item 2, and a move by key
  // counts as a click too.
  driver_.KeyDown(VK_DOWN);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(clicks, 2);

  std::vector<int> drawn;
  list->SetStyle(lbOwnerDrawFixed);
  // A negative index marks the selected item, so with item 2 selected the log reads 0, 1, -2. This
  // works for any item but 0, which has no sign.
  list->OnDrawItem = [&](TWinControl*, int index, TRect, TOwnerDrawState state) {
    drawn.push_back(state.Contains(odSelected) ? -index : index);
  };
  form_->Repaint();
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, -2}));

  list->SetStyle(lbOwnerDrawVariable);
  // Heights of 10, 20 and 30 under a top inset of 2 put item 1 at 12 to 32 and item 2 at 32 to 62.
  // So y = 20 hits item 1, and y = 80 lies below the last item and gives -1.
  list->OnMeasureItem = [](TWinControl*, int index, int& h) { h = 10 * (index + 1); };
  EXPECT_EQ(list->ItemRect(2), (TRect{2, 32, 98, 62}));
  EXPECT_EQ(list->ItemAtPos({5, 20}), 1);
  EXPECT_EQ(list->ItemAtPos({5, 80}), -1);
}

TEST_F(StdCtrlsTest, PanelsLayOutInsideTheirBevelsAndSizeToTheirButtons) {
  auto* panel = Make<TPanel>({0, 0, 100, 50});
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBorderWidth(2);
  // Each bevel takes 1 pixel and the border 2, so every side moves in by 4: 100 by 50 becomes 4 to
  // 96 and 4 to 46.
  EXPECT_EQ(panel->ClientArea(), (TRect{4, 4, 96, 46}));
  panel->SetBevelOuter(bvNone);
  panel->SetBevelInner(bvNone);
  panel->SetBorderWidth(0);
  panel->SetAutoSize(true);
  auto* first = Make<TSpeedButton>({0, 0, 22, 22}, panel);
  auto* arrow = Make<TSpeedButton>({22, 0, 32, 22}, panel);
  (void)first;
  (void)arrow;
  // With bevels and border gone, the panel shrinks to its children: the second button ends at 32
  // and both are 22 high.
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
  driver_.Click(*b);
  EXPECT_TRUE(b->Down()) << "the down one stays down";
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp()) << "the whole group allows all up";
  driver_.Click(*b);
  EXPECT_FALSE(b->Down());
  // Three mouse clicks, including the one on b that changed nothing because b was already down.
  // SetDown in code is not counted.
  EXPECT_EQ(clicks, 3);
  loose->SetDown(true);
  EXPECT_FALSE(loose->Down()) << "a button of no group never stays down";

  // A flat button lets the form show where the glyph is transparent; the white checked below is
  // the form's colour.
  loose->SetFlat(true);
  loose->Glyph().SetSize(8, 8);
  // Black with a bottom row of lime. VCL takes a bitmap's transparent colour from its lower left
  // pixel, so lime is the colour left out.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) loose->Glyph().SetPixel(x, y, y == 7 ? clLime : clBlack);
  // An 8 pixel glyph in a 22 pixel button starts at (22 - 8) / 2 = 7. The next check looks at row
  // 7 of the glyph, the lime one.
  EXPECT_EQ(driver_.Pixel(*loose, 7 + 3, 7 + 3), clBlack) << "the glyph is centred";
  EXPECT_EQ(driver_.Pixel(*loose, 7, 7 + 7), clWhite) << "its transparent colour shows the form";
}

TEST_F(StdCtrlsTest, ImageListsCutStripsAndDrawMasked) {
  TImageList list(nullptr);
  // The size comes first because it decides how the strip is cut: 12 by 4 gives a red, a green and
  // a blue image, the last with a lime top row. AddMasked returns 2, the index of the last one.
  list.SetSize(4, 4);
  TBitmap strip(12, 4);
  for (int x = 0; x < 12; ++x)
    for (int y = 0; y < 4; ++y) strip.SetPixel(x, y, x < 4 ? clRed : x < 8 ? clGreen : (y == 0 ? clLime : clBlue));
  EXPECT_EQ(list.AddMasked(strip, clLime), 2);
  EXPECT_EQ(list.Count(), 3);
  TBitmap target(10, 10);
  target.Canvas().Brush().SetColor(clWhite);
  target.Canvas().FillRect({0, 0, 10, 10});
  list.Draw(target.Canvas(), 2, 2, 2);
  list.Draw(target.Canvas(), 2, 2, 7);  // outside: nothing
  // Image 2 was drawn at (2, 2), so the target's (3, 2) is its pixel (1, 0), lime and left out,
  // and (3, 3) is its pixel (1, 1), blue.
  EXPECT_EQ(target.Pixel(3, 2), clWhite) << "the mask colour is left out";
  EXPECT_EQ(target.Pixel(3, 3), clBlue);
  TBitmap one;
  EXPECT_TRUE(list.GetBitmap(1, one));
  EXPECT_EQ(one.Pixel(0, 0), clGreen);
  EXPECT_FALSE(list.GetBitmap(3, one));
  // Images of the old size cannot stay in a list of a new one, so changing the size empties it.
  list.SetSize(8, 8);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(StdCtrlsTest, ImagesPlaceTheirPicture) {
  auto* image = Make<TImage>({0, 0, 100, 50});
  image->Picture().Bitmap().SetSize(20, 10);
  // The picture is 20 by 10 and the box 100 by 50, the same shape, so stretching gives the full
  // box with or without proportion. Centred without stretching, it starts at (100 - 20) / 2 = 40
  // and (50 - 10) / 2 = 20.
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
  // 200 by 50 is halved to 100 by 25 to fit the width. The 25 pixels left over in height put the
  // top at 12, rounded down, and the bottom at 37.
  EXPECT_EQ(image->DestRect(), (TRect{0, 12, 100, 37})) << "shrunk to fit, never grown";
  image->SetAutoSize(true);
  image->PictureChanged();
  EXPECT_EQ(image->Width(), 200);
}
}  // namespace
}  // namespace guitest
