// What the window system gives a display, seen without one: the damage a
// surface reports for upload, the wheel, the work area, the clipboard keys of
// edits and memos, the loop waiting on a backend, the real message box form,
// and the key and cursor tables of the SDL backend.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/display/KeyMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/display/MessageBoxForm.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
using Damage = GuiTest;

// Follows one box through three rounds of damage. TakeDamage hands over what has gathered and
// resets it, so each expectation covers what happened since the call before. The form has no
// border and its surface starts at the form's corner, so the box's own bounds are the expected
// rectangle.
TEST_F(Damage, APaintReportsOnlyThePartPaintedAgain) {
  auto form = MakeForm(10, 10, 200, 100, bsNone);
  auto* box = NewComponent<TSpot>(form.get(), form.get(), TRect{20, 30, 60, 50});
  form->Show();
  // The result is dropped: the call is made so that a surface exists before its damage is asked
  // for.
  form->Surface();
  EXPECT_EQ(form->TakeDamage(), (TRect{0, 0, 200, 100}));  // a fresh surface is all new
  // The first call took the damage with it, and nothing has been drawn since, so the rectangle is
  // empty.
  EXPECT_EQ(form->TakeDamage(), TRect{});
  box->Invalidate();
  form->Update();
  EXPECT_EQ(form->TakeDamage(), (TRect{20, 30, 60, 50}));
  // Drawing outside a paint shows at once: it is damage as well.
  box->Canvas().FillRect({0, 0, 5, 5});
  // The fill covered 5 by 5 pixels, yet the box's whole rectangle is reported: damage from drawing
  // on a control's canvas is counted by the control, not by the drawing call.
  EXPECT_EQ(form->TakeDamage(), (TRect{20, 30, 60, 50}));
}

// The box reaches to 300 on a form of 100 by 100. Its damage is cut at the surface's edge, giving
// 80..100 both ways; an uploader may therefore use the rectangle without clipping it again.
TEST_F(Damage, ItNeverReachesBeyondTheSurface) {
  auto form = MakeForm(0, 0, 100, 100, bsNone);
  auto* box = NewComponent<TSpot>(form.get(), form.get(), TRect{80, 80, 300, 300});
  form->Show();
  form->Surface();
  // Throws away the damage of the fresh surface. Left in place, it would cover the whole form and
  // hide what the box alone reports.
  form->TakeDamage();
  box->Invalidate();
  form->Update();
  EXPECT_EQ(form->TakeDamage(), (TRect{80, 80, 100, 100}));
}

using Wheel = GuiTest;

// The inner box hears the wheel first and declines it, so its parent gets the same turn with the
// same delta. Form and panel both start at 0,0, so the point 20,20 reads the same in screen, form
// and panel coordinates.
TEST_F(Wheel, TheControlUnderTheMouseThenItsParentsHearIt) {
  auto form = MakeForm(0, 0, 200, 200, bsNone);
  auto* panel = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 100, 100});
  auto* inner = NewComponent<TBox>(form.get(), panel, TRect{10, 10, 50, 50});
  form->Show();
  std::string heard;
  inner->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint, bool& handled) {
    heard += "inner " + std::to_string(delta) + " ";
    // Leaving this false is what sends the event on to the parent; with true the panel would hear
    // nothing.
    handled = false;
  };
  panel->OnMouseWheel = [&](TObject*, TShiftState s, int delta, TPoint at, bool& handled) {
    heard += "panel " + std::to_string(delta) + (s.Contains(ssCtrl) ? " ctrl" : "") + " " +
             std::to_string(at.X) + "," + std::to_string(at.Y);
    handled = true;
  };
  InputMouseWheel(-240, {20, 20}, {ssCtrl});
  EXPECT_EQ(heard, "inner -240 panel -240 ctrl 20,20");
}

