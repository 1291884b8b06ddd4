/*
 * Checks the pick lists of the value list editor: a cell's button drops a popup menu of choices,
 * and a pick writes the chosen text into the cell. The fixture gives two rows such a list, one
 * closed to typing and one open to it, so that the tests can tell typing from picking.
 */
#include <gtest/gtest.h>

#include "platform/vcl/Menus.h"
#include "platform/vcl/ValEdit.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
class PickListTest : public GuiTest {
 protected:
  void SetUp() override {
    form_ = MakeForm(0, 0, 400, 300, bsNone);
    form_->Show();
    list_ = NewComponent<TValueListEditor>(form_.get());
    list_->SetParent(form_.get());
    list_->SetBounds(0, 0, 300, 200);
    list_->Strings().Add("Align=Left");
    list_->Strings().Add("Fill=");
    // Rows count from 1, so "Align" is row 1 and "Fill" row 2, while places in a PickList count
    // from 0: picking "Right" gives a PickedIndex of 2.
    list_->SetEditStyle(1, esPickList);
    list_->ItemProps(1).PickList = {"Centre", "Left", "Right"};
    list_->ItemProps(1).ReadOnly = true;
    list_->SetEditStyle(2, esPickList);
    list_->ItemProps(2).PickList = {"a", "b"};
  }
  void TearDown() override {
    form_.reset();
    GuiTest::TearDown();
  }
  void ClickButton(int row) {
    // The rectangle is in the editor's own coordinates, as Click expects, and the point lies just
    // inside its corner.
    TRect b = list_->EditButtonRect(row);
    driver_.Click(*list_, TPoint{b.Left + 2, b.Top + 2});
  }
  std::unique_ptr<TForm> form_;
  TValueListEditor* list_ = nullptr;
};

TEST_F(PickListTest, TheButtonDropsTheListAndAPickSetsTheCell) {
  ClickButton(1);
  TPopupMenu* menu = OpenPopupMenu();
  // Stops the test here, since the lines below use the menu.
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu, list_->PickMenu());
  ASSERT_EQ(menu->Items()->Count(), 3);
  EXPECT_TRUE(menu->Items()->Items(1)->Checked()) << "the current value is marked";
  ASSERT_TRUE(driver_.PickPopupItem("Right"));
  EXPECT_EQ(list_->ValueOfRow(1), "Right");
  EXPECT_EQ(list_->ItemProps(1).PickedIndex, 2);
  EXPECT_EQ(list_->Row(), 1);

  ClickButton(2);
  ASSERT_TRUE(driver_.PickPopupItem("b"));
  EXPECT_EQ(list_->ValueOfRow(2), "b");
}

TEST_F(PickListTest, ReadOnlyCellsTakeNoTypingButAPick) {
  TRect cell = list_->CellRect(1, 1);
  driver_.Click(*list_, TPoint{cell.Left + 3, cell.Top + 3});
  driver_.Type("xyz");
  EXPECT_EQ(list_->ValueOfRow(1), "Left");
  cell = list_->CellRect(1, 2);
  driver_.Click(*list_, TPoint{cell.Left + 3, cell.Top + 3});
  driver_.Type("q");
  EXPECT_EQ(list_->ValueOfRow(2), "q") << "a pick list cell without the flag takes typing";

  list_->PickValue(1, 7);
  EXPECT_EQ(list_->ValueOfRow(1), "Left") << "an index outside the list changes nothing";
  list_->SetReadOnly(true);
  ClickButton(1);
  EXPECT_EQ(OpenPopupMenu(), nullptr) << "a read-only editor drops no list";

  // Once the properties are gone, the row has no pick list and falls back to the simple style.
  list_->ClearItemProps();
  EXPECT_EQ(list_->FindItemProps(1), nullptr);
  EXPECT_EQ(list_->EditStyle(1), esSimple);
}
}  // namespace
}  // namespace guitest
