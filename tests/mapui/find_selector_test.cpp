// The search window over an ownership chain and the state selector with the
// mark-cell fitting rule.
#include <gtest/gtest.h>

#include "mapui/MapFind.h"
#include "mapui/MapStateSelector.h"
#include "mapui/MarkCell.h"
#include "tests/mapui/MapUiFixture.h"

namespace mapuitest {
namespace {
// A page with two layers and five objects, some naming another as owner by text, plus one level.
// The find window is set to the page once these exist, and the first test expects them in its
// boxes.
class FindTest : public MapViewTest {
 protected:
  FindTest() {
    page_ = doc_->GetPages().GetPage(doc_->GetPages().Add());
    TMapObjects& l0 = *page_->GetLayer(page_->AddLayer());
    l0.LayerValues().SetValue(1, "Streets");
    TMapObjects& l1 = *page_->GetLayer(page_->AddLayer());
    l1.LayerValues().SetValue(1, "Houses");
    Add(l0, "Town", "", "", 0);
    Add(l0, "Street", "", "Town", 10);
    Add(l0, "", "Main street", "Town", 20);
    Add(l0, "Street", "", "Village", 30);
    // The owner "Street" is the name of two objects, one in Town and one in Village, yet a search
    // that ends in this house expects a single row.
    Add(l1, "House 1", "", "Street", 40);
    page_->GetLevels().GetLevel(page_->GetLevels().Add())->LevelValues().SetValue(1, "Power");
    find_.SetPage(page_);
    find_.Window().Show();
  }
  ~FindTest() override { find_.Window().Hide(); }
  // Value 1 is the name, 2 the caption and 3 the owner's name. The caption offset is added to the
  // position, so x = 20 gives the point (20 + 5, 40 + 7) = (25, 47).
  static void Add(TMapObjects& layer, const char* name, const char* caption, const char* owner, int x) {
    TMapObject& o = *layer.GetObject(layer.Add(otCells));
    o.Values().SetValue(1, name);
    o.Values().SetValue(2, caption);
    o.Values().SetValue(3, owner);
    o.SetPosition(x, 2 * x);
    o.CaptionX = 5;
    o.CaptionY = 7;
  }
  // Runs a search through the real button and returns the result rows. A search leaves the window
  // on the result tab, so the first tab is brought back before the click. Layer item 0 means all
  // layers, and item n means layer n - 1.
  std::vector<std::string> Find(const std::string& lines, int layerItem = 0) {
    find_.Tabs().SetActivePageIndex(0);
    find_.Criteria().Lines().SetText(lines);
    find_.LayerBox().SetItemIndex(layerItem);
    driver_.Click(find_.FindButton());
    std::vector<std::string> rows;
    for (int i = 0; i < find_.ResultList().Items().Count(); ++i) rows.push_back(find_.ResultList().Items().Get(i));
    return rows;
  }