// The box under the mouse has no wheel handler, so the turn falls through to the form. A delta of
// -120 moves the position from 0 to 24 and the child up by as much, to a top of -24; +120 brings
// the position back to 0.
TEST_F(Wheel, AFormWithAScrollBarScrollsWhenNobodyTookIt) {
  auto form = MakeForm(0, 0, 200, 100, bsNone);
  auto* box = NewComponent<TBox>(form.get(), form.get(), TRect{0, 0, 50, 50});
  // A range of 1000 against a form 100 high leaves room to scroll; without it the position could
  // not move.
  form->VertScrollBar().SetRange(1000);
  form->Show();
  InputMouseWheel(-120, {10, 10});
  EXPECT_EQ(form->VertScrollBar().Position(), 24);
  EXPECT_EQ(box->Top(), -24);
  InputMouseWheel(120, {10, 10});
  EXPECT_EQ(form->VertScrollBar().Position(), 0);
}

// An empty rectangle stands for "no work area given", and the screen's size is used in its place.
// Once one is set, here with 24 pixels kept free at the top, it is returned as it is.
TEST(WorkArea, IsTheWholeScreenUnlessTheDisplaySaysOtherwise) {
  Screen()->SetWorkArea({});
  Screen()->SetSize(800, 600);
  EXPECT_EQ(Screen()->WorkAreaRect(), (TRect{0, 0, 800, 600}));
  Screen()->SetWorkArea({0, 24, 800, 600});
  EXPECT_EQ(Screen()->WorkAreaRect(), (TRect{0, 24, 800, 600}));
  // A maximized form takes the work area, not the panels.
  TForm form(nullptr);
  form.SetWindowState(wsMaximized);
  EXPECT_EQ(form.BoundsRect(), (TRect{0, 24, 800, 600}));
  // Screen() is shared by the whole program, so the work area is cleared again for the tests that
  // run later.
  Screen()->SetWorkArea({});
}

// ----- clipboard keys -----

class Clipboard : public GuiTest {
 protected:
  // Builds one form with an edit and a memo for each test. The form owns both controls, which is
  // why they are kept as plain pointers beside the unique_ptr and must not be used after the form
  // is gone.
  void SetUp() override {
    form_ = MakeForm(0, 0, 300, 200);
    edit_ = NewComponent<TEdit>(form_.get());
    edit_->SetParent(form_.get());
    memo_ = NewComponent<TMemo>(form_.get());
    memo_->SetParent(form_.get());
    memo_->SetTop(40);
    form_->Show();
  }
  // Sends a key to the given control. PressKey names no target, so the control has to take the
  // focus first, and it does so inside DispatchEvent, as an event of its own.
  void Press(TWinControl& c, TShortCut key) {
    DispatchEvent(&c, [&c] { c.SetFocus(); });
    driver_.PressKey(key);
  }
  std::unique_ptr<TForm> form_;
  TEdit* edit_ = nullptr;
  TMemo* memo_ = nullptr;
};

