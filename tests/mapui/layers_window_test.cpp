// The layers window: its commands over a page, the dialogs module's answers,
// the rows' marks and the owner-drawn menu.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "mapui/MapObjectEdit.h"
#include "tests/mapui/MapUiFixture.h"

namespace mapuitest {
namespace {
using mapui::TMapLayersEdit;

// The dialogs module as a test plays it: every call recorded, answers queued.
struct TFakeDialogs {
  // One record serves both kinds of call. For a parameter dialog, Text holds the layout, and
  // Button1 and Button2 hold the width and height as text.
  struct Call {
    std::string Caption, Text, Button1, Button2, Icon;
    int32_t TextColor = 0, BackColor = 0;
  };
  static inline std::vector<Call> calls;
  static inline std::deque<int> answers;
  static inline std::function<void(char*)> fill;
  // The fill hook plays the user: it runs on the caller's buffer before the answer is returned, so
  // a test can read what was offered and write what was typed.
  static int ParamDialog(const char* caption, const char* layout, void* data, int w, int h) {
    calls.push_back({caption, layout, std::to_string(w), std::to_string(h), "", 0, 0});
    if (fill) fill(static_cast<char*>(data));
    return Next();
  }
  static int Box(const char* caption, const char* text, const char* b1, const char* b2, int32_t tc, int32_t bc,
                 const char* icon) {
    calls.push_back({caption, text, b1, b2, icon, tc, bc});
    return Next();
  }
  // Answers are used up in order. With none left the result is 2, which the delete tests use for
  // No; 1 is Yes.
  static int Next() {
    if (answers.empty()) return 2;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  // The calls, answers and hook are static and outlive a test, so they are cleared for each one.
  // The module is static too, because its address is handed over and used after this function
  // returns.
  static void Install() {
    calls.clear();
    answers.clear();
    fill = nullptr;
    static const TMapDialogsModule module{&ParamDialog, &Box};
    SetMapDialogsModule(&module);
  }
};

// A page with two layers and two levels, shown in the layers window. The first of each is empty
// and the second has content, so one deletes without a question and the other asks.
class LayersWindowTest : public ::testing::Test {
 protected:
  LayersWindowTest() {
    vcl::Screen()->SetSize(1024, 768);
    TFakeDialogs::Install();
    page_ = doc_->GetPages().GetPage(doc_->GetPages().Add());
    for (int l = 0; l < 2; ++l) {
      TMapObjects& layer = *page_->GetLayer(page_->AddLayer());
      layer.LayerValues().SetValue(1, "L" + std::to_string(l));
    }
    page_->GetLayer(1)->Add(otCells);
    TMapCommLevels& levels = page_->GetLevels();
    for (int l = 0; l < 2; ++l) levels.GetLevel(levels.Add())->LevelValues().SetValue(1, "V" + std::to_string(l));
    levels.GetLevel(1)->GetComm(levels.GetLevel(1)->Add(0))->AddNode(0, 0);
    doc_->GetPages().SetLayersEditor(&window_);
    doc_->GetPages().SetCurrentPage(0);
    window_.SetVisible(true);
    driver_.ProcessMessages();
  }
  // The window is the last member and is destroyed first, so the pages must let go of it here,
  // while it still exists.
  ~LayersWindowTest() override {
    doc_->GetPages().SetLayersEditor(nullptr);
    SetMapDialogsModule(nullptr);
  }
  std::vector<std::string> LayerNames() {
    std::vector<std::string> names;
    for (int i = 0; i < page_->GetLayersCount(); ++i) names.push_back(page_->GetLayer(i)->LayerValues().GetValue(1));
    return names;
  }
  std::vector<std::string> Rows(vcl::TListBox& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.Items().Count(); ++i) rows.push_back(list.Items().Get(i));
    return rows;
  }

