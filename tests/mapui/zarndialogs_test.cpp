/*
 * Exercises TZarnDialogs against a module file that TModuleFolder installs, swaps or removes. The
 * dialog calls are modal, so a test hands driver_.OnModalForm a handler before making the call;
 * the handler inspects the form, fills it in and clicks a button, and the call then returns that
 * button's number. The buffers given to InputBox and FreeDialog carry values both ways. A module
 * or export that cannot be found shows up as -1, an empty string or a version text that says so,
 * with no message box.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapui/Tzarndialogs.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/mapui/DialogsModule.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace vcl;
using mapuitest::A;
using mapuitest::ControlsOf;
using mapuitest::TModuleFolder;

// Finds a library that loads but lacks the module's exports, by asking the loader which file
// provides cos. The path is resolved through symbolic links. An empty result means none was found,
// and the callers then skip their test.
std::string OtherLibrary() {
  void* sym = ::dlsym(RTLD_DEFAULT, "cos");
  Dl_info info{};
  if (!sym || !::dladdr(sym, &info) || !info.dli_fname) return {};
  return std::filesystem::canonical(info.dli_fname).string();
}

class ZarnDialogsTest : public guitest::GuiTest {
 protected:
  // Declared before owner_, so it is destroyed after it and the folder outlives the component.
  TModuleFolder modules_;
  TComponent owner_{nullptr};
  TZarnDialogs* dialogs_ = NewComponent<TZarnDialogs>(&owner_);
};

TEST_F(ZarnDialogsTest, DefaultsAndAVersionThatCannotBeWritten) {
  EXPECT_EQ(dialogs_->Button1(), "Ok");
  EXPECT_EQ(dialogs_->Button2(), "Cancel");
  EXPECT_EQ(dialogs_->FonColor(), clBtnFace);
  EXPECT_EQ(dialogs_->TextColor(), clBlack);
  modules_.InstallBuilt();
  AnsiString version = dialogs_->DllVersion();
  EXPECT_NE(version.find("zarndialogs"), std::string::npos) << version;
  // The assignment is accepted without effect: the getter still gives the module's own text.
  dialogs_->SetDllVersion("anything");
  EXPECT_EQ(dialogs_->DllVersion(), version);
}

TEST_F(ZarnDialogsTest, AMissingModuleOrExportShowsNothingAndFails) {
  std::string other = OtherLibrary();
  if (other.empty()) GTEST_SKIP() << "no second library to stand in";
  // The pass without a module has to come first, because nothing removes the installed library
  // between passes.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "a module without the exports" : "no module");
    if (present) modules_.Install(other);
    EXPECT_EQ(dialogs_->DllVersion(),
              present ? "Function zarndialogsdllinfo not found" : "Library zarndialogs.dll inaccessible");
    EXPECT_EQ(dialogs_->MsgBox("c", "t", "ICONWARNING"), -1);
    EXPECT_EQ(dialogs_->MsgBox("c", "t", "a", "b", clRed, clWhite, ""), -1);
    // Starts with text so that a failed call can be seen to leave the caller's buffer alone.
    char buffer[256] = "kept";
    EXPECT_EQ(dialogs_->InputBox("c", "t", "", buffer), -1);
    EXPECT_STREQ(buffer, "kept");
    char data[512] = {};
    EXPECT_EQ(dialogs_->FreeDialog("c", "{}", data, 300, 120), -1);
    dialogs_->SaveSettingToReg("s", "n", "v");
    EXPECT_EQ(dialogs_->LoadSettingFromReg("s", "n"), "");
  }
  EXPECT_TRUE(driver_.MessageBoxes().empty());
}

TEST_F(ZarnDialogsTest, EveryExportIsCalledAndTheModuleFreedAfterEachCall) {
  modules_.InstallBuilt();
  // The short box takes the component's captions and colours.
  dialogs_->SetButton1("");
  dialogs_->SetTextColor(clRed);
  dialogs_->SetFonColor(clYellow);
  driver_.OnModalForm([&](TForm& form) {
    // The module is mapped while its form is open and gone once the call has returned, as the
    // check after MsgBox shows.
    EXPECT_TRUE(TModuleFolder::Mapped());
    EXPECT_EQ(form.Caption(), A("Удаление"));
    auto buttons = ControlsOf<TButton>(form);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->Caption(), "") << "an empty caption, not a missing one";
    EXPECT_EQ(buttons[1]->Caption(), "Cancel");
    EXPECT_EQ(form.Color(), clYellow);
    auto labels = ControlsOf<TLabel>(form);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->Caption(), A("Текст"));
    EXPECT_EQ(labels[0]->Font().Color(), clRed);
    driver_.Click(*buttons[0]);
  });
  EXPECT_EQ(dialogs_->MsgBox(A("Удаление"), A("Текст"), "ICONWARNING"), 1);
  EXPECT_FALSE(TModuleFolder::Mapped());

  driver_.OnModalForm([&](TForm& form) { driver_.Click(*ControlsOf<TButton>(form)[1]); });
  EXPECT_EQ(dialogs_->MsgBox("c", "t", A("Удалить"), A("Не удалять"), 0xFF, clBtnFace, "ICONWARNING"), 2);
  driver_.OnModalForm([&](TForm& form) { form.Close(); });
  EXPECT_EQ(dialogs_->MsgBox("c", "t", "ICONQUESTION"), 2) << "the close box answers as the second button";

  char input[256] = "old";
  driver_.OnModalForm([&](TForm& form) {
    auto edits = ControlsOf<TEdit>(form);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0]->Text(), "old");
    edits[0]->SetText(A("новый"));
    driver_.Click(*ControlsOf<TButton>(form)[0]);
  });
  EXPECT_EQ(dialogs_->InputBox("c", "t", "", input), 1);
  EXPECT_EQ(AnsiString(input), A("новый"));

  // A buffer without a terminator reaches the module ended; the answer is capped.
  std::vector<char> big(300, 'x');
  // 300 bytes without a NUL are shown as 255 characters, which leaves one of the buffer's 256
  // bytes for the terminator.
  driver_.OnModalForm([&](TForm& form) {
    auto* edit = ControlsOf<TEdit>(form)[0];
    EXPECT_EQ(edit->Text().size(), 255u);
    edit->SetText(std::string(400, 'y'));
    driver_.Click(*ControlsOf<TButton>(form)[0]);
  });
  big[299] = 'z';
  EXPECT_EQ(dialogs_->InputBox("c", "t", "", big.data()), 1);
  // The 400 typed characters are cut to 255 with the NUL at index 255, so index 256 is the first
  // byte that must keep its 'x'.
  EXPECT_EQ(std::strlen(big.data()), 255u);
  EXPECT_EQ(big[256], 'x') << "nothing written past the buffer the module was given";

  // The block is addressed by the byte offsets named in the layout: a 4-byte list index at 0 and
  // the text at 4. Setting only the first byte of the zeroed block gives index 1 on a
  // little-endian machine.
  char data[512] = {};
  data[0] = 1;  // preselected list index
  std::strcpy(data + 4, "name");
  driver_.OnModalForm([&](TForm& form) {
    EXPECT_EQ(form.Caption(), A("Добавление нового параметра"));
    EXPECT_EQ(form.Width(), 300);
    EXPECT_EQ(form.Height(), 120);
    auto combos = ControlsOf<TComboBox>(form);
    auto edits = ControlsOf<TEdit>(form);
    ASSERT_EQ(combos.size(), 1u);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(combos[0]->ItemIndex(), 1);
    EXPECT_EQ(combos[0]->Items().Count(), 5);
    EXPECT_EQ(edits[0]->Text(), "name");
    combos[0]->SelectByUser(3);
    edits[0]->SetText(A("Цвет рамки"));
    driver_.Click(*ControlsOf<TButton>(form)[0]);
  });
  // In COMBOBOX and EDIT the first number is the field's offset in data; in OKBUTTON it is the
  // result the call returns, here 1. The five names that end COMBOBOX become its items, so picking
  // index 3 stores 3.
  int result = dialogs_->FreeDialog(
      A("Добавление нового параметра"),
      A("{OKBUTTON(1,115,60,70,20,0,Ok) LABEL(10,10,0,0,0,Тип параметра: ) "
        "COMBOBOX(0,100,10,170,0,0,0,Целое число,Десятичное число,Строка,Цвет,Картинка)LABEL(10,30,0,0,0,Имя "
        "параметра: ) EDIT(4,100,30,170,0,0,0) }"),
      data, 300, 120);
  EXPECT_EQ(result, 1);
  int32_t index = 0;
  std::memcpy(&index, data, 4);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(AnsiString(data + 4), A("Цвет рамки"));

  dialogs_->SaveSettingToReg("Window", "Left", "120");
  EXPECT_EQ(dialogs_->LoadSettingFromReg("Window", "Left"), "120");
  // An absent name reads as an empty string, the same answer as when the module cannot be used.
  EXPECT_EQ(dialogs_->LoadSettingFromReg("Window", "Missing"), "");
  EXPECT_FALSE(TModuleFolder::Mapped());
}

// Guards against keeping a module or a lookup result from one call to the next: each swap of the
// file must show in the very next DllVersion.
TEST_F(ZarnDialogsTest, AModuleReplacedBetweenCallsIsPickedUp) {
  std::string other = OtherLibrary();
  if (other.empty()) GTEST_SKIP() << "no second library to stand in";
  modules_.InstallBuilt();
  EXPECT_NE(dialogs_->DllVersion().find("zarndialogs"), std::string::npos);
  modules_.Install(other);
  EXPECT_EQ(dialogs_->DllVersion(), "Function zarndialogsdllinfo not found");
  modules_.Remove();
  EXPECT_EQ(dialogs_->DllVersion(), "Library zarndialogs.dll inaccessible");
  modules_.InstallBuilt();
  EXPECT_NE(dialogs_->DllVersion().find("zarndialogs"), std::string::npos);
}

TEST_F(ZarnDialogsTest, AMalformedLayoutShowsNothing) {
  modules_.InstallBuilt();
  char data[512] = "untouched";
  // This LABEL has three arguments where the working layout above gives six. The call fails before
  // a form opens, so no modal handler is set and the buffer keeps its text.
  EXPECT_EQ(dialogs_->FreeDialog("c", "{LABEL(1,2,3)}", data, 300, 120), -1);
  EXPECT_STREQ(data, "untouched");
}

// Offsets 0, 8, 16 and 20 split the block into two 8-byte texts, a 4-byte index and a last text. A
// field may use only the bytes up to the next offset, both when the form is filled and when the
// answers are stored.
TEST_F(ZarnDialogsTest, EachFieldIsWrittenNoFurtherThanTheNextOne) {
  modules_.InstallBuilt();
  // Filled with 'x' so that the first field has no terminator and a write past the last field
  // would show.
  std::vector<char> data(600, 'x');
  data[8] = 'y', data[9] = '\0';
  int32_t index = 7;  // names no item: no pick, left as it was
  std::memcpy(data.data() + 16, &index, 4);
  driver_.OnModalForm([&](TForm& form) {
    auto edits = ControlsOf<TEdit>(form);
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0]->Text(), "xxxxxxx") << "a field without its NUL is read to its end only";
    EXPECT_EQ(edits[1]->Text(), "y");
    EXPECT_EQ(ControlsOf<TComboBox>(form)[0]->ItemIndex(), -1);
    for (auto* e : edits) e->SetText(std::string(400, 'q'));
    driver_.Click(*ControlsOf<TButton>(form)[0]);
  });
  ASSERT_EQ(dialogs_->FreeDialog("c",
                                 "{OKBUTTON(5,0,60,50,20,0,Ok) EDIT(0,0,0,0,0,0,0) EDIT(8,0,0,0,0,0,0) "
                                 "COMBOBOX(16,0,0,0,0,0,0,a,b) EDIT(20,0,0,0,0,0,0)}",
                                 data.data(), 200, 100),
            5)
      << "the button's own result";
  // Eight bytes hold seven characters and the NUL, so the 400 typed are cut to 7.
  EXPECT_EQ(std::string(data.data()), std::string(7, 'q'));
  EXPECT_EQ(std::string(data.data() + 8), std::string(7, 'q'));
  std::memcpy(&index, data.data() + 16, 4);
  EXPECT_EQ(index, 7);
  // The last field has no neighbour to stop it and is capped at 256 bytes: 20 + 256 = 276, the
  // first byte that must stay untouched.
  EXPECT_EQ(std::string(data.data() + 20), std::string(255, 'q'));
  EXPECT_EQ(data[276], 'x');
}

// Creates the component through the registered entry rather than directly, so the entry's name and
// its Create function are both checked.
TEST(ZarnDialogsPalette, RegisteredOnItsPage) {
  Tzarndialogs::Register();
  auto classes = vcl::PaletteClasses("ZARN");
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].Name, "TZarnDialogs");
  TComponent owner(nullptr);
  EXPECT_NE(dynamic_cast<TZarnDialogs*>(classes[0].Create(&owner)), nullptr);
}
}  // namespace