TEST_F(Clipboard, AnEditCopiesCutsAndPastesItsSelection) {
  // One row is a starting state, one key and the state expected after it. A caret after a copy
  // stands at the selection's end (start 1, length 2 gives 3), after a cut at its start, and after
  // a paste behind the text put in.
  struct Case {
    const char* name;
    const char* text;
    int selStart, selLength;  // -1: the caret where the code left it (the end)
    const char* clipboard;
    TShortCut key;
    bool readOnly;
    // 0 sets no limit. With 4, pasting "cdef" into "ab" has room for two characters and gives
    // "abcd"; pasting "wxyz" over the first two of "abcd" counts the replaced ones as free and
    // gives "wxcd".
    int maxLength;
    const char* textAfter;
    const char* clipboardAfter;
    int caretAfter;
  };
  const Case cases[] = {
      {"copy", "abc", 0, 3, "", scCtrl | 'C', false, 0, "abc", "abc", 3},
      {"copy a part", "abcdef", 1, 2, "", scCtrl | 'C', false, 0, "abcdef", "bc", 3},
      {"copy by Ctrl+Ins", "abc", 0, 3, "", scCtrl | VK_INSERT, false, 0, "abc", "abc", 3},
      {"nothing selected, nothing copied", "abc", -1, 0, "kept", scCtrl | 'C', false, 0, "abc", "kept", 3},
      {"cut", "abcdef", 2, 2, "", scCtrl | 'X', false, 0, "abef", "cd", 2},
      {"cut by Shift+Del", "abc", 0, 3, "", scShift | VK_DELETE, false, 0, "", "abc", 0},
      {"nothing selected, nothing cut", "abc", 1, 0, "kept", scCtrl | 'X', false, 0, "abc", "kept", 1},
      {"paste at the caret", "ab", -1, 0, "cd", scCtrl | 'V', false, 0, "abcd", "cd", 4},
      {"paste in the middle", "ab", 1, 0, "cd", scCtrl | 'V', false, 0, "acdb", "cd", 3},
      {"paste over the selection", "abcd", 1, 2, "XY", scCtrl | 'V', false, 0, "aXYd", "XY", 3},
      {"paste by Shift+Ins", "ab", -1, 0, "cd", scShift | VK_INSERT, false, 0, "abcd", "cd", 4},
      {"paste takes the first line only", "", -1, 0, "one\r\ntwo", scCtrl | 'V', false, 0, "one", "one\r\ntwo", 3},
      {"paste keeps to the length", "ab", -1, 0, "cdef", scCtrl | 'V', false, 4, "abcd", "cdef", 4},
      {"the selection makes room", "abcd", 0, 2, "wxyz", scCtrl | 'V', false, 4, "wxcd", "wxyz", 2},
      {"a read-only edit takes no paste", "ab", -1, 0, "cd", scCtrl | 'V', true, 0, "ab", "cd", 2},
      {"a read-only edit is not cut", "ab", 0, 2, "", scCtrl | 'X', true, 0, "ab", "", 2},
      {"a read-only edit is copied", "ab", 0, 2, "", scCtrl | 'C', true, 0, "ab", "ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read-only flag is set before the text. It holds back the user's cut and paste, while the
    // text can still be assigned from code, as the read-only rows need.
    edit_->SetReadOnly(c.readOnly);
    edit_->SetMaxLength(c.maxLength);
    // Emptied first so that the next assignment is a change even where the row before left the
    // same text. The row "copy by Ctrl+Ins" ends with "abc" selected, and the row after it starts
    // from "abc" with no selection and the caret at the end.
    edit_->SetText("");
    edit_->SetText(c.text);
    // Rows with -1 skip this and keep the caret where SetText put it. The start is set before the
    // length, which counts from it.
    if (c.selStart >= 0) {
      edit_->SetSelStart(c.selStart);
      edit_->SetSelLength(c.selLength);
    }
    SetClipboardText(c.clipboard);
    Press(*edit_, c.key);
    EXPECT_EQ(edit_->Text(), c.textAfter);
    EXPECT_EQ(ClipboardText(), c.clipboardAfter);
    EXPECT_EQ(edit_->CaretPos(), c.caretAfter);
  }
}

// Ctrl+A comes first so that copy and cut have a selection to work on; without it the test would
// pass for any edit. Both keys must leave the clipboard as it was, not empty it, and the cut must
// not remove the text either.
TEST_F(Clipboard, APasswordIsNeverCopied) {
  edit_->SetPasswordChar('*');
  edit_->SetText("secret");
  SetClipboardText("before");
  Press(*edit_, scCtrl | 'A');
  Press(*edit_, scCtrl | 'C');
  Press(*edit_, scCtrl | 'X');
  EXPECT_EQ(ClipboardText(), "before");
  EXPECT_EQ(edit_->Text(), "secret");
}

// The caret stands behind "first" after the Add, so the pasted text continues that line. The
// clipboard mixes "\r\n" and "\n", and both end a line: one line becomes three.
TEST_F(Clipboard, AMemoPastesLinesAtTheCaretAndCopiesWhatIsSelected) {
  memo_->Lines().Add("first");
  SetClipboardText(" line\r\nsecond\nthird");
  Press(*memo_, scCtrl | 'V');
  ASSERT_EQ(memo_->Lines().Count(), 3);
  EXPECT_EQ(memo_->Lines()[0], "first line");
  EXPECT_EQ(memo_->Lines()[1], "second");
  EXPECT_EQ(memo_->Lines()[2], "third");
  // Cleared so that the text found below can have come from the copy alone.
  SetClipboardText("");
  Press(*memo_, scCtrl | 'A');
  Press(*memo_, scCtrl | 'C');
  // Copied lines are joined with "\r\n" whatever separator they were pasted with, and no break
  // follows the last one.
  EXPECT_EQ(ClipboardText(), "first line\r\nsecond\r\nthird");
  // A line break pasted into the middle of a line splits it.
  memo_->SetSelStart(5);
  SetClipboardText("\r\n");
  Press(*memo_, scCtrl | 'V');
  // Position 5 lies just behind "first", so the break turns "first line" into "first" and " line",
  // and three lines become four.
  ASSERT_EQ(memo_->Lines().Count(), 4);
  EXPECT_EQ(memo_->Lines()[0], "first");
  EXPECT_EQ(memo_->Lines()[1], " line");
  Press(*memo_, scCtrl | 'A');
  Press(*memo_, scCtrl | 'X');
  // Cutting everything leaves no lines at all, not one empty line.
  EXPECT_EQ(memo_->Lines().Count(), 0);
}

// ----- the loop with a backend -----

// A backend that only records: Wait blocks until Wake or its time is up.
class RecordingBackend : public TDisplayBackend {
 public:
  bool Pump() override {
    ++pumps;
    return false;
  }
  void Sync() override { ++syncs; }
  // A negative time means no limit. The predicate is checked before sleeping, so a Wake that came
  // before the Wait is not lost: the call returns at once. Resetting the count folds several wakes
  // into one.
  void Wait(int timeoutMs) override {
    std::unique_lock lock(mutex_);
    lastTimeout = timeoutMs;
    ++waits;
    auto woken = [this] { return wakes_ > 0; };
    if (timeoutMs < 0) cv_.wait(lock, woken);
    else cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    wakes_ = 0;
  }
  // May be called from another thread. The count is raised under the mutex, so it cannot slip in
  // between the waiter's check and its sleep; the notify comes after the unlock, so the woken
  // thread need not wait for the lock.
  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      ++wakes_;
    }
    cv_.notify_all();
  }
  std::string ClipboardText() override { return clipboard; }
  void SetClipboardText(const std::string& t) override { clipboard = t; }

  std::atomic<int> pumps{0}, syncs{0}, waits{0};
  // Written in Wait and read by the test between turns of the loop, both on the thread that runs
  // the loop, so a plain int is enough.
  int lastTimeout = 0;
  std::string clipboard;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int wakes_ = 0;
};

