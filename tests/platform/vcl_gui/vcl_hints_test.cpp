// Hints: shown after the mouse rests over a control that shows them, below
// the mouse, without taking the activation; following the mouse from control
// to control; gone on a press, a key, a move to where no hint is, or in time.
#include "platform/vcl/HintWindow.h"

#include "platform/text/Ansi.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
class HintsTest : public GuiTest {
 protected:
  HintsTest() {
    form_ = MakeForm(100, 100, 300, 200, bsNone);
    form_->Show();
    a_ = NewComponent<TBox>(form_.get(), form_.get(), TRect{10, 10, 60, 40});
    a_->SetHint(text::Utf8ToAnsi("Сохранить схему"));
    a_->SetShowHint(true);
    b_ = NewComponent<TBox>(form_.get(), form_.get(), TRect{100, 10, 150, 40});
    b_->SetHint("Second");
    b_->SetShowHint(true);
    silent_ = NewComponent<TBox>(form_.get(), form_.get(), TRect{200, 10, 250, 40});
    silent_->SetHint("never shown");
    none_ = NewComponent<TBox>(form_.get(), form_.get(), TRect{10, 100, 60, 140});
  }
  ~HintsTest() override { CancelHint(); }
  AnsiString Shown() const {
    THintWindow* w = ShownHintWindow();
    return w ? w->Caption() : AnsiString("(none)");
  }

  std::unique_ptr<TForm> form_;
  TBox* a_ = nullptr;
  TBox* b_ = nullptr;
  TBox* silent_ = nullptr;
  TBox* none_ = nullptr;
};

TEST_F(HintsTest, AHintShowsAfterThePauseBelowTheMouseAndLeavesTheActivation) {
  TForm* active = Screen()->ActiveForm();
  driver_.MoveMouse(*a_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintPause - 20);
  EXPECT_EQ(Shown(), "(none)") << "not before the pause";
  driver_.Advance(40);
  ASSERT_EQ(Shown(), text::Utf8ToAnsi("Сохранить схему"));
  THintWindow* w = ShownHintWindow();
  TPoint mouse = a_->ClientToScreen({5, 5});
  EXPECT_EQ(w->Left(), mouse.X);
  EXPECT_EQ(w->Top(), mouse.Y + 20);
  EXPECT_GT(w->Width(), 40);
  EXPECT_EQ(Screen()->ActiveForm(), active) << "a hint takes no activation";
  EXPECT_EQ(driver_.WindowPixel(*w, w->Width() / 2, 1), ColorToRGB(clInfoBk));
  EXPECT_EQ(driver_.WindowPixel(*w, 0, 0), clBlack) << "its frame";
  // The mouse passes through it to what lies below.
  driver_.MoveMouse(*form_, TPoint{w->Left() - form_->Left() + 2, w->Top() - form_->Top() + 2});
  EXPECT_NE(Screen()->ControlUnderMouse(), static_cast<TControl*>(w));
}

TEST_F(HintsTest, HintsFollowTheMouseAndGoWhereThereIsNone) {
  driver_.MoveMouse(*a_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintPause + 10);
  ASSERT_NE(Shown(), "(none)");
  driver_.MoveMouse(*a_, TPoint{20, 10});
  EXPECT_NE(Shown(), "(none)") << "a move inside the control keeps it";
  driver_.MoveMouse(*b_, TPoint{5, 5});
  EXPECT_EQ(Shown(), "(none)");
  driver_.Advance(HintSettings().HintShortPause + 10);
  EXPECT_EQ(Shown(), "Second") << "the next one comes at once";
  driver_.MoveMouse(*silent_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintPause + 10);
  EXPECT_EQ(Shown(), "(none)") << "a control that does not show hints";
  driver_.MoveMouse(*none_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintPause + 10);
  EXPECT_EQ(Shown(), "(none)");
}

TEST_F(HintsTest, APressAKeyOrTimeEndsAHint) {
  struct Case {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"press", [&] { driver_.Click(*a_, TPoint{5, 5}); }},
      {"key", [&] { driver_.PressKey(VK_RETURN); }},
      {"time", [&] { driver_.Advance(HintSettings().HintHidePause + 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.MoveMouse(*none_, TPoint{5, 5});
    driver_.Advance(HintSettings().HintHidePause + 10);
    driver_.MoveMouse(*a_, TPoint{5, 5});
    driver_.Advance(HintSettings().HintPause + 10);
    ASSERT_NE(Shown(), "(none)");
    c.end();
    EXPECT_EQ(Shown(), "(none)");
  }
  HintSettings().ShowHint = false;
  driver_.MoveMouse(*b_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintPause + 10);
  EXPECT_EQ(Shown(), "(none)") << "hints switched off";
  HintSettings().ShowHint = true;
}

// A control whose hint changes while the mouse is over it (a scheme's objects)
// shows the new text.
TEST_F(HintsTest, AHintThatChangesUnderTheMouseShowsAgain) {
  driver_.MoveMouse(*a_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintPause + 10);
  ASSERT_NE(Shown(), "(none)");
  a_->SetHint("Other object");
  driver_.MoveMouse(*a_, TPoint{30, 20});
  driver_.Advance(HintSettings().HintShortPause + 10);
  EXPECT_EQ(Shown(), "Other object");
  // Near the right edge of the screen the hint stays on it.
  driver_.MoveMouse(*b_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintShortPause + 10);
  form_->SetBounds(Screen()->Width() - 160, Screen()->Height() - 60, 300, 200);
  driver_.MoveMouse(*a_, TPoint{5, 5});
  driver_.Advance(HintSettings().HintShortPause + 10);
  THintWindow* w = ShownHintWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w->Left() + w->Width(), Screen()->Width());
  EXPECT_LE(w->Top() + w->Height(), Screen()->Height());
}
}  // namespace
}  // namespace guitest