  // Declared before the find window, so the document and its page are still there when the window
  // is destroyed.
  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  TMapPage* page_ = nullptr;
  TMapFind find_{nullptr};
};

TEST_F(FindTest, TheWindowListsTheLayersAndLevelsOfItsPage) {
  EXPECT_EQ(find_.Window().Caption(), Ru("Поиск объекта"));
  ASSERT_EQ(find_.LayerBox().Items().Count(), 3);
  EXPECT_EQ(find_.LayerBox().Items().Get(0), Ru("Все слои"));
  EXPECT_EQ(find_.LayerBox().Items().Get(2), "Houses");
  EXPECT_EQ(find_.LevelBox().Items().Get(0), Ru("Все уровни"));
  EXPECT_EQ(find_.LevelBox().Items().Get(1), "Power");
  EXPECT_EQ(find_.LayerBox().ItemIndex(), 0);
}

TEST_F(FindTest, MemoLinesNameAnOwnershipChain) {
  struct Case {
    const char* lines;
    int layerItem;
    std::vector<std::string> rows;
  };
  // The last line picks the objects and the lines above it pick their owners, by part of the name
  // or caption and without regard to case. A row is the owner's name followed by the object's own
  // text: "town" and "street" give "TownStreet", but not "VillageStreet". An empty line between
  // two others matches no owner, so nothing is found.
  const Case cases[] = {
      {"TOWN", 0, {"Town"}},
      {"town\nstreet", 0, {"TownStreet", "TownMain street"}},
      {"town\nstreet\nhouse", 0, {"StreetHouse 1"}},
      {"street", 0, {"TownStreet", "TownMain street", "VillageStreet"}},
      {"house", 2, {"StreetHouse 1"}},
      {"house", 1, {}},
      {"town\n\nstreet", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Find(c.lines, c.layerItem), c.rows);
    // The result tab comes forward even when the search found nothing, as the two cases with no
    // rows show.
    EXPECT_EQ(find_.Tabs().ActivePageIndex(), 1);
  }
}

TEST_F(FindTest, NothingHappensWithoutAPageOrAText) {
  find_.Tabs().SetActivePageIndex(0);
  find_.Criteria().Lines().Clear();
  driver_.Click(find_.FindButton());
  // With an empty memo the search does not start, so the window stays on the first tab.
  EXPECT_EQ(find_.Tabs().ActivePageIndex(), 0);
  find_.SetPage(nullptr);
  find_.Criteria().Lines().SetText("town");
  driver_.Click(find_.FindButton());
  EXPECT_EQ(find_.ResultCount(), 0);
}

TEST_F(FindTest, ADoubleClickReportsTheCaptionPointOfAnObjectThatStillExists) {
  std::vector<std::pair<int, int>> reported;
  find_.OnFindFocused = [&](vcl::TObject* s, int x, int y) {
    EXPECT_EQ(s, nullptr);
    reported.push_back({x, y});
  };
  ASSERT_EQ(Find("town\nstreet").size(), 2u);
  // The rectangle is taken once and used again after the object is deleted, which works because
  // the rows stay as they were.
  const vcl::TRect row1 = find_.ResultList().ItemRect(1);
  driver_.DoubleClick(find_.ResultList(), vcl::TPoint{row1.Left + 5, row1.Top + 3});
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{25, 47}}));
  // The object goes, then its whole layer: the rows stay but report nothing.
  page_->GetLayer(0)->Delete(2);
  driver_.DoubleClick(find_.ResultList(), vcl::TPoint{row1.Left + 5, row1.Top + 3});
  // "Houses" now moves down to index 0 and is the page's one layer. The layer box still has its
  // old items, so item 2, meaning layer index 1, names nothing in the search at the end.
  page_->DeleteLayer(0);
  const vcl::TRect row0 = find_.ResultList().ItemRect(0);
  driver_.DoubleClick(find_.ResultList(), vcl::TPoint{row0.Left + 5, row0.Top + 3});
  EXPECT_EQ(reported.size(), 1u);
  // A layer item that no longer names a layer searches nothing.
  EXPECT_TRUE(Find("house", 2).empty());
}

// A negative point asks for the middle of the screen: on 1024 x 768 a window of 300 x 270 lands at
// (362, 249). Other points are taken as the top left corner.
TEST_F(FindTest, ShowCentresOnNegativePointsClearsTheMemoAndViewShowsItForItsPage) {
  find_.Criteria().Lines().SetText("old");
  find_.Show(page_, -1, -1);
  EXPECT_EQ(find_.Window().Left(), (1024 - 300) / 2);
  EXPECT_EQ(find_.Window().Top(), (768 - 270) / 2);
  EXPECT_EQ(find_.Criteria().Lines().Count(), 0);
  find_.Show(page_, 40, 60);
  EXPECT_EQ(find_.Window().Left(), 40);
  EXPECT_EQ(find_.Window().Width(), 300);
  // The view's search: its current page, centred, and the chosen object centres the view.
  LoadHitDocument();
  view_->ShowFindDialog();
  EXPECT_TRUE(view_->get_FindDialog());
  TMapFind& shared = view_->FindWindow();
  shared.Criteria().Lines().SetText("object1");
  driver_.Click(shared.FindButton());
  ASSERT_EQ(shared.ResultCount(), 1);
  shared.ResultList().SetItemIndex(0);
  shared.ResultClick(nullptr);
  // The chosen object's point (100, 100) goes to the middle of a 400 x 300 view, so the view's
  // origin becomes (-100, -50).
  EXPECT_EQ(Page().ViewX, 100 - 200);
  EXPECT_EQ(Page().ViewY, 100 - 150);
  shared.Window().Hide();
}