// Runs the real loop on the recording backend: first the conditions for starting it, then a wait
// ended by another thread, a wait bounded by a timer, and last the clipboard while it runs and
// after it stops.
TEST(LoopOnABackend, StartsOnlyOnTheRealClockAndWaitsOnTheDisplayAndTheTimersTogether) {
  // Points into the object that the factory gives away, so it is valid until StopDisplayBackend
  // and must not be used after that.
  RecordingBackend* backend = nullptr;
  int made = 0;
  RegisterDisplayBackendFactory([&]() -> std::unique_ptr<TDisplayBackend> {
    ++made;
    auto b = std::make_unique<RecordingBackend>();
    backend = b.get();
    return b;
  });
  UseVirtualClock();
  EXPECT_EQ(StartDisplayBackend(), nullptr);  // tests on the virtual clock stay headless
  EXPECT_EQ(made, 0);
  UseRealClock();
  Application()->Initialize();
  ASSERT_NE(DisplayBackend(), nullptr);
  // Initialize has already started the backend. A second start returns the running one and does
  // not call the factory again, so the count stays at 1.
  EXPECT_EQ(StartDisplayBackend(), DisplayBackend());
  EXPECT_EQ(made, 1);

  // A message posted from another thread ends the wait.
  bool handled = false;
  // The delay gives the loop time to reach its wait, so that the post has something to wake.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The posted function runs on the loop's thread, not on the poster's, so the flag needs no
    // lock.
    PostMessageProc([&] { handled = true; });
  });
  while (!handled) Application()->HandleMessage(true);
  poster.join();
  EXPECT_GE(backend->syncs.load(), 1);
  EXPECT_GE(backend->waits.load(), 1);
  EXPECT_GE(backend->pumps.load(), 1);
  EXPECT_EQ(backend->lastTimeout, -1);  // no timer: no limit, no polling

  // A timer bounds the wait.
  {
    TTimer timer(nullptr);
    timer.SetInterval(500);
    bool fired = false;
    timer.OnTimer = [&](TObject*) { fired = true; };
    // One turn with the timer running records a time limit: above 0, as the timer is not due yet,
    // and at most its interval of 500.
    Application()->HandleMessage(true);
    EXPECT_GT(backend->lastTimeout, 0);
    EXPECT_LE(backend->lastTimeout, 500);
    while (!fired) Application()->HandleMessage(true);
  }

  // The clipboard is the display's while it runs.
  SetClipboardText("shared");
  EXPECT_EQ(backend->clipboard, "shared");
  // Destroys the backend, after which the clipboard functions fall back to a text of their own.
  // "shared" went to the backend alone, so it is not found there.
  StopDisplayBackend();
  EXPECT_EQ(DisplayBackend(), nullptr);
  EXPECT_NE(ClipboardText(), "shared");
  // The registered factory refers to this test's local variables, so it has to go before they do.
  RegisterDisplayBackendFactory({});
}