  testsupport::gui::GuiDriver driver_{[](const std::string& m) { ADD_FAILURE() << m; }};
  TMapPtr<TMapDocument> doc_ = MakeMap<TMapDocument>();
  TMapPage* page_ = nullptr;
  TMapLayersEdit window_{nullptr};
};

TEST_F(LayersWindowTest, TheWindowIsBuiltAsTheToolWindowAndShowsThePage) {
  EXPECT_EQ(window_.Window().Caption(), Ru("Слои"));
  EXPECT_EQ(window_.Window().Width(), 200);
  EXPECT_EQ(window_.Window().Height(), 300);
  EXPECT_EQ(window_.Window().FormStyle(), vcl::fsStayOnTop);
  EXPECT_EQ(window_.Tabs().Pages(1)->Caption(), Ru("Коммуникации"));
  EXPECT_EQ(Rows(window_.LayerList()), (std::vector<std::string>{"L0", "L1"}));
  EXPECT_EQ(Rows(window_.LevelList()), (std::vector<std::string>{"V0", "V1"}));
  // Rows are 20 pixels high, so the clicks at y = 10 in other tests land in the middle of row 0.
  EXPECT_EQ(window_.LayerList().ItemRect(1).Top - window_.LayerList().ItemRect(0).Top, 20);
  window_.SetBounds(30, 40);
  EXPECT_EQ(window_.Window().Left(), 30);
  EXPECT_EQ(window_.Window().Top(), 40);
  window_.SetPage(nullptr);
  EXPECT_EQ(window_.LayerList().Items().Count(), 0);
  // Commands without a page do nothing.
  window_.NewLayerClick(nullptr);
  window_.DeleteLevelClick(nullptr);
  window_.LayersVisibleClick(nullptr);
  EXPECT_EQ(page_->GetLayersCount(), 2);
  EXPECT_TRUE(TFakeDialogs::calls.empty());
}

// The answer queue is empty, so the dialog returns 2, and the layer is added all the same. It goes
// to row + 1, and its default name carries the new count: two layers and one more give "Layer3" at
// index 2.
TEST_F(LayersWindowTest, NewLayerGoesAfterTheSelectedRowWithItsDefaultsWhateverTheDialogSays) {
  window_.LayerList().SetItemIndex(1);
  window_.NewLayerClick(nullptr);
  ASSERT_EQ(TFakeDialogs::calls.size(), 1u);
  EXPECT_EQ(TFakeDialogs::calls[0].Caption, Ru("Параметры нового слоя"));
  EXPECT_EQ(TFakeDialogs::calls[0].Button1, "300");
  EXPECT_EQ(LayerNames(), (std::vector<std::string>{"L0", "L1", "Layer3"}));
  EXPECT_EQ(page_->GetLayer(2)->LayerValues().GetValue(0), "ID_NEW_LAYER");
  EXPECT_EQ(page_->CurrentLayer, 2);
  EXPECT_EQ(window_.LayerList().ItemIndex(), 2);
  // No row: first. No dialogs module at all: still added with its defaults.
  SetMapDialogsModule(nullptr);
  // Row -1 gives position -1 + 1 = 0, so the new layer becomes the first and the current one.
  window_.LayerList().SetItemIndex(-1);
  window_.NewLayerClick(nullptr);
  EXPECT_EQ(LayerNames().front(), "Layer4");
  EXPECT_EQ(page_->CurrentLayer, 0);
}

TEST_F(LayersWindowTest, DialogFieldsHold255BytesAndAlwaysEndInAZero) {
  const std::string longName(300, 'n');
  page_->GetLayer(0)->LayerValues().SetValue(1, longName);
  std::string seenName;
  // The buffer holds two fields of 256 bytes: the key at offset 0 and the name at 256. A name of
  // 300 characters must arrive cut to 255, leaving the last byte for the zero.
  TFakeDialogs::fill = [&](char* data) {
    seenName = std::string(data + 256, strnlen(data + 256, 256));
    // A module that fills the key field to its end, with no zero.
    std::memset(data, 'k', 256);
  };
  window_.LayerList().SetItemIndex(0);
  window_.LayerPropertiesClick(nullptr);
  EXPECT_EQ(seenName, std::string(255, 'n'));
  // The key filled to its end reads back as 255 characters, so it does not run on into the name
  // that follows. The values are stored although the dialog answered 2.
  EXPECT_EQ(page_->GetLayer(0)->LayerValues().GetValue(0), std::string(255, 'k'));
  EXPECT_EQ(page_->GetLayer(0)->LayerValues().GetValue(1), std::string(255, 'n'));
  // The name and key buffer keeps to its two fields.
  TKeyNameBuffer b;
  // A key too long for its field must not spill into the name, which therefore still reads "x".
  b.Put(std::string(400, 'a'), "x");
  EXPECT_EQ(b.Key().size(), 255u);
  EXPECT_EQ(b.Name(), "x");
}

TEST_F(LayersWindowTest, DeletingLayersAsksAsTheContentDemands) {
  struct Case {
    const char* name;
    int layers;  // kept on the page before the delete
    int row;
    std::deque<int> answers;
    std::string expectedText;
    int expectedCount;
  };
  // The cases run on one page, and each starts from what the last one left. After the first, only
  // the layer with an object remains, and the loops below bring the count back to what the case
  // needs by adding layers with an object. Row 1 therefore has content in the second and third
  // cases.
  const Case cases[] = {
      {"an empty layer goes without a question", 2, 0, {}, "", 1},
      {"a layer with objects is asked for and kept on No", 2, 1, {2}, "Удаляется слой, содержащий объекты! Продолжить?", 2},
      {"a layer with objects goes on Yes", 2, 1, {1}, "Удаляется слой, содержащий объекты! Продолжить?", 1},
      {"the only layer stays with a warning", 1, 0, {1}, "Невозможно удалить единственный слой!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (page_->GetLayersCount() > c.layers) page_->DeleteLayer(0);
    while (page_->GetLayersCount() < 2 && c.layers == 2) page_->GetLayer(page_->AddLayer())->Add(otCells);
    // The page was changed directly above, so the window is given it again to have its rows match
    // before one is selected.
    window_.SetPage(page_);
    TFakeDialogs::calls.clear();
    TFakeDialogs::answers = c.answers;
    window_.LayerList().SetItemIndex(c.row);
    int changes = 0;
    window_.OnMapVisibleChange = [&](vcl::TObject*) { ++changes; };
    window_.DeleteLayerClick(nullptr);
    EXPECT_EQ(page_->GetLayersCount(), c.expectedCount);
    if (c.expectedText.empty()) {
      EXPECT_TRUE(TFakeDialogs::calls.empty());
    } else {
      ASSERT_EQ(TFakeDialogs::calls.size(), 1u);
      EXPECT_EQ(TFakeDialogs::calls[0].Caption, Ru("Удаление слоя"));
      EXPECT_EQ(TFakeDialogs::calls[0].Text, Ru(c.expectedText.c_str()));
      EXPECT_EQ(TFakeDialogs::calls[0].TextColor, 0xFF);
      EXPECT_EQ(TFakeDialogs::calls[0].BackColor, vcl::clBtnFace);
    }
    const bool deleted = c.expectedCount < c.layers;
    // The change event comes once for a real delete and not at all when the layer stays, whether
    // by the answer No or because it is the only one. In the last case the queued 1 must not
    // delete it.
    EXPECT_EQ(changes, deleted ? 1 : 0);
    if (deleted) {
      EXPECT_EQ(page_->CurrentLayer, 0);
    }
  }
}

TEST_F(LayersWindowTest, LevelsDeleteToTheLastOneAndHiddenLevelsKeepTheirFlag) {
  TMapCommLevels& levels = page_->GetLevels();
  // The first level has no lines, so it goes without a question and the second moves to index 0.
  window_.LevelList().SetItemIndex(0);
  window_.DeleteLevelClick(nullptr);
  EXPECT_TRUE(TFakeDialogs::calls.empty());
  EXPECT_EQ(levels.GetCount(), 1);
  EXPECT_EQ(levels.CurrentLevel, 0);
  // The level left has a line: asked with the level's texts.
  TFakeDialogs::answers = {1};
  window_.LevelList().SetItemIndex(0);
  window_.DeleteLevelClick(nullptr);
  ASSERT_EQ(TFakeDialogs::calls.size(), 1u);
  EXPECT_EQ(TFakeDialogs::calls[0].Caption, Ru("Удаление уровня коммуникаций"));
  EXPECT_EQ(TFakeDialogs::calls[0].Text, Ru("Удаляется уровень, содержащий объекты! Продолжить?"));
  EXPECT_EQ(TFakeDialogs::calls[0].Icon, "ICONQUESTION");
  EXPECT_EQ(levels.GetCount(), 0);
  // Unlike layers, the last level may go, and -1 then stands for no current level.
  EXPECT_EQ(levels.CurrentLevel, -1);
  // A new level with a row of none: first, current.
  window_.NewLevelClick(nullptr);
  ASSERT_EQ(levels.GetCount(), 1);
  EXPECT_EQ(levels.GetLevel(0)->LevelValues().GetValue(1), "Level1");
  EXPECT_EQ(levels.GetLevel(0)->LevelValues().GetValue(0), "ID_NEW_LEVEL");
  EXPECT_EQ(levels.CurrentLevel, 0);
  // Hidden: a double-click changes nothing; the menu command makes it available again.
  window_.LevelList().SetItemIndex(0);
  window_.LevelHiddenClick(nullptr);
  EXPECT_EQ(levels.GetLevel(0)->Hidden, 1);
  int changes = 0;
  window_.OnCommsVisibleChange = [&](vcl::TObject*) { ++changes; };
  // The row is selected again before each command, so the test does not depend on the selection
  // outlasting the one before.
  window_.LevelList().SetItemIndex(0);
  window_.LevelsVisibleClick(nullptr);
  EXPECT_EQ(levels.GetLevel(0)->Visible, 1);
  // A hidden level ignores the double-click fully: its visible flag stays 1 and no change is
  // reported.
  EXPECT_EQ(changes, 0);
  window_.LevelList().SetItemIndex(0);
  window_.LevelHiddenClick(nullptr);
  EXPECT_EQ(levels.GetLevel(0)->Hidden, 0);
}

TEST_F(LayersWindowTest, UpAndDownMoveOneRowAndTheEndsStay) {
  int changes = 0;
  window_.OnMapVisibleChange = [&](vcl::TObject*) { ++changes; };
  window_.LayerList().SetItemIndex(0);
  window_.LayerUpClick(nullptr);
  // Up moves a row to the next higher index, so it takes L0 from 0 to 1, and Down moves it towards
  // 0. The current layer follows the moved row.
  EXPECT_EQ(LayerNames(), (std::vector<std::string>{"L1", "L0"}));
  EXPECT_EQ(page_->CurrentLayer, 1);
  window_.LayerList().SetItemIndex(1);
  window_.LayerUpClick(nullptr);
  EXPECT_EQ(LayerNames(), (std::vector<std::string>{"L1", "L0"}));
  window_.LayerList().SetItemIndex(0);
  window_.LayerDownClick(nullptr);
  EXPECT_EQ(LayerNames(), (std::vector<std::string>{"L1", "L0"}));
  // The event comes with every command: three were given, but only the first moved anything.
  EXPECT_EQ(changes, 3);
}

TEST_F(LayersWindowTest, ATabChangeDeselectsEverythingThenTellsWithTheTabs) {
  // The selected items lie in the second layer and the second level, so the deselection has to
  // cover the page's objects and its lines alike.
  page_->GetLayer(1)->GetObject(0)->Selected = 1;
  page_->GetLevels().GetLevel(1)->GetComm(0)->Selected = 1;
  vcl::TObject* sender = nullptr;
  window_.OnEditChange = [&](vcl::TObject* s) { sender = s; };
  // The tab strip lies outside the client area.
  const vcl::TRect tab = window_.Tabs().TabRect(1), client = window_.Tabs().ClientArea();
  // The click is given relative to the client area, so its origin is subtracted from the tab's
  // rectangle. The result may be negative, which is right for a point on the strip.
  driver_.Click(window_.Tabs(), vcl::TPoint{tab.Left + 5 - client.Left, tab.Top + 5 - client.Top});
  EXPECT_EQ(window_.GetActiveTab(), 1);
  EXPECT_EQ(sender, &window_.Tabs());
  EXPECT_EQ(page_->GetLayer(1)->GetObject(0)->Selected, 0);
  EXPECT_EQ(page_->GetLevels().GetLevel(1)->GetComm(0)->Selected, 0);
}

TEST_F(LayersWindowTest, ReadOnlyListsOpenNoMenuButClicksStillWork) {
  // Clearing the history first makes the count below tell only of the click that follows.
  vcl::ClearPopupHistory();
  driver_.RightClick(window_.LayerList(), vcl::TPoint{50, 10});
  ASSERT_EQ(driver_.Popups().size(), 1u);
  EXPECT_EQ(driver_.Popups()[0].Menu, &window_.LayerMenu());
  EXPECT_TRUE(driver_.PickPopupItem(Ru("Новый слой")));
  EXPECT_EQ(page_->GetLayersCount(), 3);
  window_.SetReadOnly(true);
  vcl::ClearPopupHistory();
  driver_.RightClick(window_.LayerList(), vcl::TPoint{50, 10});
  driver_.RightClick(window_.LevelList(), vcl::TPoint{50, 10});
  EXPECT_TRUE(driver_.Popups().empty());
  driver_.DoubleClick(window_.LayerList(), vcl::TPoint{50, 10});
  // Read-only blocks the menus, but a double-click on row 0 still switches the first layer's
  // visibility off.
  EXPECT_EQ(page_->GetLayer(0)->Visible, 0);
}

TEST_F(LayersWindowTest, RowsShowTheEyeForVisibleAndTheDotsForHiddenLevels) {
  page_->GetLayer(1)->Visible = 0;
  page_->GetLevels().GetLevel(1)->Hidden = 1;
  window_.SetPage(page_);
  const vcl::TRect r0 = window_.LayerList().ItemRect(0), r1 = window_.LayerList().ItemRect(1);
  // Colours are held as blue, green, red from the high byte down, so 0x0000FF is red. The point at
  // (3, 8) in a row lies on the eye, which the invisible layer's row must lack.
  EXPECT_EQ(driver_.Pixel(window_.LayerList(), r0.Left + 3, r0.Top + 8), 0x0000FF);
  EXPECT_NE(driver_.Pixel(window_.LayerList(), r1.Left + 3, r1.Top + 8), 0x0000FF);
  window_.Tabs().SetActivePageIndex(1);
  const vcl::TRect v0 = window_.LevelList().ItemRect(0), v1 = window_.LevelList().ItemRect(1);
  EXPECT_EQ(driver_.Pixel(window_.LevelList(), v0.Left + 3, v0.Top + 8), 0x0000FF);
  EXPECT_NE(driver_.Pixel(window_.LevelList(), v1.Left + 3, v1.Top + 8), 0x0000FF);
  // A hidden level has dots further right, at (11, 4), in place of the eye, so the two states can
  // be told apart by these points.
  EXPECT_EQ(driver_.Pixel(window_.LevelList(), v1.Left + 11, v1.Top + 4), 0x0000FF);
}

TEST_F(LayersWindowTest, OwnerDrawnMenuItemsHaveTheSharedLook) {
  vcl::TPopupMenu& menu = window_.LayerMenu();
  vcl::TMenuItem* second = menu.Items()->Items(1);
  second->SetChecked(true);
  menu.Items()->Items(2)->SetEnabled(false);
  // The same menu is rendered twice with its second item selected, once owner-drawn and once
  // plain, so the 20 extra pixels come from the owner drawing alone.
  const vcl::TMenuSurface drawn = menu.Render(nullptr, second);
  menu.SetOwnerDraw(false);
  const vcl::TMenuSurface plain = menu.Render(nullptr, second);
  menu.SetOwnerDraw(true);
  EXPECT_EQ(drawn.Bitmap.Width(), plain.Bitmap.Width() + 20);
  const vcl::TRect first = drawn.Entries[0].Rect, selected = drawn.Entries[1].Rect;
  // The mask drops the top byte, which is not part of the colour, before the comparison.
  auto pixel = [&](int x, int y) { return static_cast<vcl::TColor>(drawn.Bitmap.Pixel(x, y) & 0xFFFFFF); };
  EXPECT_EQ(pixel(first.Right - 3, first.Top + 3), 0xFFFFFF);
  EXPECT_EQ(pixel(selected.Right - 3, selected.Top + 3), 0xFF7070);
  EXPECT_EQ(pixel(15, first.Top + 10), 0xFFE0E0) << "the gutter";
  // The tick of a checked item, in black.
  bool tick = false;
  // Searches the left part of the checked row, columns 3 to 11, and stops at the first black
  // pixel, so the test does not fix the tick's exact shape.
  for (int y = selected.Top; y < selected.Bottom && !tick; ++y)
    for (int x = selected.Left + 3; x < selected.Left + 12 && !tick; ++x) tick = pixel(x, y) == 0;
  EXPECT_TRUE(tick);
}
}  // namespace
}  // namespace mapuitest
