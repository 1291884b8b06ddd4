/*
 * Runs a command file inside a program's ordinary message loop, with the driver started from an
 * environment variable. Clicking Main.Open blocks in ShowModal, so the next commands have to be
 * carried out by the nested modal loop. The results string records what each ShowModal returned.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/vcl_gui/GuiFixture.h"
#include "tests/support/Support.h"
#include "tests/support/gui/GuiDriver.h"

namespace guitest {
namespace {
// A program's own loop runs the command file that NUVO_GUI_DRIVER names,
// including the commands that answer a modal form opened by an earlier one.
TEST(DriverInAProgram, TheLoopRunsTheCommandFile) {
  testsupport::TempDir dir;
  std::string file = dir.File("commands.txt");
  {
    // The inner scope closes the stream, so the commands are on disk before the driver reads them.
    std::ofstream out(file);
    out << "click Main.Open\n"
           "wait 5\n"
           "click Dialog.Ok\n"
           "click Main.Open\n"
           "close Dialog\n"
           "quit\n";
  }
  UseRealClock();
  TForm main(nullptr);
  main.SetName("Main");
  main.SetBounds(0, 0, 200, 100);
  TForm dialog(nullptr);
  dialog.SetName("Dialog");
  dialog.SetBounds(300, 0, 200, 100);
  auto* ok = NewComponent<TBox>(&dialog, &dialog, TRect{0, 0, 50, 50});
  ok->SetName("Ok");
  ok->OnClick = [&](TObject*) { dialog.SetModalResult(mrOk); };
  std::string results;
  auto* open = NewComponent<TBox>(&main, &main, TRect{0, 0, 50, 50});
  open->SetName("Open");
  open->OnClick = [&](TObject*) { results += std::to_string(dialog.ShowModal()) + " "; };
  main.Show();

  setenv("NUVO_GUI_DRIVER", file.c_str(), 1);
  ASSERT_TRUE(testsupport::gui::StartDriverFromEnvironment());
  // Cleared so that later code in this process does not see it.
  unsetenv("NUVO_GUI_DRIVER");
  Application()->Run();
  // The 1 is mrOk from the Ok click, and the 2 is mrCancel from closing the dialog.
  EXPECT_EQ(results, "1 2 ");
}
}  // namespace
}  // namespace guitest
