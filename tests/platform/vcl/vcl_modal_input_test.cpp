// A modal form keeps the mouse from the windows that were open before it;
// a window it shows meanwhile (a tool window of the dialog) takes clicks.
#include <gtest/gtest.h>

#include "tests/platform/vcl_gui/GuiFixture.h"

namespace {
using namespace guitest;

class ModalInputTest : public GuiTest {
 protected:
  std::unique_ptr<TForm> Counting(int left, int& clicks) {
    auto form = MakeForm(left, 100, 120, 80);
    form->OnMouseDown = [&clicks](TObject*, TMouseButton, TShiftState, int, int) { ++clicks; };
    return form;
  }
};

TEST_F(ModalInputTest, WindowsShownDuringTheModalLoopTakeClicks) {
  int before = 0, during = 0, modal = 0;
  auto old = Counting(10, before);
  old->Show();
  auto tool = Counting(500, during);
  auto dialog = Counting(250, modal);
  driver_.OnModalForm([&](TForm& form) {
    driver_.Click(*old);
    driver_.Click(form);
    tool->Show();
    driver_.Click(*tool);
    tool->Hide();
    form.SetModalResult(mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ((std::vector<int>{before, modal, during}), (std::vector<int>{0, 1, 1}));
  // Shown before the next modal run: kept out of it like every other window.
  tool->Show();
  driver_.OnModalForm([&](TForm& form) {
    driver_.Click(*tool);
    form.SetModalResult(mrOk);
  });
  dialog->ShowModal();
  EXPECT_EQ(during, 1);
  driver_.Advance(1000);
  driver_.Click(*old);
  EXPECT_EQ(before, 1) << "after the modal run";
}
}  // namespace
