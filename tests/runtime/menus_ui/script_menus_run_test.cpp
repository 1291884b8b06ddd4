// Script menus and tool bars of a loaded project, clicked into the real
// data module and its JScript procedures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "tests/runtime/datamodule/DataModuleFixture.h"
#include "tests/support/gui/GuiDriver.h"

namespace {
using dmtest::Fn;

// Loads a project with two menus into the data module and clicks its items, checking that script
// procedures run and that a click may start a new run. Loading fills the main menu from the first
// menu, while each tool bar is built on request from the second. One procedure calls back into the
// test, which starts the new run while the click is still being handled. That run replaces the
// menu items and frees the bars, so pointers to either must be fetched again afterwards.
class ScriptMenusRun : public dmtest::DataModuleTest {
 protected:
  ScriptMenusRun() {
    vcl::Screen()->SetSize(1024, 768);
    host_->SetBorderStyle(vcl::bsNone);
    host_->SetBounds(0, 0, 300, 30);
    host_->Show();
    Create(TMDProfile::Nuvo(host_.get(), {}, {}, {}));
    testsupport::MenuItemBlock child{"Child", "", "ChildProc"};
    testsupport::MenuItemBlock tools{"Tools", "", "", "", {}, {child}};
    testsupport::MenuItemBlock again{"Again", "", "AgainProc"};
    EXPECT_EQ(data->LoadAndRun(Write("m.zsm",
                                     {Fn("ChildProc", "", "log.Add('child');"),
                                      Fn("AgainProc", "", "log.Add('again'); log.Hook('rerun');")},
                                     {{"Main", {tools, again}}, {"Bar", {again, tools}}})),
              0);
    // Set after loading; AgainProc's log.Hook call lands here, so RunScript executes inside the
    // click that called it.
    onHook = [this](const AnsiString&) { data->RunScript(false); };
  }
  // Delivers messages still waiting while the host form and the driver exist, since members are
  // destroyed after this body.
  ~ScriptMenusRun() override { driver_.ProcessMessages(); }

  vcl::TPanel* BuildBar() {
    TMapMenus* menus = data->Project().Menus();
    // Index 1 is "Bar", whose order is Again then Tools. Its controls are therefore Again at 0,
    // Tools at 1 and the arrow at 2.
    return menus->GetMenu(1)->BuildToolBar(menus->ToolBarHost(), nullptr, menus->ClickHandler());
  }

  std::unique_ptr<vcl::TForm> host_ = std::make_unique<vcl::TForm>(nullptr);
  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(ScriptMenusRun, TheRunBuildsTheFirstMenuIntoTheMainMenu) {
  vcl::TPopupMenu* main = data->MMenu;
  ASSERT_EQ(main->Items()->Count(), 2);
  EXPECT_TRUE(main->OwnerDraw());
  EXPECT_TRUE(driver_.PickMenuPath(*main, "Tools|Child"));
  EXPECT_EQ(log, std::vector<std::string>{"child"});
}

// The procedure starts a new run: the run empties the main menu and frees the
// tool bar's panels, among them the item or button being clicked.
TEST_F(ScriptMenusRun, AProcedureThatStartsANewRunFromItsOwnClick) {
  EXPECT_TRUE(driver_.PickMenuPath(*data->MMenu, "Again"));
  ASSERT_EQ(data->MMenu->Items()->Count(), 2) << "built again by the new run";
  EXPECT_TRUE(driver_.PickMenuPath(*data->MMenu, "Again"));

  vcl::TPanel* bar = BuildBar();
  ASSERT_NE(bar, nullptr);
  driver_.Click(*bar->Controls(0));
  // The clicked button cannot go away during its own click, so the count below is taken after
  // pending messages ran. From here bar is stale until it is rebuilt.
  driver_.ProcessMessages();
  EXPECT_EQ(host_->ComponentCount(), 0) << "the run freed the tool bar";
  EXPECT_EQ(log, (std::vector<std::string>{"again", "again", "again"}));

  bar = BuildBar();
  vcl::ClearPopupHistory();
  driver_.Click(*bar->Controls(2));  // the arrow beside "Tools"
  ASSERT_EQ(vcl::PopupHistory().size(), 1u);
  EXPECT_TRUE(driver_.PickPopupItem("Child"));
  EXPECT_EQ(log.back(), "child");
}
}  // namespace