// ---- the state selector

class SelectorTest : public MapViewTest {
 protected:
  // The first mark is smaller than a cell's inner area and keeps its size, while the second must
  // be shrunk. The line refers to them by index, 0 and 1, so the order of adding matters.
  SelectorTest() {
    TMapMarks& marks = doc_->GetMarks();
    AddMark(marks, 10, 10);    // 0: fits a cell
    AddMark(marks, 100, 50);   // 1: scaled into a cell
    page_ = doc_->GetPages().GetPage(doc_->GetPages().Add());
    TMapComms& level = *page_->GetLevels().GetLevel(page_->GetLevels().Add());
    line_ = level.GetComm(level.Add(0));
    line_->AddNode(0, 0);
    line_->AddNode(100, 0);
  }
  ~SelectorTest() override { selector_.Close(); }
  static void AddMark(TMapMarks& marks, int w, int h) {
    marks.GetMark(marks.Add())->AddFigure(ftRectangle, 0, 0, w, h, 0, 0, 0, 0, -1, 0x00FF00, 1);
  }
  // Replaces the line's states with the given number, using marks 0 and 1 in turn: even states get
  // the small mark and odd ones the large.
  void States(int count) {
    line_->States().Clear();
    for (int i = 0; i < count; ++i) {
      const int s = line_->States().AddState(true);
      line_->States().SetMarkIndex(s, i % 2);
    }
  }

  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  TMapPage* page_ = nullptr;
  TMapComm* line_ = nullptr;
  TMapStateSelector selector_{nullptr};
};