// ----- the message box form -----

using BoxForm = GuiTest;

// Each box is answered from inside its own modal loop, and the handler also collects what the form
// shows. The text is split at its line break into one control per line, hence "line one|line
// two|"; the icon is left out by its name.
TEST_F(BoxForm, ShowsTheTextAndTheButtonsOfTheFlagsAndAnswersThePick) {
  struct Case {
    UINT flags;
    const char* buttons;  // captions in UTF-8, in order
    // The number counts the buttons in the order of the form's controls, which the captions check
    // as well. A box without Cancel still needs an answer for its close box: MB_YESNO gives IDYES,
    // its default button.
    int pick;             // the button clicked, -1 for the close box, -2 for Enter
    int answer;
  };
  const Case cases[] = {
      {MB_OK, "ОК", 0, IDOK},
      {MB_OK, "ОК", -1, IDOK},
      {MB_OKCANCEL, "ОК Отмена", 1, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, "Да Нет", 1, IDNO},
      {MB_YESNO, "Да Нет", -1, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, "Да Нет Отмена", -2, IDNO},
      {MB_ABORTRETRYIGNORE, "Прервать Повторить Пропустить", 2, IDIGNORE},
      {MB_RETRYCANCEL, "Повторить Отмена", 0, IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    std::string captions, texts;
    // Has to be set before the box is shown, because ShowMessageBoxForm returns only once the form
    // has been answered.
    driver_.OnModalForm([&](TForm& form) {
      EXPECT_EQ(form.Caption(), "Title");
      std::vector<TButton*> buttons;
      for (int i = 0; i < form.ControlCount(); ++i) {
        if (auto* b = dynamic_cast<TButton*>(form.Controls(i))) {
          buttons.push_back(b);
          captions += (captions.empty() ? "" : " ") + text::AnsiToUtf8(b->Caption());
        } else if (form.Controls(i)->Name() != "Icon") {
          texts += form.Controls(i)->Caption() + "|";
        }
      }
      if (c.pick >= 0) driver_.Click(*buttons[static_cast<size_t>(c.pick)]);
      else if (c.pick == -1) driver_.ClickCloseBox(form);
      else driver_.PressKey(VK_RETURN);
    });
    win::TMessageBoxRequest box{nullptr, "line one\r\nline two", "Title", c.flags};
    EXPECT_EQ(display::ShowMessageBoxForm(box), c.answer);
    EXPECT_EQ(captions, c.buttons);
    EXPECT_EQ(texts, "line one|line two|");
  }
}

// Enter follows the MB_DEFBUTTON flag: with MB_DEFBUTTON2, Yes/No/Cancel answers No. Escape
// answers Cancel where there is such a button, and OK where that is the only one.
TEST_F(BoxForm, EnterAnswersTheDefaultButtonAndEscapeCancelOrTheOnlyOne) {
  struct Case {
    UINT flags;
    uint16_t key;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, VK_RETURN, IDOK},
      {MB_OK | MB_ICONERROR, VK_ESCAPE, IDOK},
      {MB_OKCANCEL, VK_RETURN, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, VK_ESCAPE, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, VK_RETURN, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, VK_RETURN, IDNO},
      {MB_YESNOCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_RETRYCANCEL, VK_ESCAPE, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.key == VK_RETURN ? " Enter" : " Esc"));
    int answeredBy = 0;
    driver_.OnModalForm([&](TForm& form) {
      driver_.PressKey(c.key);
      // Read straight after the key, while the form is still there. The final answer alone could
      // also come from a form closed in some other way.
      answeredBy = form.ModalResult();
    });
    win::TMessageBoxRequest box{nullptr, "text", "Title", c.flags};
    EXPECT_EQ(display::ShowMessageBoxForm(box), c.answer);
    EXPECT_EQ(answeredBy, c.answer) << "the key itself answered";
  }
}

