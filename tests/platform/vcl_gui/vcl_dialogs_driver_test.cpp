#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageCodecs.h"
#include "tests/platform/vcl_gui/GuiFixture.h"
#include "tests/support/Support.h"

namespace guitest {
namespace {
using DialogsTest = GuiTest;

TEST_F(DialogsTest, ExecuteIsAnsweredByTheResponders) {
  TComponent owner(nullptr);
  auto* open = NewComponent<TOpenDialog>(&owner);
  open->SetFilter("\xD4\xE0\xE9\xEB\xFB (*.zss)|*.zss");
  open->SetFileName("old.zss");
  driver_.AnswerOpenDialog("C:\\Scripts\\new.zss");
  EXPECT_TRUE(open->Execute());
  EXPECT_EQ(open->FileName(), "C:\\Scripts\\new.zss");
  ASSERT_EQ(open->Files().size(), 1u);

  // The cancelled run follows an accepted one, so the name to be kept is the one the first run
  // stored, not the initial "old.zss".
  driver_.CancelDialog();
  EXPECT_FALSE(open->Execute());
  EXPECT_EQ(open->FileName(), "C:\\Scripts\\new.zss") << "cancelling changes nothing";

  auto* colour = NewComponent<TColorDialog>(&owner);
  // The handler plays the user: it edits the dialog, and its return value becomes the result of
  // Execute. The static_cast is unchecked and holds only because the colour dialog is the next one
  // executed.
  driver_.OnDialog([](TCommonDialog& d) {
    static_cast<TColorDialog&>(d).SetColor(clTeal);
    return true;
  });
  EXPECT_TRUE(colour->Execute());
  EXPECT_EQ(colour->Color(), clTeal);

  auto* picture = NewComponent<TOpenPictureDialog>(&owner);
  EXPECT_EQ(picture->Kind(), "OpenPicture");
  EXPECT_FALSE(picture->Filter().empty());
}

// Plain TEST instead of TEST_F: without the fixture no driver_ exists to answer, and Execute has
// to return false.
TEST(DialogsAlone, WithNobodyToAnswerExecuteIsFalse) {
  TComponent owner(nullptr);
  auto* save = NewComponent<TSaveDialog>(&owner);
  EXPECT_FALSE(save->Execute());
}

TEST_F(DialogsTest, AnUnexpectedDialogIsAFailure) {
  std::vector<std::string> failures;
  TComponent owner(nullptr);
  {
    // This driver reports into the vector instead of failing the test, so the complaints
    // themselves can be compared. It lives in a block of its own and is gone before the vector is
    // checked.
    testsupport::gui::GuiDriver local([&](const std::string& m) { failures.push_back(m); });
    EXPECT_FALSE(NewComponent<TSaveDialog>(&owner)->Execute());
    Application()->MessageBox("Hello", "Note", MB_OK);
  }
  // The report puts the title before the text, the reverse of the argument order of MessageBox.
  EXPECT_EQ(failures, (std::vector<std::string>{"unexpected dialog: Save", "unexpected message box: Note: Hello"}));
}

TEST_F(DialogsTest, MessageBoxesAreAnsweredInOrder) {
  driver_.AnswerMessageBox(IDNO);
  // The order matters to the result: were this handler asked first, it would answer IDNO to
  // "First?" and leave the queued IDNO for "Second?", where IDYES is expected.
  driver_.OnMessageBox([](const win::TMessageBoxRequest& box) { return box.Text == "Second?" ? IDYES : IDNO; });
  EXPECT_EQ(Application()->MessageBox("First?", "Q", MB_YESNO), IDNO);
  EXPECT_EQ(Application()->MessageBox("Second?", "Q", MB_YESNO), IDYES);
  EXPECT_EQ(driver_.MessageBoxes().size(), 2u);
}

// A form with named controls for the command files.
class DriverTest : public GuiTest {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetName("Main");
    form_->SetBorderStyle(bsNone);
    form_->SetBounds(0, 0, 200, 100);
    form_->SetColor(clWhite);
    form_->Show();
    panel_ = NewComponent<TBox>(form_.get(), form_.get(), TRect{0, 0, 100, 100});
    panel_->SetName("Panel1");
    panel_->SetColor(clRed);
    // The form owns the button but the panel is its parent. That is why both Main.Button1 and
    // Main.Panel1.Button1 lead to it.
    button_ = NewComponent<TBox>(form_.get(), panel_, TRect{10, 10, 50, 30});
    button_->SetName("Button1");
    button_->OnClick = [this](TObject*) { log_ += "click "; };
    button_->OnDblClick = [this](TObject*) { log_ += "dbl "; };
    button_->OnKeyPress = [this](TObject*, char& k) { log_ += k; };
    menu_ = NewComponent<TMainMenu>(form_.get());
    auto* file = NewComponent<TMenuItem>(form_.get());
    file->SetCaption("&File");
    auto* exit = NewComponent<TMenuItem>(form_.get());
    exit->SetCaption("E&xit");
    exit->OnClick = [this](TObject*) { log_ += "exit "; };
    menu_->Items()->Add(file);
    file->Add(exit);
    form_->SetMenu(menu_);
  }