TEST_F(SelectorTest, TheGridHasSevenColumnsAndARowMoreThanCountDivSeven) {
  struct Case {
    int states, cols, rows;
    bool shown;
  };
  // Columns are the count up to 7, and rows are count / 7 + 1. Nine states give 9 / 7 + 1 = 2
  // rows, and seven also give 2, the second one empty. Without states no window opens, so the grid
  // is not looked at.
  const Case cases[] = {{9, 7, 2, true}, {7, 7, 2, true}, {3, 3, 1, true}, {0, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states);
    States(c.states);
    selector_.Popup(line_, 100, 100);
    EXPECT_EQ(selector_.Window().Visible(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(selector_.Grid().ColCount(), c.cols);
    EXPECT_EQ(selector_.Grid().RowCount(), c.rows);
    EXPECT_EQ(selector_.Grid().Width(), c.cols * 32 + 5);
    EXPECT_EQ(selector_.Grid().Height(), c.rows * 32 + 5);
    EXPECT_EQ(selector_.Panel().Width(), c.cols * 32 + 17);
    EXPECT_EQ(selector_.Window().Left(), 100);
    EXPECT_EQ(selector_.Window().Top(), 100);
  }
  // Near the screen's corner it opens to the left and above the point.
  States(3);
  // Three cells make a panel 3 * 32 + 17 = 113 wide, so opening to the right of 1000 would pass
  // the screen's edge at 1024. The height runs past 768 in the same way.
  selector_.Popup(line_, 1000, 750);
  EXPECT_EQ(selector_.Window().Left(), 1000 - selector_.Window().Width());
  EXPECT_EQ(selector_.Window().Top(), 750 - selector_.Window().Height());
}

TEST_F(SelectorTest, ChoosingAStateAppliesItAndClosesAnEmptyCellLeavesItOpen) {
  States(9);
  line_->GetNode(0)->Flags() = 0;
  selector_.Popup(line_, 10, 10);
  // The last row's empty cell: nothing.
  const vcl::TRect empty = selector_.Grid().CellRect(4, 1);
  driver_.Click(selector_.Grid(), vcl::TPoint{empty.Left + 10, empty.Top + 10});
  EXPECT_TRUE(selector_.Window().Visible());
  const vcl::TRect second = selector_.Grid().CellRect(1, 0);
  driver_.Click(selector_.Grid(), vcl::TPoint{second.Left + 10, second.Top + 10});
  EXPECT_FALSE(selector_.Window().Visible());
  EXPECT_EQ(selector_.Line(), nullptr);
  // Cell (1, 0) is state 1, which States gave mark 1.
  EXPECT_EQ(line_->MarkIndex, 1);
}

TEST_F(SelectorTest, TheCurrentStatesCellIsSelectedAndDeactivationCloses) {
  States(3);
  selector_.Popup(line_, 10, 10);
  const int current = line_->States().GetCurrentState();
  ASSERT_GE(current, 0);
  EXPECT_EQ(selector_.Grid().Col(), current % 7);
  const vcl::TRect cell = selector_.Grid().CellRect(selector_.Grid().Col(), 0);
  // The point one pixel inside the corner lies in the margin around the mark, so it shows the
  // cell's background and not the figure.
  EXPECT_EQ(driver_.Pixel(selector_.Grid(), cell.Left + 1, cell.Top + 1), TMapStateSelector::kSelectedColor);
  const vcl::TRect other = selector_.Grid().CellRect(selector_.Grid().Col() == 0 ? 1 : 0, 0);
  EXPECT_EQ(driver_.Pixel(selector_.Grid(), other.Left + 1, other.Top + 1), vcl::clWhite);
  // A click on the main form takes the activation away from the selector, and that alone must
  // close it.
  driver_.Click(*form_);
  EXPECT_FALSE(selector_.Window().Visible());
}

TEST_F(SelectorTest, EachStateIsFittedByItsOwnMark) {
  States(2);
  line_->MarkIndex = 0;
  selector_.Popup(line_, 10, 10);
  // In a cell of 32 the 10 x 10 mark covers 11 to 21, so x = 16 hits it and x = 6 misses. The 100
  // x 50 mark shrinks to 24 x 12 and covers x from 4 to 28, so x = 6 hits it.
  const vcl::TRect small = selector_.Grid().CellRect(0, 0), large = selector_.Grid().CellRect(1, 0);
  // The small mark sits centred at its own size; the large one fills the inner width.
  EXPECT_EQ(driver_.Pixel(selector_.Grid(), small.Left + 16, small.Top + 16), 0x00FF00);
  EXPECT_NE(driver_.Pixel(selector_.Grid(), small.Left + 6, small.Top + 16), 0x00FF00);
  EXPECT_EQ(driver_.Pixel(selector_.Grid(), large.Left + 6, large.Top + 16), 0x00FF00);
}

TEST(MarkCellTest, TheFittingRule) {
  struct Case {
    int w, h;
    vcl::TRect expected;
  };
  const vcl::TRect cell{0, 0, 32, 32};
  // A cell of 32 leaves an inner area of 24 x 24 with a margin of 4. A size that fits is centred:
  // (32 - 10) / 2 = 11. A larger one shrinks in proportion until its longer side is 24: 12 x 96
  // becomes 3 x 24, and its left edge is 4 + (24 - 3) / 2 = 14, rounded down.
  const Case cases[] = {
      {10, 10, {11, 11, 21, 21}},  // fits: own size, centred
      {24, 24, {4, 4, 28, 28}},    // just fits the inner area
      {48, 24, {4, 10, 28, 22}},   // wider: the width fills
      {12, 96, {14, 4, 17, 28}},   // taller: the height fills
      {-5, -9, {15, 15, 16, 16}},  // negative sizes count as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(FitMarkCell(cell, c.w, c.h), c.expected);
  }
}

TEST(MarkCellTest, AMarkLeftOfItsOriginOrMissingDrawsSafely) {
  auto schema = MakeMap<TParams>();
  TMapMark mark(schema.Get());
  // The figure lies wholly at negative coordinates, so the extent comes out negative, which would
  // be a bad size to scale by.
  mark.AddFigure(ftRectangle, -40, -40, -10, -10, 0, 0, 0, 0, -1, 0x00FF00, 1);
  int32_t w = 0, h = 0;
  mark.GetExtent(w, h);
  ASSERT_LT(w, 0);
  vcl::TBitmap target(32, 32);
  DrawMarkCell(target.Canvas(), {0, 0, 32, 32}, &mark, vcl::clWhite);
  DrawMarkCell(target.Canvas(), {0, 0, 32, 32}, nullptr, TMapStateSelector::kSelectedColor);
  // Both calls draw to the same bitmap, so this pixel tells only of the second: without a mark the
  // cell is still filled with the given background.
  EXPECT_EQ(target.Pixel(16, 16) & 0xFFFFFF, TMapStateSelector::kSelectedColor);
}
}  // namespace
}  // namespace mapuitest
