/*
 * Tests page controls, status bars, toolbars and spin edits on a borderless 400 by 300 form that
 * is already shown. Properties are set in code and user input goes through the driver, which lets
 * the tests tell silent changes from those that raise events. Layout is checked by exact
 * rectangles in the parent's client coordinates.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Spin.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
class ComCtrlsTest : public GuiTest {
 protected:
  void SetUp() override {
    form_ = MakeForm(0, 0, 400, 300, bsNone);
    form_->Show();
  }
  // The window goes before the loop runs again: its handlers may know the test's locals.
  void TearDown() override {
    form_.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TForm> form_;
};

TEST_F(ComCtrlsTest, PageControlsRaiseChangeOnlyForTheUsersTabClick) {
  auto* pages = NewComponent<TPageControl>(form_.get());
  pages->SetParent(form_.get());
  pages->SetBounds(0, 0, 300, 200);
  TTabSheet* sheets[3];
  for (int i = 0; i < 3; ++i) {
    sheets[i] = NewComponent<TTabSheet>(form_.get());
    sheets[i]->SetCaption("Page" + std::to_string(i));
    // Joining the page control makes the sheet a page, while the form stays its owner.
    sheets[i]->SetPageControl(pages);
  }
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ActivePage(), sheets[0]) << "the first page becomes active";
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  EXPECT_EQ(sheets[0]->BoundsRect(), pages->ClientRect()) << "a sheet fills the page area";

  std::string log;
  bool allow = true;
  // Logs the index as it is during the event, which shows that the new page is already active when
  // OnChange runs.
  pages->OnChange = [&](TObject*) { log += "change" + std::to_string(pages->ActivePageIndex()) + " "; };
  pages->OnChanging = [&](TObject*, bool& a) {
    log += "changing ";
    a = allow;
  };
  pages->SetActivePageIndex(2);
  EXPECT_EQ(log, "") << "in code: no events";
  EXPECT_TRUE(sheets[2]->Visible());

  // TabRect and ClientArea share one origin, while the driver counts from the client area, so the
  // area's corner is subtracted. The tabs lie outside that area, so the result can be negative: a
  // tab at (0, 0) with the area at (4, 24) would be clicked at (-1, -21).
  auto clickTab = [&](int index) {
    TRect tab = pages->TabRect(index);
    TRect ca = pages->ClientArea();
    driver_.Click(*pages, TPoint{tab.Left + 3 - ca.Left, tab.Top + 3 - ca.Top});
  };
  clickTab(1);
  EXPECT_EQ(log, "changing change1 ");
  allow = false;
  clickTab(0);
  EXPECT_EQ(pages->ActivePageIndex(), 1) << "refused";
  clickTab(1);
  // The second "changing" comes from the refused click on tab 0. The click on the active tab added
  // nothing.
  EXPECT_EQ(log, "changing change1 changing ") << "the active tab asks nothing";

  sheets[1]->SetPageControl(nullptr);
  EXPECT_EQ(pages->PageCount(), 2);
  // Pages 0 and 2 remain, and page 2 has moved into the place of the removed one. When it is freed
  // in turn nothing follows it, so the choice falls back to page 0.
  EXPECT_EQ(pages->ActivePage(), sheets[2]) << "the next page takes over";
  sheets[2]->Free();
  EXPECT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
}

TEST_F(ComCtrlsTest, StatusBarPanelsAndToolBars) {
  auto* bar = NewComponent<TStatusBar>(form_.get());
  bar->SetParent(form_.get());
  // The bar is 19 high, so its top is 300 - 19 = 281.
  EXPECT_EQ(bar->BoundsRect(), (TRect{0, 281, 400, 300})) << "at the bottom";
  bar->Panels().push_back({"One", 100});
  bar->Panels().push_back({"Two", 50});
  // The list is edited directly through the reference, so the bar has to be told that it changed.
  bar->PanelsChanged();
  EXPECT_EQ(bar->PanelRect(0), (TRect{0, 0, 100, 19}));
  // The width of 50 is ignored for the last panel, which runs from 100 to the bar's edge at 400.
  EXPECT_EQ(bar->PanelRect(1), (TRect{100, 0, 400, 19})) << "the last panel takes the rest";
  gdi::TTextLog log;
  gdi::SetGlobalTextLog(&log);
  form_->Repaint();
  bar->SetSimplePanel(true);
  bar->SetSimpleText("Ready");
  form_->Repaint();
  // The log is a local, so the global pointer to it must be cleared before the test ends.
  gdi::SetGlobalTextLog(nullptr);
  std::string texts;
  for (auto& t : log) texts += t.Text + " ";
  // The first repaint draws both panels and the second only the simple text, so "One" and "Two"
  // appear once.
  EXPECT_EQ(texts, "One Two Ready ");

  auto* tools = NewComponent<TToolBar>(form_.get());
  tools->SetParent(form_.get());
  auto* a = NewComponent<TSpeedButton>(form_.get());
  a->SetBounds(50, 50, 22, 22);
  a->SetParent(tools);
  auto* b = NewComponent<TSpeedButton>(form_.get());
  b->SetBounds(0, 0, 10, 22);
  b->SetParent(tools);
  EXPECT_EQ(a->Left(), 0);
  // Placed by the order of joining, not by the starting position: a came first although it stood
  // at 50, and b follows at a's width of 22.
  EXPECT_EQ(b->Left(), 22) << "in the order they came";
  EXPECT_EQ(tools->Top(), 0);
}

TEST_F(ComCtrlsTest, SpinEditsStepWithinTheirLimits) {
  auto* spin = NewComponent<TSpinEdit>(form_.get());
  spin->SetParent(form_.get());
  spin->SetBounds(10, 10, 100, 24);
  spin->SetMinValue(1);
  spin->SetMaxValue(5);
  // No value was set, so the minimum shows through.
  EXPECT_EQ(spin->Value(), 1);
  int changes = 0;
  spin->OnChange = [&](TObject*) { ++changes; };
  // Two pixels from the top is the upper half, which steps up. The later click two pixels above
  // the bottom steps down.
  driver_.Click(spin->Button(), TPoint{5, 2});
  EXPECT_EQ(spin->Value(), 2);
  spin->SetFocus();
  // Six steps from 2 would give 8, but the value stops at the maximum of 5.
  for (int i = 0; i < 6; ++i) driver_.KeyDown(VK_UP);
  EXPECT_EQ(spin->Value(), 5);
  driver_.Click(spin->Button(), TPoint{5, spin->Button().ClientHeight() - 2});
  EXPECT_EQ(spin->Value(), 4);
  driver_.Type("x");
  EXPECT_EQ(spin->Text(), "4") << "letters are refused";
  driver_.Type("9");
  // Whether the 9 joins the 4 or replaces it, the number is above 5.
  EXPECT_EQ(spin->Value(), 5) << "a typed number beyond the limit reads as the limit";
  EXPECT_GT(changes, 0);
}
}  // namespace
}  // namespace guitest
