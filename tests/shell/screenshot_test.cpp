// CTest resource lock: nuvo_blob_ports
// The main window with a scheme open: the owner-drawn menu bar, the scheme
// window and the control's drawing, against a reviewed picture.
#include "tests/shell/ShellFixture.h"
#include "tests/support/Screenshot.h"

namespace {
using shelltest::ShellTest;

TEST_F(ShellTest, TheMainWindowWithASchemeLooksAsReviewed) {
  CreateApp();
  app_->SetBounds(0, 0, 460, 400);
  TVekForm* w = app_->OpenScheme(
      Scheme("look.vek", "Look", "OBJECT 120;70;300;120;B;Second object;#p\nOBJECT 10;130;300;170;C;Третий\n"));
  ASSERT_NE(w, nullptr);
  w->SetBounds(10, 10, 380, 260);
  driver_.MoveMouse(*w->DocControl->Control(), vcl::TPoint{150, 90});
  driver_.ProcessMessages();
  vcl::PaintPendingWindows();
  std::string why = testsupport::CompareScreenshot(app_->Surface(), "shell/screenshots/main_window.png");
  EXPECT_EQ(why, "");
}
}  // namespace