// Checks each icon by the colour of one pixel and by the text drawn on it.
TEST_F(BoxForm, ShowsTheIconOfItsFlags) {
  struct Case {
    const char* name;
    UINT flags;
    TPoint at;  // a point of the icon away from its mark
    TColor color;
    const char* mark;  // the text drawn on it
  };
  // A TColor keeps red in its lowest byte and blue in its third, so 0x002020D0 is a red and
  // 0x00D07020 a blue.
  const TColor red = 0x002020D0, blue = 0x00D07020, yellow = 0x0000D8F8;
  const Case cases[] = {
      {"error", MB_ICONERROR, {6, 16}, red, nullptr},
      {"stop is the error's", MB_ICONSTOP | MB_YESNO, {6, 16}, red, nullptr},
      {"question", MB_ICONQUESTION | MB_YESNO, {5, 16}, blue, "?"},
      {"information", MB_ICONINFORMATION, {5, 16}, blue, "i"},
      {"warning", MB_ICONWARNING | MB_OKCANCEL, {8, 27}, yellow, "!"},
      {"none", MB_OK, {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.OnModalForm([&](TForm& form) {
      auto* icon = dynamic_cast<TControl*>(form.FindComponent("Icon"));
      // Colour 0 marks the row without an icon, so black could not serve as an icon's colour in
      // this table.
      if (!c.color) {
        EXPECT_EQ(icon, nullptr);
        return;
      }
      // This ends the handler only, not the test: the box still returns and the loop goes on with
      // the next row.
      ASSERT_NE(icon, nullptr);
      gdi::TTextLog log;
      // The log is a local variable behind a global pointer, so the pointer is taken back right
      // after the repaint. The repaint in between is what draws the texts again and fills the log.
      gdi::SetGlobalTextLog(&log);
      form.Repaint();
      gdi::SetGlobalTextLog(nullptr);
      TPoint p = icon->ClientToScreen(c.at);
      // The surface is addressed from the window's outer corner, so the screen point is made
      // relative to the form's Left and Top. The mask drops the top byte, which is no part of the
      // colour.
      EXPECT_EQ(form.Surface().Pixel(p.X - form.Left(), p.Y - form.Top()) & 0xFFFFFF, c.color);
      bool marked = false;
      // The test for a null mark comes first, since a string must not be compared with a null
      // pointer. Rows without a mark thus leave the flag false, as expected below.
      for (const auto& r : log) marked = marked || (c.mark && r.Text == c.mark);
      EXPECT_EQ(marked, c.mark != nullptr);
      // The text stands right of the icon.
      for (int i = 0; i < form.ControlCount(); ++i) {
        if (auto* label = dynamic_cast<TLabel*>(form.Controls(i))) {
          EXPECT_GE(label->Left(), icon->Left() + icon->Width());
        }
      }
    });
    win::TMessageBoxRequest box{nullptr, "text", "Title", c.flags};
    display::ShowMessageBoxForm(box);
  }
}

// The presenter would answer No to "q", so a Yes while the queue exists shows that the queue is
// asked first. Its scope ends before the presenter is removed.
TEST(MessageBoxPresenter, AnswersBoxesNoResponderQueueTakes) {
  win::SetMessageBoxPresenter([](const win::TMessageBoxRequest& box) { return box.Text == "q" ? IDNO : IDOK; });
  EXPECT_EQ(win::MessageBox(nullptr, "q", "c", MB_YESNO), IDNO);
  {
    win::TMessageBoxResponders queue({});
    queue.Answer(IDYES);
    EXPECT_EQ(win::MessageBox(nullptr, "q", "c", MB_YESNO), IDYES);
  }
  win::SetMessageBoxPresenter({});
  EXPECT_EQ(win::MessageBox(nullptr, "q", "c", MB_YESNO), IDYES);  // the default button again
}

// ----- key and cursor tables -----

TEST(KeyMap, KeysGetTheVirtualKeyCodesOfTheClassLibrary) {
  // The key's place decides, and its symbol is used when the scancode is unknown, as in the row
  // for SDLK_x. Left and right modifiers share one code, and so do both Enter keys; a key unknown
  // both ways gives 0.
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    uint16_t vk;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 'A'},
      {SDL_SCANCODE_Q, 0x439, 'Q'},  // a Cyrillic layout: by the key's place
      {SDL_SCANCODE_0, SDLK_0, '0'},
      {SDL_SCANCODE_9, SDLK_9, '9'},
      {SDL_SCANCODE_F1, SDLK_F1, VK_F1},
      {SDL_SCANCODE_F12, SDLK_F12, VK_F1 + 11},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, VK_RETURN},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, VK_ESCAPE},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, VK_DELETE},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, VK_LEFT},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, VK_SHIFT},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, VK_CONTROL},
      {SDL_SCANCODE_RALT, SDLK_RALT, VK_MENU},
      {SDL_SCANCODE_KP_3, SDLK_KP_3, 0x63},
      {SDL_SCANCODE_COMMA, SDLK_COMMA, 0xBC},
      {SDL_SCANCODE_UNKNOWN, SDLK_x, 'X'},
      {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(display::VirtualKey(c.scancode, c.sym), c.vk) << c.scancode;
}

