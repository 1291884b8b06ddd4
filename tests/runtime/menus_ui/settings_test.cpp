/*
 * Checks the settings dialog that picks the default script file, and the functions that keep its
 * path in the registry. The path travels from the registry into Label2, is replaced there when
 * SpeedButton1's open dialog is confirmed, and goes from Label2 back to the registry. Both dialogs
 * block while shown, so a test hands driver_ its callback or answer before the call or click that
 * opens them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Registry.h"
#include "runtime/settings/USettings.h"
#include "tests/runtime/menus_ui/MenusUi.h"
#include "tests/support/Support.h"

namespace menusui {
namespace {
class Settings : public MenusUiTest {
 protected:
  // dir_ is declared further down but is already built when this body runs. Each test gets its own
  // directory and so starts with no stored path.
  Settings() { ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1); }
  ~Settings() override { ::unsetenv("NUVO_REGISTRY"); }

  // What the stand-alone program does with the dialog: the registry's path
  // in, the dialog shown modally, the label's text back out whatever the result.
  void EditDefaultScript(const std::function<void(TSettings&)>& user) {
    auto dialog = std::make_unique<TSettings>(nullptr);
    dialog->Label2->SetCaption(ReadDefaultScriptPath());
    // ShowModal returns only once the form is closed, so the user's actions run from this
    // callback, and Close ends the wait.
    driver_.OnModalForm([&](vcl::TForm&) {
      user(*dialog);
      dialog->Close();
    });
    dialog->ShowModal();
    EXPECT_TRUE(WriteDefaultScriptPath(dialog->Label2->Caption()));
  }

  testsupport::TempDir dir_;
};

TEST_F(Settings, TheDialogAsItsResourceDescribesIt) {
  TSettings dialog(nullptr);
  EXPECT_EQ(dialog.Name(), "Settings");
  EXPECT_EQ(dialog.Caption(), "Settings");
  EXPECT_EQ(dialog.BorderStyle(), vcl::bsDialog);
  EXPECT_EQ(dialog.ClientRect(), (vcl::TRect{0, 0, 314, 111}));
  EXPECT_EQ((vcl::TPoint{dialog.Left(), dialog.Top()}), (vcl::TPoint{212, 150}));
  EXPECT_EQ(dialog.Font().Name(), "MS Sans Serif");
  // A negative height gives the character height in pixels, without the internal leading.
  EXPECT_EQ(dialog.Font().Height(), -11);

  EXPECT_EQ(dialog.Label1->BoundsRect(), (vcl::TRect{0, 0, 314, 25}));
  EXPECT_EQ(dialog.Label1->Align(), vcl::alTop);
  EXPECT_EQ(dialog.Label1->Alignment(), vcl::taCenter);
  EXPECT_FALSE(dialog.Label1->AutoSize());
  EXPECT_EQ(dialog.Label1->Font().Height(), -13);
  EXPECT_TRUE(dialog.Label1->Font().Style().Contains(vcl::fsBold));
  EXPECT_EQ(dialog.Label1->Caption(), text::Utf8ToAnsi("Файл скрипта по умолчанию:"));

  // Both labels are aligned to the top and stack: Label2 starts at 25, where Label1 ends, and is
  // 13 high.
  EXPECT_EQ(dialog.Label2->BoundsRect(), (vcl::TRect{0, 25, 314, 38}));
  EXPECT_EQ(dialog.Label2->Align(), vcl::alTop);
  EXPECT_EQ(dialog.Label2->Caption(), "");

  EXPECT_EQ(dialog.SpeedButton1->BoundsRect(), (vcl::TRect{112, 80, 201, 102}));
  EXPECT_EQ(dialog.SpeedButton1->Caption(), text::Utf8ToAnsi("Выбрать файл"));
  EXPECT_EQ(dialog.OpenDialog1->Filter(), text::Utf8ToAnsi("Файлы скриптов (*.zss)|*.zss"));

  // Component names must be unique within an owner, so the second dialog gets a suffix.
  vcl::TComponent owner(nullptr);
  auto* first = vcl::NewComponent<TSettings>(&owner);
  auto* second = vcl::NewComponent<TSettings>(&owner);
  EXPECT_EQ(first->Name(), "Settings");
  EXPECT_EQ(second->Name(), "Settings_1") << "one owner, two dialogs";
}

TEST_F(Settings, TheFileButtonShowsTheChosenPathAtOnceAndCancelKeepsIt) {
  TSettings dialog(nullptr);
  dialog.Label2->SetCaption("C:\\Scripts\\old.zss");
  struct Case {
    bool choose;
    // The passes share one dialog and their order matters: the first cancel keeps the old path,
    // the second pass replaces it, and the last cancel must keep the new path, not go back to the
    // first.
    const char* expected;
  } cases[] = {{false, "C:\\Scripts\\old.zss"}, {true, "D:\\Work\\new.zss"}, {false, "D:\\Work\\new.zss"}};
  for (const Case& c : cases) {
    AnsiString filter;
    // The returned value is the user's answer: true confirms the file name set here, false
    // cancels.
    driver_.OnDialog([&](vcl::TCommonDialog& d) {
      auto& open = dynamic_cast<vcl::TOpenDialog&>(d);
      filter = open.Filter();
      if (c.choose) open.SetFileName("D:\\Work\\new.zss");
      return c.choose;
    });
    driver_.OnModalForm([&](vcl::TForm&) {
      driver_.Click(*dialog.SpeedButton1);
      EXPECT_EQ(dialog.Label2->Caption(), c.expected) << "while the dialog shows";
      dialog.Close();
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.Label2->Caption(), c.expected);
    // filter starts empty in each pass, so this also shows that the click really opened the file
    // dialog.
    EXPECT_EQ(filter, dialog.OpenDialog1->Filter());
  }
}

TEST_F(Settings, ACommandFileClicksTheButtonByName) {
  auto dialog = std::make_unique<TSettings>(nullptr);
  // Shown without blocking, so the command can run from the test itself; it finds the button
  // through the form's name, Settings.
  dialog->Show();
  driver_.AnswerOpenDialog("E:\\picked.zss");
  std::istringstream commands("click Settings.SpeedButton1\n");
  std::string error;
  EXPECT_TRUE(driver_.RunCommands(commands, &error)) << error;
  EXPECT_EQ(dialog->Label2->Caption(), "E:\\picked.zss");
}

TEST_F(Settings, TheChosenPathReachesTheRegistryValue) {
  EXPECT_EQ(ReadDefaultScriptPath(), "") << "no value yet";
  win::TRegistry probe(win::HKEY_CURRENT_USER);
  EXPECT_TRUE(probe.KeyExists(kDefaultScriptKey)) << "opened with creation";

  // Cyrillic letters check that the ANSI text survives the way into the registry and back.
  const AnsiString russian = text::Utf8ToAnsi("C:\\Скрипты\\главный.zss");
  ASSERT_TRUE(WriteDefaultScriptPath(russian));
  struct Case {
    bool choose;
    // Cancelling still writes the label's text, so the first pass must leave the Russian path as
    // it was. The second replaces it.
    AnsiString expected;
  } cases[] = {{false, russian}, {true, "D:\\next.zss"}};
  for (const Case& c : cases) {
    if (c.choose)
      driver_.AnswerOpenDialog("D:\\next.zss");
    else
      driver_.CancelDialog();
    EditDefaultScript([&](TSettings& dialog) {
      // Nothing has been written yet at this point, so the label must equal what the registry
      // holds.
      EXPECT_EQ(dialog.Label2->Caption(), ReadDefaultScriptPath());
      driver_.Click(*dialog.SpeedButton1);
    });
    // Reads the value directly instead of through ReadDefaultScriptPath, so an error shared by the
    // reading and writing functions would not stay hidden.
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kDefaultScriptKey));
    EXPECT_EQ(reg.ReadString(""), c.expected);
    EXPECT_EQ(reg.GetValueNames().size(), 1u) << "only the default value";
  }
}

TEST_F(Settings, AValueThatIsNoTextReadsAsEmpty) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kDefaultScriptKey, true));
  // Stores a number where text is expected. Reading must give an empty path, and the next write
  // must replace the number with text.
  reg.WriteInteger("", 7);
  EXPECT_EQ(ReadDefaultScriptPath(), "");
  EXPECT_TRUE(WriteDefaultScriptPath("C:\\a.zss"));
  EXPECT_EQ(ReadDefaultScriptPath(), "C:\\a.zss");
}
}  // namespace
}  // namespace menusui
