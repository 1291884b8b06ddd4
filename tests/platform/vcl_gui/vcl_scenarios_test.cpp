/*
 * Plays through two small programs built from several controls: a settings dialog that asks for a
 * file, and a tool bar whose arrow button opens a popup. Controls are created and wired up as
 * application code would do it, and the driver then supplies the clicks and the dialog answers.
 * Answers and modal actions have to be registered before ShowModal, because that call does not
 * return until the dialog closes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/vcl/Buttons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
using ScenarioTest = GuiTest;

// A small settings dialog: a title, a path and a button that asks for a file.
class TPathDialog : public TForm {
 public:
  explicit TPathDialog(TComponent* owner) : TForm(owner) {
    SetCaption("Settings");
    SetBorderStyle(bsDialog);
    SetClientWidth(314);
    SetClientHeight(111);
    // The client size is set first, so passing Width() and Height() back moves the form without
    // changing its size.
    SetBounds(212, 150, Width(), Height());
    Title = NewComponent<TLabel>(this);
    Title->SetParent(this);
    Title->SetAlign(alTop);
    // Automatic sizing is turned off before the height is set; otherwise the label would fit
    // itself to its text and lose the 25 pixels.
    Title->SetAutoSize(false);
    Title->SetHeight(25);
    Title->SetAlignment(taCenter);
    Title->Font().SetStyle({fsBold});
    Title->Font().SetHeight(-13);
    Title->SetCaption("Default script file:");
    Path = NewComponent<TLabel>(this);
    Path->SetAutoSize(false);
    // Top 30 lies below the title's bottom edge at 25, so alignment stacks this label second. It
    // then moves up to 25, takes the full width and keeps its height of 13.
    Path->SetBounds(0, 30, 10, 13);
    Path->SetParent(this);
    Path->SetAlign(alTop);
    Choose = NewComponent<TSpeedButton>(this);
    Choose->SetParent(this);
    Choose->SetBounds(112, 80, 89, 22);
    Choose->SetCaption("Choose file");
    Open = NewComponent<TOpenDialog>(this);
    Open->SetFilter("Scripts (*.zss)|*.zss");
    Choose->OnClick = [this](TObject*) {
      // A cancelled file dialog returns false and leaves the old path in place.
      if (Open->Execute()) Path->SetCaption(Open->FileName());
    };
  }
  TLabel* Title = nullptr;
  TLabel* Path = nullptr;
  TSpeedButton* Choose = nullptr;
  TOpenDialog* Open = nullptr;
};

TEST_F(ScenarioTest, ASettingsDialogChoosesAFileOrKeepsThePath) {
  TPathDialog dialog(nullptr);
  EXPECT_EQ(dialog.ClientRect(), (TRect{0, 0, 314, 111}));
  EXPECT_EQ(dialog.Title->BoundsRect(), (TRect{0, 0, 314, 25}));
  EXPECT_EQ(dialog.Path->BoundsRect(), (TRect{0, 25, 314, 38}));
  dialog.Path->SetCaption("C:\\old.zss");
  struct Case {
    bool choose;
    // The order matters: the cancelled round has to run while the old path is still there.
    const char* expected;
  } cases[] = {{false, "C:\\old.zss"}, {true, "D:\\new.zss"}};
  for (const Case& c : cases) {
    if (c.choose) driver_.AnswerOpenDialog("D:\\new.zss"); else driver_.CancelDialog();
    driver_.OnModalForm([&](TForm&) {
      driver_.Click(*dialog.Choose);
      EXPECT_EQ(dialog.Path->Caption(), c.expected) << "at once, while the dialog shows";
      // Closing ends ShowModal but does not destroy the dialog, so the same object is shown again
      // in the second round.
      dialog.Close();
    });
    dialog.ShowModal();
    EXPECT_EQ(dialog.Path->Caption(), c.expected);
  }
  // Being shown twice has not moved the form from its designed position.
  EXPECT_EQ((TPoint{dialog.Left(), dialog.Top()}), (TPoint{212, 150}));
}

// A tool bar of flat buttons, an arrow button beside one with children that
// opens a popup under the main button.
TEST_F(ScenarioTest, AToolBarPanelOpensAPopupUnderItsButton) {
  auto host = MakeForm(100, 100, 300, 100, bsNone);
  host->Show();
  auto* panel = NewComponent<TPanel>(host.get());
  panel->SetParent(host.get());
  panel->SetBevelOuter(bvNone);
  panel->SetCaption("");
  panel->SetAutoSize(true);
  auto* main = NewComponent<TSpeedButton>(panel);
  main->SetParent(panel);
  main->SetBounds(0, 0, 22, 22);
  main->SetFlat(true);
  main->SetHint("Tools");
  main->SetShowHint(true);
  auto* arrow = NewComponent<TSpeedButton>(panel);
  arrow->SetParent(panel);
  arrow->SetBounds(22, 0, 10, 22);
  arrow->SetFlat(true);
  auto* popup = NewComponent<TPopupMenu>(arrow);
  popup->SetOwnerDraw(true);
  auto* item = NewComponent<TMenuItem>(popup);
  item->SetCaption("Child");
  popup->Items()->Add(item);
  // The tag carries the popup's address to a handler that captures nothing. The popup is owned by
  // the arrow, so the address stays good as long as the button exists.
  arrow->SetTag(reinterpret_cast<intptr_t>(popup));
  arrow->OnClick = [](TObject* sender) {
    auto* b = static_cast<TSpeedButton*>(sender);
    // The arrow's lower left corner is 22,22 in the panel, or 122,122 on the screen. Taking off
    // the main button's 22 gives 100,122, right under that button.
    TPoint p = b->Parent()->ClientToScreen({b->Left(), b->Top() + b->Height()});
    reinterpret_cast<TPopupMenu*>(b->Tag())->Popup(p.X - 22, p.Y);
  };
  EXPECT_EQ(panel->Width(), 32);
  EXPECT_EQ(panel->Height(), 22);
  driver_.MoveMouse(*main);
  EXPECT_EQ(Screen()->CurrentHint(), "Tools");
  ClearPopupHistory();
  driver_.Click(*arrow);
  ASSERT_EQ(driver_.Popups().size(), 1u);
  EXPECT_EQ(driver_.Popups()[0].X, 100);
  EXPECT_EQ(driver_.Popups()[0].Y, 122);
  int picked = 0;
  item->OnClick = [&](TObject*) { ++picked; };
  EXPECT_TRUE(driver_.PickPopupItem("Child"));
  EXPECT_EQ(picked, 1);

  // Rebuilding frees what the panel owned.
  panel->DestroyComponents();
  EXPECT_EQ(panel->ControlCount(), 0);
  EXPECT_EQ(OpenPopupMenu(), nullptr);
}
}  // namespace
}  // namespace guitest