// '\0' means that the key has no character of its own. Ctrl with a letter gives the letter's place
// in the alphabet, so Ctrl+C is 3; Alt held as well takes that away.
TEST(KeyMap, KeysWithoutTextGiveTheirCharacters) {
  EXPECT_EQ(display::ControlCharacter(VK_RETURN, {}), '\r');
  EXPECT_EQ(display::ControlCharacter(VK_BACK, {ssShift}), '\b');
  EXPECT_EQ(display::ControlCharacter(VK_ESCAPE, {}), '\x1B');
  EXPECT_EQ(display::ControlCharacter('C', {ssCtrl}), '\x03');
  EXPECT_EQ(display::ControlCharacter('C', {ssCtrl, ssAlt}), '\0');
  EXPECT_EQ(display::ControlCharacter('C', {}), '\0');  // text comes from the text input
  EXPECT_EQ(display::ControlCharacter(VK_F1, {}), '\0');
}

// Several cursors may share a shape, as crSizeWE and crHSplit do. A cursor set by the program is
// matched by its resource name: an unknown name falls back to the arrow, and "idc_cross" is found
// though it is written in small letters.
TEST(KeyMap, CursorsShowAsTheSystemShapesOfTheirNames) {
  EXPECT_EQ(display::SystemCursor(crDefault), SDL_SYSTEM_CURSOR_ARROW);
  EXPECT_EQ(display::SystemCursor(crIBeam), SDL_SYSTEM_CURSOR_IBEAM);
  EXPECT_EQ(display::SystemCursor(crHourGlass), SDL_SYSTEM_CURSOR_WAIT);
  EXPECT_EQ(display::SystemCursor(crHandPoint), SDL_SYSTEM_CURSOR_HAND);
  EXPECT_EQ(display::SystemCursor(crSizeWE), SDL_SYSTEM_CURSOR_SIZEWE);
  EXPECT_EQ(display::SystemCursor(crHSplit), SDL_SYSTEM_CURSOR_SIZEWE);
  EXPECT_EQ(display::SystemCursor(crNo), SDL_SYSTEM_CURSOR_NO);
  Screen()->SetCursors(5, LoadCursor(nullptr, "MY_OWN"));
  EXPECT_EQ(display::SystemCursor(5), SDL_SYSTEM_CURSOR_ARROW);
  Screen()->SetCursors(6, LoadCursor(nullptr, "idc_cross"));
  EXPECT_EQ(display::SystemCursor(6), SDL_SYSTEM_CURSOR_CROSSHAIR);
}
}  // namespace
}  // namespace guitest