  // The window goes before the loop runs again: its handlers may know the test's locals.
  void TearDown() override {
    form_.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TForm> form_;
  TBox* panel_ = nullptr;
  TBox* button_ = nullptr;
  TMainMenu* menu_ = nullptr;
  // Shared record of the handlers above. Clicks and menu picks add a word and a blank, key presses
  // add the bare character.
  std::string log_;
};

TEST_F(DriverTest, ControlsAreFoundByPath) {
  EXPECT_EQ(testsupport::gui::GuiDriver::FindControlByPath("Main"), form_.get());
  EXPECT_EQ(testsupport::gui::GuiDriver::FindControlByPath("main.Button1"), button_) << "owned components";
  EXPECT_EQ(testsupport::gui::GuiDriver::FindControlByPath("Main.Panel1.Button1"), button_);
  EXPECT_EQ(testsupport::gui::GuiDriver::FindControlByPath("Main.Nothing"), nullptr);
  EXPECT_EQ(testsupport::gui::GuiDriver::FindControlByPath("Other"), nullptr);
}

// Windows and controls without names of their own are found by caption (or
// a button's hint), anywhere below the form; quoted captions may hold blanks.
TEST_F(DriverTest, ControlsAreFoundByCaption) {
  using testsupport::gui::GuiDriver;
  // Captions and hints are stored in the ANSI code page, while the paths below are passed without
  // conversion, so the lookup has to match across the two encodings.
  form_->SetCaption(text::Utf8ToAnsi("Главное окно"));
  auto* hinted = NewComponent<TBox>(form_.get(), panel_, TRect{60, 10, 90, 30});
  hinted->SetHint(text::Utf8ToAnsi("Открыть схему"));
  button_->SetCaption("Go on");
  EXPECT_EQ(GuiDriver::FindControlByPath("\"Главное окно\""), form_.get());
  EXPECT_EQ(GuiDriver::FindControlByPath("\"главное окно\".Button1"), button_) << "any case";
  EXPECT_EQ(GuiDriver::FindControlByPath("Main.\"Go on\""), button_) << "below the panel";
  EXPECT_EQ(GuiDriver::FindControlByPath("Main.Panel1.\"Открыть схему\""), hinted) << "by hint";
  EXPECT_EQ(GuiDriver::FindControlByPath("Main.\"Go\""), nullptr) << "whole captions only";
  EXPECT_EQ(GuiDriver::FindControlByPath("\"Main\""), nullptr) << "a quoted segment is no name";
  // The blanks inside the quotes must not split the path into arguments; the 2 2 after it are the
  // click position, which may be left out.
  std::istringstream script("click \"Главное окно\".\"Go on\" 2 2\nclick Main.\"Go on\"\n");
  std::string error;
  EXPECT_TRUE(driver_.RunCommands(script, &error)) << error;
  EXPECT_EQ(log_, "click click ");
}

TEST_F(DriverTest, CommandFilesDriveTheWindows) {
  testsupport::TempDir dir;
  std::string png = dir.File("main.png");
  TForm tool(nullptr);
  tool.SetName("Tool");
  tool.SetBorderStyle(bsSingle);
  // Placed at x = 500, clear of the main form, which is 200 wide.
  tool.SetBounds(500, 0, 150, 100);
  tool.Show();
  // The typed line ends in \r\n on purpose: a carriage return taken as a key would show up in the
  // log between "ab" and "exit". The menu path leaves out the & of the captions.
  std::istringstream script(
      "# a comment\n"
      "click Main.Button1\n"
      "dblclick Main.Button1 2 2\n"
      "type ab\r\n"
      "menu Main File|Exit\n"
      "wait 10\n"
      "save Main " + png + "\n"
      "closebox Tool\n");
  std::string error;
  EXPECT_TRUE(driver_.RunCommands(script, &error)) << error;
  // A double click raises OnClick before OnDblClick, so the second "click" belongs to the dblclick
  // command.
  EXPECT_EQ(log_, "click click dbl abexit ");
  EXPECT_FALSE(tool.Visible()) << "closed through its close box";

  vcl::TFileStream in(png, vcl::fmOpenRead);
  vcl::TBitmap saved;
  vcl::LoadPng(in, saved);
  EXPECT_EQ(saved.Width(), 200);
  // The saved picture includes the menu bar, which pushes the client area down. Client point (5,
  // 5) lies on the red panel, above and left of the button that starts at (10, 10).
  EXPECT_EQ(saved.Pixel(5, 5 + TForm::kMenuBarHeight), clRed);
}

TEST_F(DriverTest, AFailingCommandNamesItsLine) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"click Main.Button1\nclick Main.Missing\n", "line 2: no control Main.Missing"},
      {"menu Main File|Open\n", "line 1: cannot pick File|Open"},
      {"\n\nfly away\n", "line 3: unknown command fly"},
      {"key Hyper+Q\n", "line 1: no key Hyper+Q"},
      {"popup Anything\n", "line 1: cannot pick Anything in the open popup"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.script);
    std::string error;
    EXPECT_FALSE(driver_.RunCommands(in, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Answers queued by a command file outlive RunCommands and serve dialogs opened later by ordinary
// code. The error argument may be omitted.
TEST_F(DriverTest, CommandFilesQueueAnswers) {
  std::istringstream in("answer-box yes\nanswer-dialog C:\\a.zss\n");
  ASSERT_TRUE(driver_.RunCommands(in));
  EXPECT_EQ(Application()->MessageBox("Sure?", "Q", MB_YESNO), IDYES);
  TComponent owner(nullptr);
  auto* open = NewComponent<TOpenDialog>(&owner);
  EXPECT_TRUE(open->Execute());
  EXPECT_EQ(open->FileName(), "C:\\a.zss");
}

TEST_F(DriverTest, TimersRunAsTheClockAdvances) {
  TTimer timer(nullptr);
  timer.SetInterval(100);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  driver_.Advance(350);
  // With an interval of 100, advancing by 350 passes 100, 200 and 300; the remaining 50 is too
  // short for a fourth tick.
  EXPECT_EQ(ticks, 3);
}
}  // namespace
}  // namespace guitest
