#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/vcl/Grids.h"
#include "tests/platform/vcl_gui/GuiFixture.h"

namespace guitest {
namespace {
class GridsTest : public GuiTest {
 protected:
  void SetUp() override {
    form_ = MakeForm(0, 0, 400, 300, bsNone);
    form_->Show();
    grid_ = NewComponent<TStringGrid>(form_.get());
    grid_->SetParent(form_.get());
    grid_->SetBounds(0, 0, 400, 300);
  }
  // The window goes before the loop runs again: its handlers may know the test's locals.
  void TearDown() override {
    form_.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TForm> form_;
  TStringGrid* grid_ = nullptr;
};

TEST_F(GridsTest, DefaultsAndCellGeometry) {
  EXPECT_EQ(grid_->ColCount(), 5);
  EXPECT_EQ(grid_->RowCount(), 5);
  EXPECT_EQ(grid_->FixedCols(), 1);
  EXPECT_EQ(grid_->FixedRows(), 1);
  EXPECT_EQ(grid_->Col(), 1);
  EXPECT_EQ(grid_->Row(), 1);
  EXPECT_EQ(grid_->CellRect(0, 0), (TRect{0, 0, 64, 24}));
  // Default cells are 64 by 24 with a one-pixel line after each, so column 2 starts at 2 * 65 =
  // 130 and row 1 at 25.
  EXPECT_EQ(grid_->CellRect(2, 1), (TRect{130, 25, 194, 49}));
  grid_->SetColWidths(1, 10);
  EXPECT_EQ(grid_->CellRect(2, 1).Left, 65 + 11);
  int c = 0, r = 0;
  // Column 2 now runs from 76 to 140, so x 80 falls in it; y 30 falls in row 1, which spans 25 to
  // 49.
  EXPECT_TRUE(grid_->MouseToCell(80, 30, c, r));
  EXPECT_EQ(c, 2);
  EXPECT_EQ(r, 1);
  grid_->SetTopRow(3);
  EXPECT_EQ(grid_->CellRect(1, 1), TRect{}) << "scrolled away";
  EXPECT_EQ(grid_->CellRect(1, 3).Top, 25) << "right under the fixed row";
  // The columns end at 65 + 11 + 3 * 65 = 271 and the rows left in view at 75, so this point lies
  // past the last cell.
  EXPECT_FALSE(grid_->MouseToCell(390, 290, c, r));
  // Five fixed rows out of five would leave no row that could be current.
  EXPECT_THROW(grid_->SetFixedRows(5), EInvalidGridOperation);
  EXPECT_THROW(grid_->SetCol(0), EInvalidGridOperation) << "a fixed column is never current";
}

TEST_F(GridsTest, TheUsersMoveClicksButOneInCodeDoesNot) {
  std::vector<std::string> log;
  // The position is read from the grid inside the handler, so the log also proves that the move is
  // complete before OnClick runs.
  grid_->OnClick = [&](TObject*) { log.push_back("click " + std::to_string(grid_->Col()) + "," + std::to_string(grid_->Row())); };
  bool allow = true;
  grid_->OnSelectCell = [&](TObject*, int c, int r, bool& can) {
    log.push_back("select " + std::to_string(c) + "," + std::to_string(r));
    can = allow;
  };
  grid_->SetRow(3);
  grid_->SetCol(2);
  EXPECT_TRUE(log.empty());
  TRect cell = grid_->CellRect(3, 2);
  driver_.Click(*grid_, TPoint{cell.Left + 2, cell.Top + 2});
  driver_.KeyDown(VK_DOWN);
  allow = false;
  // A refused move still asks OnSelectCell, hence the lone "select 4,3" at the end of the log, but
  // raises no click and leaves the column at 3.
  driver_.KeyDown(VK_RIGHT);
  driver_.Click(*grid_, TPoint{2, 2});  // a fixed cell
  EXPECT_EQ(log, (std::vector<std::string>{"select 3,2", "click 3,2", "select 3,3", "click 3,3", "select 4,3"}));
  EXPECT_EQ(grid_->Col(), 3);
}

TEST_F(GridsTest, CellsAreDrawnByTheGridThenByOnDrawCell) {
  grid_->SetCells(1, 1, "abc");
  // A write outside the 5 by 5 grid is dropped, and reading the same place gives an empty string.
  grid_->SetCells(9, 9, "outside");
  EXPECT_EQ(grid_->Cells(1, 1), "abc");
  EXPECT_EQ(grid_->Cells(9, 9), "");
  std::set<std::pair<int, int>> fixed, selected;
  int calls = 0;
  grid_->OnDrawCell = [&](TObject*, int c, int r, TRect, TGridDrawState st) {
    ++calls;
    if (st.Contains(gdFixed)) fixed.insert({c, r});
    if (st.Contains(gdSelected)) selected.insert({c, r});
  };
  gdi::TTextLog log;
  gdi::SetGlobalTextLog(&log);
  form_->Repaint();
  // The log is a local, so the global pointer to it has to be cleared before the test ends.
  gdi::SetGlobalTextLog(nullptr);
  // The grid takes 325 by 125 pixels, so all 5 * 5 cells show. The fixed row and column share a
  // corner, which makes 5 + 5 - 1 = 9 fixed cells.
  EXPECT_EQ(calls, 25);
  EXPECT_EQ(fixed.size(), 9u);
  EXPECT_EQ(selected, (std::set<std::pair<int, int>>{{1, 1}}));
  bool found = false;
  for (auto& t : log) found = found || (t.Text == "abc" && t.X == 65 + 2 && t.Y == 25 + 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(driver_.Pixel(*grid_, 10, 10), ColorToRGB(clBtnFace));
  // Column 0 covers x 0 to 63, so x 64 is the line after it.
  EXPECT_EQ(driver_.Pixel(*grid_, 64, 30), ColorToRGB(clBtnShadow)) << "a grid line";
}
}  // namespace
}  // namespace guitest

namespace guitest {
namespace {
TEST_F(GridsTest, AHugeGridPaintsOnlyWhatShows) {
  grid_->SetColCount(200000);
  grid_->SetRowCount(200000);
  grid_->SetTopRow(150000);
  int calls = 0;
  grid_->OnDrawCell = [&](TObject*, int, int r, TRect, TGridDrawState) {
    ++calls;
    // The fixed row stays in view however far the others are scrolled.
    EXPECT_TRUE(r == 0 || r >= 150000);
  };
  form_->Repaint();
  // A cell and its line take 65 by 25 pixels. Rounding up and allowing one partly shown cell gives
  // 8 columns and 13 rows, so at most 104 calls for 40 billion cells.
  int shownCols = (400 + 64) / 65 + 1, shownRows = (300 + 24) / 25 + 1;
  EXPECT_LE(calls, shownCols * shownRows);
  EXPECT_GT(calls, 0);
  int c = 0, r = 0;
  EXPECT_TRUE(grid_->MouseToCell(70, 30, c, r));
  EXPECT_EQ(c, 1);
  EXPECT_EQ(r, 150000);
}

TEST_F(GridsTest, AWindowTooLargeToHoldIsPaintedUpToItsSurfaceLimit) {
  form_->SetBounds(0, 0, 1 << 20, 100);
  // The surface stops at 8192 pixels while the form still reports the full 1048576 it was given.
  EXPECT_EQ(form_->Surface().Width(), 8192);
  EXPECT_EQ(form_->Width(), 1 << 20);
}
}  // namespace
}  // namespace guitest

namespace guitest {
namespace {
TEST_F(GridsTest, AGridWithoutFixedCellsStartsAtTheFirstCell) {
  // The fixed cells go first because a grid must keep more rows and columns than fixed ones, and
  // the counts drop to one below.
  grid_->SetFixedCols(0);
  grid_->SetFixedRows(0);
  grid_->SetDefaultColWidth(32);
  grid_->SetDefaultRowHeight(32);
  grid_->SetColCount(1);
  grid_->SetRowCount(1);
  EXPECT_EQ(grid_->CellRect(0, 0), (TRect{0, 0, 32, 32}));
  EXPECT_EQ(grid_->Col(), 0);
  EXPECT_EQ(grid_->Row(), 0);
  // The extent includes the line after the last cell: 32 + 1 each way.
  EXPECT_EQ(grid_->GridExtent(), (TSize{33, 33}));
  int clicks = 0;
  grid_->OnClick = [&](TObject*) { ++clicks; };
  driver_.Click(*grid_, TPoint{5, 5});
  EXPECT_EQ(clicks, 1) << "a click on the current cell is a click too (a one-cell chooser relies on it)";
}
}  // namespace
}  // namespace guitest

#include "platform/vcl/ValEdit.h"

namespace guitest {
namespace {
class ValueListTest : public GuiTest {
 protected:
  void SetUp() override {
    form_ = MakeForm(0, 0, 400, 300, bsNone);
    form_->Show();
    list_ = NewComponent<TValueListEditor>(form_.get());
    list_->SetParent(form_.get());
    list_->SetBounds(0, 0, 300, 200);
    list_->Strings().Add("Width=10");
    list_->Strings().Add("Color=red");
  }
  void ClickCell(int c, int r) {
    TRect cell = list_->CellRect(c, r);
    driver_.Click(*list_, TPoint{cell.Left + 3, cell.Top + 3});
  }
  // The window goes before the loop runs again: its handlers may know the test's locals.
  void TearDown() override {
    form_.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TForm> form_;
  TValueListEditor* list_ = nullptr;
};

TEST_F(ValueListTest, RowsFollowTheLines) {
  // Row 0 holds the titles, so line n of Strings() is shown in row n + 1.
  EXPECT_EQ(list_->RowCount(), 3);
  EXPECT_EQ(list_->Cells(0, 0), "Key");
  EXPECT_EQ(list_->Cells(1, 2), "red");
  EXPECT_EQ(list_->Keys(1), "Width");
  list_->TitleCaptions().SetStrings(0, "Name");
  EXPECT_EQ(list_->Cells(0, 0), "Name");
  // With false as the last argument the new row goes in front of the others, and its row number is
  // returned.
  EXPECT_EQ(list_->InsertRow("Top", "5", false), 1);
  EXPECT_EQ(list_->Keys(1), "Top");
  list_->Strings().Clear();
  EXPECT_EQ(list_->RowCount(), 2) << "a title row and one empty row remain";
  EXPECT_EQ(list_->Cells(0, 1), "");
}

TEST_F(ValueListTest, TypedValuesAreWrittenBeforeTheKeyHandlerRuns) {
  std::vector<std::string> seen;
  list_->OnKeyPress = [&](TObject*, char& k) {
    if (k == '\r') seen.push_back(list_->Strings().Text());
  };
  ClickCell(1, 1);
  // The typed line feed reaches OnKeyPress as '\r', and the text recorded there already holds the
  // new value.
  driver_.Type("25\n");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Width=25\r\nColor=red\r\n");
  driver_.Type("3");
  EXPECT_EQ(list_->ValueOfRow(1), "3") << "a new edit replaces the text";
  driver_.Type("\x1B");
  EXPECT_EQ(list_->ValueOfRow(1), "25") << "Escape takes the edit back";

  ClickCell(0, 2);
  driver_.Type("x");
  EXPECT_EQ(list_->Strings()[1], "Color=red") << "keys are not edited";
  list_->SetReadOnly(true);
  ClickCell(1, 2);
  driver_.Type("x");
  EXPECT_EQ(list_->ValueOfRow(2), "red");
}

TEST_F(ValueListTest, AnEllipsisButtonRaisesItsEvent) {
  list_->SetEditStyle(2, esEllipsis);
  int clicks = 0;
  list_->OnEditButtonClick = [&](TObject*) { ++clicks; };
  TRect b = list_->EditButtonRect(2);
  driver_.Click(*list_, TPoint{b.Left + 2, b.Top + 2});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list_->Row(), 2);
  ClickCell(1, 2);
  EXPECT_EQ(clicks, 1) << "the rest of the cell is no button";
}
// A grid far larger than its window draws only the cells the window shows.
TEST_F(GridsTest, AGridLargerThanItsWindowDrawsOnlyWhatShows) {
  grid_->SetColCount(1000);
  grid_->SetRowCount(1000);
  grid_->SetBounds(0, 0, 1 << 24, 1 << 24);
  int calls = 0;
  grid_->OnDrawCell = [&](TObject*, int, int, TRect, TGridDrawState) { ++calls; };
  form_->Repaint();
  EXPECT_GT(calls, 0);
  EXPECT_LE(calls, (400 / 64 + 2) * (300 / 24 + 2)) << "cells inside the form's 400 x 300 only";
  grid_->OnDrawCell = nullptr;
}
}  // namespace
}  // namespace guitest
