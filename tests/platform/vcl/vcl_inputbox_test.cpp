// The input box as its user meets it: prompt, default text selected so that
// typing replaces it, OK and Cancel by mouse and keys, and its place.
#include <gtest/gtest.h>

#include "platform/vcl/InputBox.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {

class InputBoxTest : public GuiTest {
 protected:
  // Finds a part of the box by its component name. A missing name and a part of another class both
  // give a null cast, reported under the name asked for.
  template <class T>
  static T& Part(TForm& form, const char* name) {
    auto* c = dynamic_cast<T*>(form.FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return *c;
  }
};

TEST_F(InputBoxTest, TypingReplacesTheSelectedDefault) {
  // Set before InputQuery is called, because that call returns only when the box has closed; the
  // handler runs inside it and has to end the box itself.
  driver_.OnModalForm([&](TForm& form) {
    EXPECT_EQ(form.Name(), kInputBoxForm);
    EXPECT_EQ(form.Caption(), "Title");
    EXPECT_EQ(Part<TLabel>(form, kInputBoxPrompt).Caption(), "Your name?");
    auto& edit = Part<TEdit>(form, kInputBoxEdit);
    EXPECT_EQ(edit.Text(), "guest");
    // "guest" has five characters, so a length of 5 means the whole default is selected, and
    // typing gives "Ann", not "guestAnn".
    EXPECT_EQ(edit.SelLength(), 5);
    EXPECT_TRUE(edit.Focused());
    driver_.Type("Ann");
    driver_.Click(Part<TButton>(form, kInputBoxOK));
  });
  AnsiString value = "guest";
  EXPECT_TRUE(InputQuery("Title", "Your name?", value));
  EXPECT_EQ(value, "Ann");
}

TEST_F(InputBoxTest, AnswersByKeysAndButtons) {
  struct Case {
    const char* name;
    std::function<void(testsupport::gui::GuiDriver&, TForm&)> user;
    bool ok;
    const char* value;
  } cases[] = {
      {"Enter takes the default", [](testsupport::gui::GuiDriver& d, TForm&) { d.PressKey(VK_RETURN); }, true, "dflt"},
      {"Escape cancels", [](testsupport::gui::GuiDriver& d, TForm&) { d.PressKey(VK_ESCAPE); }, false, "dflt"},
      {"the Cancel button cancels",
       [](testsupport::gui::GuiDriver& d, TForm& f) {
         // The typed x replaces the text in the edit, so an unchanged "dflt" shows that Cancel
         // does not write the edit back to the caller.
         d.Type("x");
         d.Click(Part<TButton>(f, kInputBoxCancel));
       },
       false, "dflt"},
      {"a caret key keeps the text and appends",
       [](testsupport::gui::GuiDriver& d, TForm&) {
         // End drops the selection and puts the caret behind the text, so "2" makes "dflt2"; typed
         // straight away it would leave "2".
         d.PressKey(VK_END);
         d.Type("2");
         d.PressKey(VK_RETURN);
       },
       true, "dflt2"},
      {"Backspace clears the selected text",
       [](testsupport::gui::GuiDriver& d, TForm&) {
         // One Backspace removes the whole selection. Enter then returns true with an empty value:
         // an empty answer is not taken for Cancel.
         d.PressKey(VK_BACK);
         d.PressKey(VK_RETURN);
       },
       true, ""},
  };
  for (const Case& c : cases) {
    driver_.OnModalForm([&](TForm& form) { c.user(driver_, form); });
    AnsiString value = "dflt";
    EXPECT_EQ(InputQuery("T", "P", value), c.ok) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST_F(InputBoxTest, GoesWhereItIsPlaced) {
  // A coordinate left unset is worked out from the fixture's 1024 by 768 screen, each axis on its
  // own. A form 300 wide goes to (1024 - 300) / 2 = 362; one 168 high goes to (768 - 168) / 3 =
  // 200.
  struct Case {
    TInputBoxPlace place;
    bool centredAcross, thirdDown;
    int left, top;
  } cases[] = {
      {{}, true, true, 0, 0},
      {{100, 50}, false, false, 100, 50},
      {{std::nullopt, 40}, true, false, 0, 40},
      {{30, std::nullopt}, false, true, 30, 0},
  };
  for (const Case& c : cases) {
    driver_.OnModalForm([&](TForm& form) {
      int left = c.centredAcross ? (1024 - form.Width()) / 2 : c.left;
      int top = c.thirdDown ? (768 - form.Height()) / 3 : c.top;
      EXPECT_EQ(form.Left(), left);
      EXPECT_EQ(form.Top(), top);
      form.SetModalResult(mrOk);
    });
    AnsiString value;
    EXPECT_TRUE(InputQuery("T", "P", value, c.place));
  }
}

TEST_F(InputBoxTest, ALongPromptPushesTheEditDown) {
  int shortTop = 0, longTop = 0;
  driver_.OnModalForm([&](TForm& form) {
    shortTop = Part<TEdit>(form, kInputBoxEdit).Top();
    form.SetModalResult(mrOk);
  });
  AnsiString value;
  InputQuery("T", "Short", value);
  driver_.OnModalForm([&](TForm& form) {
    longTop = Part<TEdit>(form, kInputBoxEdit).Top();
    // The form has to grow with the prompt as well, or the edit would be pushed past the bottom of
    // the client area.
    EXPECT_GT(form.ClientHeight(), longTop + Part<TEdit>(form, kInputBoxEdit).Height());
    form.SetModalResult(mrOk);
  });
  AnsiString words;
  for (int i = 0; i < 40; ++i) words += "word ";
  InputQuery("T", words, value);
  EXPECT_GT(longTop, shortTop);
}

}  // namespace
}  // namespace guitest
