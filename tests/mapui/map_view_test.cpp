// The map view through the driver's real event path: pixel mouse events into
// the control, hit tests, panning, events and the document's life.
#include <gtest/gtest.h>

#include "mapui/MapFind.h"
#include "mapui/MapLayerInspectorLink.h"
#include "mapui/MapNavigate.h"
#include "mapui/MapObjectEdit.h"
#include "mapui/MapStateSelector.h"
#include "platform/vcl/ComponentRegistry.h"
#include "tests/mapui/MapUiFixture.h"

namespace mapuitest {
namespace {
using vcl::mbLeft;
using vcl::mbRight;
using vcl::TPoint;

TEST_F(MapViewTest, SubUnitPanStepsAddUpAndNegativeOnesTruncateTowardZero) {
  LoadHitDocument(300);
  int moves = 0;
  view_->OnMapMove = [&](vcl::TObject* s, TMapPage* p) {
    EXPECT_EQ(s, view_);
    EXPECT_EQ(p, &Page());
    ++moves;
  };
  // The pan measures from a remembered point, here (100, 100). A move that makes no whole unit
  // leaves that point where it is, so the pixels add up: 1/3 and 2/3 give 0, then 3/3 gives one
  // unit.
  driver_.MouseDown(*view_, mbRight, TPoint{100, 100});
  // At 300 % a pixel is a third of a unit: the last point stays until a unit is made.
  driver_.MoveMouse(*view_, TPoint{101, 100}, {vcl::ssRight});
  driver_.MoveMouse(*view_, TPoint{102, 100}, {vcl::ssRight});
  EXPECT_EQ(Page().ViewX, 0);
  driver_.MoveMouse(*view_, TPoint{103, 100}, {vcl::ssRight});
  EXPECT_EQ(Page().ViewX, -1);
  // Two pixels back make -2/3 of a unit: zero, not minus one.
  driver_.MoveMouse(*view_, TPoint{101, 100}, {vcl::ssRight});
  // The remembered point is still x 103 after this move, so going on to x 100 makes -3/3 and
  // brings the origin from -1 back to 0.
  EXPECT_EQ(Page().ViewX, -1);
  driver_.MoveMouse(*view_, TPoint{100, 97}, {vcl::ssRight});
  EXPECT_EQ(Page().ViewX, 0);
  EXPECT_EQ(Page().ViewY, 1);
  // Every move during the pan raises the event, also the three that shifted nothing.
  EXPECT_EQ(moves, 5);
  driver_.MouseUp(*view_, mbRight, TPoint{100, 97});
}

// A pan re-uses what was painted and paints the strips it exposed: the window
// then shows what a whole repaint shows, at scales of whole pixels and not,
// and after the model painted the page itself.
TEST_F(MapViewTest, APanShowsWhatAWholeRepaintShows) {
  // Every third pixel in both directions is read, which for 400 x 300 makes 134 x 100 samples.
  auto pixels = [&] {
    std::vector<vcl::TColor> out;
    for (int y = 0; y < view_->Height(); y += 3)
      for (int x = 0; x < view_->Width(); x += 3) out.push_back(driver_.Pixel(*view_, x, y));
    return out;
  };
  // At 300 % a 10 pixel move is 3 1/3 units, so a remainder is carried on; at 50 % one pixel is
  // two units.
  for (int scale : {100, 200, 300, 50}) {
    SCOPED_TRACE(scale);
    LoadHitDocument(scale);
    // Grid lines run across the whole view, so a strip painted out of place shows up in the
    // comparison.
    Page().GridStep = 50;
    view_->Paint();
    driver_.MouseDown(*view_, mbRight, TPoint{100, 100});
    // The points are absolute, so the steps are (10, 0), (0, -7), (-15, 27) and (65, -80): one
    // sideways, one upward and two slanting, which expose strips on two sides.
    for (auto [x, y] : {std::pair{110, 100}, {110, 93}, {95, 120}, {160, 40}}) {
      driver_.MoveMouse(*view_, TPoint{x, y}, {vcl::ssRight});
      // The pixels must be read before Paint, which draws over the result of the pan.
      std::vector<vcl::TColor> panned = pixels();
      view_->Paint();
      EXPECT_EQ(panned, pixels()) << "after the move to " << x << "," << y;
    }
    // The model paints the page itself (a layer change): the next pan starts anew.
    Page().GetLayer(0)->Visible = !Page().GetLayer(0)->Visible;
    // The button is still held, so the next move goes on with the same pan. If it re-used the
    // picture from before the layer change, old and new content would stand side by side.
    Page().Paint();
    driver_.MoveMouse(*view_, TPoint{150, 50}, {vcl::ssRight});
    std::vector<vcl::TColor> panned = pixels();
    view_->Paint();
    EXPECT_EQ(panned, pixels()) << "after the page painted itself";
    driver_.MouseUp(*view_, mbRight, TPoint{150, 50});
  }
}

TEST_F(MapViewTest, AReleaseAfterAPanRaisesMouseUpButNoClick) {
  LoadHitDocument();
  std::vector<std::string> seen;
  // The handlers get map coordinates, not pixels; the texts collected here depend on that.
  view_->OnMapMouseDown = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int x, int y) {
    seen.push_back("down " + std::to_string(x) + "," + std::to_string(y));
  };
  view_->OnMapMouseUp = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int x, int y) {
    seen.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  };
  view_->OnMapObjectClick = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapObject*) {
    seen.push_back("object");
  };
  view_->OnCommObjectClick = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapComm*) {
    seen.push_back("line");
  };
  driver_.MouseDown(*view_, mbRight, TPoint{105, 105});
  driver_.MoveMouse(*view_, TPoint{115, 105}, {vcl::ssRight});
  driver_.MouseUp(*view_, mbRight, TPoint{115, 105});
  // The origin moved 10 units left, so the release point is map (105, 105).
  EXPECT_EQ(seen, (std::vector<std::string>{"down 105,105", "up 105,105"}));
  // The origin stays at -10 after the pan, so pixel (105, 205) is map (95, 205). No object or line
  // is there, and just the two mouse events come.
  seen.clear();
  driver_.Click(*view_, TPoint{105, 205});
  EXPECT_EQ(seen, (std::vector<std::string>{"down 95,205", "up 95,205"}));
}

TEST_F(MapViewTest, HitOrderLinesOfShownLevelsFirstThenTheLastVisibleLayer) {
  LoadHitDocument();
  TMapObject* first = Page().GetLayer(0)->GetObject(0);
  TMapObject* second = Page().GetLayer(1)->GetObject(0);
  TMapComms* level = Page().GetLevels().GetLevel(0);
  struct Case {
    const char* name;
    uint8_t levelVisible, levelHidden, secondLayerVisible;
    TPoint at;
    std::string expected;
  };
  const Case cases[] = {
      {"a line beats the objects under it", 1, 0, 1, {105, 100}, "line0"},
      {"the last layer wins among objects", 1, 0, 1, {105, 112}, "second"},
      {"a hidden level is never reported", 1, 1, 1, {105, 100}, "second"},
      {"an invisible level is never reported", 0, 0, 1, {105, 100}, "second"},
      {"an invisible layer is passed over", 0, 0, 0, {105, 100}, "first"},
      {"the far line alone", 1, 0, 1, {50, 250}, "line1"},
      {"nothing", 1, 0, 1, {390, 20}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    level->Visible = c.levelVisible;
    level->Hidden = c.levelHidden;
    Page().GetLayer(1)->Visible = c.secondLayerVisible;
    // A fresh text for each case: if no handler runs it stays empty, which is what the last row
    // expects.
    std::string got;
    // Set anew in each round, because the handler writes to this round's text.
    view_->OnMapObjectClick = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapObject* o) {
      got = o == first ? "first" : o == second ? "second" : "?";
    };
    view_->OnCommObjectClick = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapComm* l) {
      got = "line" + std::to_string(level->GetComm(0) == l ? 0 : 1);
    };
    driver_.Click(*view_, c.at);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(MapViewTest, ARightClickOnALinePopsTheSelectorUpAtTheCursorBeforeTheClickEvent) {
  LoadHitDocument();
  TMapComm* line = Page().GetLevels().GetLevel(0)->GetComm(0);
  line->States().AddState(true);
  view_->CommStateSelector = 1;
  bool openAtEvent = false;
  int events = 0;
  view_->OnCommObjectClick = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapComm* l) {
    EXPECT_EQ(l, line);
    // The order can be seen from inside the event alone: after the click the selector would be
    // open either way.
    openAtEvent = view_->StateSelector().Window().Visible() && view_->StateSelector().Line() == line;
    ++events;
  };
  driver_.Click(*view_, TPoint{50, 100});
  EXPECT_FALSE(view_->StateSelector().Window().Visible()) << "a left click pops nothing up";
  EXPECT_EQ(events, 1);
  driver_.RightClick(*view_, TPoint{50, 100});
  EXPECT_TRUE(openAtEvent);
  EXPECT_EQ(events, 2);
  // The selector is a window of its own and is placed in screen coordinates, so the click point is
  // converted before comparing.
  const TPoint screen = view_->ClientToScreen(TPoint{50, 100});
  EXPECT_EQ(view_->StateSelector().Window().Left(), screen.X);
  EXPECT_EQ(view_->StateSelector().Window().Top(), screen.Y);
  view_->StateSelector().Close();
}

TEST_F(MapViewTest, OnlyTheLineEventAssignedStillReportsLines) {
  LoadHitDocument();
  int lines = 0;
  // OnMapObjectClick stays unset: the search for lines must not depend on it.
  view_->OnCommObjectClick = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, TMapComm*) { ++lines; };
  driver_.Click(*view_, TPoint{50, 100});
  EXPECT_EQ(lines, 1);
}

TEST_F(MapViewTest, TheControlIsNeverSmallerThan300By200AndAResizeDoesNotRepaint) {
  LoadHitDocument();
  int paints = 0;
  view_->OnMapPaint = [&](vcl::TObject*, void*, TMapPage*, vcl::TRect) { ++paints; };
  // Both values are below the minimum and are raised to it: 100 becomes 300 and 50 becomes 200.
  view_->SetWidth(100);
  view_->SetHeight(50);
  EXPECT_EQ(view_->Width(), 300);
  EXPECT_EQ(view_->Height(), 200);
  // The page is told the width the control really got, not the 100 that was asked for.
  EXPECT_EQ(Page().ViewPixelWidth(), 300);
  EXPECT_EQ(paints, 0);
  // The handler knows this test's locals: it goes before the view paints again.
  view_->OnMapPaint = nullptr;
}

TEST_F(MapViewTest, PanModeZeroMovesTheBackgroundPictureAndLeavesTheOrigin) {
  LoadHitDocument();
  view_->PanMode = 0;
  driver_.MouseDown(*view_, mbRight, TPoint{100, 100});
  driver_.MoveMouse(*view_, TPoint{110, 95}, {vcl::ssRight});
  driver_.MouseUp(*view_, mbRight, TPoint{110, 95});
  EXPECT_EQ(Page().ViewX, 0);
  EXPECT_EQ(Page().ViewY, 0);
  // The picture moves with the mouse, by 110 - 100 = 10 and 95 - 100 = -5. An origin moves the
  // opposite way.
  EXPECT_EQ(Page().BackgroundImage().X, 10);
  EXPECT_EQ(Page().BackgroundImage().Y, -5);
}

TEST_F(MapViewTest, ALoadCentresEveryPageOnItsBox) {
  auto doc = MakeMap<TMapDocument>();
  // Filling the document twice gives it at least two pages, so the loop also covers pages other
  // than the current one.
  FillHitDocument(*doc);
  testsupport::FillSampleDocument(*doc);
  view_->set_FileName(Write(*doc));
  TMapPages& pages = view_->Document()->GetPages();
  ASSERT_GE(pages.GetCount(), 2);
  for (int i = 0; i < pages.GetCount(); ++i) {
    TMapPage& p = *pages.GetPage(i);
    int32_t x = 0, y = 0, w = 0, h = 0;
    p.GetSize(x, y, w, h);
    // The probe sends the centre through the same SetViewCoord, so whatever that does to its
    // arguments is in the expected value too. A box from 100 with a width of 51 gives 100 + 51 / 2
    // = 125.
    TMapPage probe(nullptr);
    probe.SetViewCoord(x + w / 2, y + h / 2);
    EXPECT_EQ(p.ViewX, probe.ViewX) << i;
    EXPECT_EQ(p.ViewY, probe.ViewY) << i;
  }
}

TEST_F(MapViewTest, AnEmptyNameGivesAFreshOnePageDocumentWithoutRepaint) {
  LoadHitDocument();
  // The counted reference keeps the old document alive past the switch. Without it the new
  // document could even get the same address, and the comparison below would mean nothing.
  TMapPtr<TMapDocument> held(view_->Document());
  int paints = 0;
  view_->OnMapPaint = [&](vcl::TObject*, void*, TMapPage*, vcl::TRect) { ++paints; };
  view_->set_FileName("");
  EXPECT_NE(view_->Document(), held.Get());
  // An empty name gives one page, whereas a loaded document may have none.
  EXPECT_EQ(view_->Document()->GetPages().GetCount(), 1);
  EXPECT_EQ(view_->FileName(), "");
  EXPECT_EQ(paints, 0);
  // A script's reference keeps the old document whole.
  EXPECT_EQ(held->GetPages().GetCount(), 1);
  EXPECT_EQ(held->GetPages().GetPage(0)->GetLayersCount(), 2);
  // The view has taken its layers window off the old page, so later changes made there no longer
  // reach it.
  EXPECT_EQ(held->GetPages().GetPage(0)->LayersEditor(), nullptr);
}

TEST_F(MapViewTest, AFailedLoadKeepsTheDocumentItsNameAndItsView) {
  LoadHitDocument();
  // A position other than the one a load sets, so a view that was reset by a failed load would be
  // noticed.
  Page().SetViewCoord(12, 34);
  TMapDocument* before = view_->Document();
  const AnsiString name = view_->FileName();
  const std::string bad = dir_.File("bad.zsm");
  std::ofstream(bad, std::ios::binary) << "not a map document at all";
  // Each failing load brings up one box, so each gets its own answer: first unreadable content,
  // then a file that does not exist.
  driver_.AnswerMessageBox(vcl::mrOk);
  view_->set_FileName(bad);
  driver_.AnswerMessageBox(vcl::mrOk);
  view_->set_FileName(dir_.File("missing.zsm"));
  // The same pointer is expected: the document stays in place and is not read again from its name.
  EXPECT_EQ(view_->Document(), before);
  EXPECT_EQ(view_->FileName(), name);
  EXPECT_EQ(Page().ViewX, 12);
  EXPECT_EQ(Page().ViewY, 34);
  EXPECT_EQ(Page().GetLayersCount(), 2);
}

TEST_F(MapViewTest, ALoadResetsWhatPointedIntoTheOldDocument) {
  LoadHitDocument();
  view_->ShowFindDialog();
  // Three windows now refer to the old document: the search window to its page, the selector to a
  // line and the layers window to the page's layers. Each must let go before that document is
  // freed.
  ASSERT_EQ(view_->FindWindow().Page(), &Page());
  TMapComm* line = Page().GetLevels().GetLevel(0)->GetComm(0);
  line->States().AddState(true);
  view_->StateSelector().Popup(line, 10, 10);
  ASSERT_TRUE(view_->StateSelector().Window().Visible());
  // A document without pages: the layers window is never told by the model.
  auto empty = MakeMap<TMapDocument>();
  view_->set_FileName(Write(*empty, "empty.zsm"));
  EXPECT_EQ(view_->Document()->GetPages().GetCount(), 0);
  EXPECT_EQ(view_->OwnLayersEdit().GetPage(), nullptr);
  EXPECT_EQ(view_->OwnLayersEdit().LayerList().Items().Count(), 0);
  EXPECT_EQ(view_->FindWindow().Page(), nullptr);
  EXPECT_EQ(view_->FindWindow().ResultCount(), 0);
  EXPECT_FALSE(view_->StateSelector().Window().Visible());
  // Hiding the selector is not enough: a line kept from the old document would be a dangling
  // pointer.
  EXPECT_EQ(view_->StateSelector().Line(), nullptr);
  // The search window is shared between views, so it is not left open for the tests that follow.
  view_->FindWindow().Window().Hide();
}

TEST_F(MapViewTest, OnFindFocusedCentresTheViewOnThePoint) {
  LoadHitDocument(200);
  // The call stands for a report from the search window; the sender may be null.
  view_->OnFindFocused(nullptr, 1000, 500);
  // Half of 400 x 300 pixels at 200 % is 100 x 75 units.
  EXPECT_EQ(Page().ViewX, 900);
  // The origin is the point less half the view: 1000 - 100 = 900 and 500 - 75 = 425.
  EXPECT_EQ(Page().ViewY, 425);
}

TEST_F(MapViewTest, OnMapPaintRunsAfterTheContentAndBeforeTheGrid) {
  LoadHitDocument();
  Page().GridStep = 50;
  // With the origin at -10 a map position is drawn 10 pixels further on: map x 50 is at pixel 60,
  // and the symbol's corner at 110, so pixel 115 lies inside it.
  Page().SetViewCoord(-10, -10);
  int calls = 0;
  view_->OnMapPaint = [&](vcl::TObject* s, void* dc, TMapPage* p, vcl::TRect) {
    EXPECT_EQ(s, view_);
    EXPECT_EQ(p, &Page());
    ++calls;
    // Cover everything drawn so far with blue.
    vcl::TCanvas c(static_cast<gdi::HDC>(dc));
    c.Brush().SetColor(vcl::clBlue);
    // The fill covers the whole 400 x 300 view, so a pixel of another colour was drawn after the
    // handler.
    c.FillRect({0, 0, 400, 300});
  };
  view_->Paint();
  EXPECT_EQ(calls, 1);
  // The symbol at (100, 100) is under the blue; the grid line at map x 50 is above it.
  EXPECT_EQ(driver_.Pixel(*view_, 115, 115), vcl::clBlue);
  bool gridAbove = false;
  // One pixel of another colour in the column is enough, so the line need not be solid.
  for (int y = 0; y < 300 && !gridAbove; ++y) gridAbove = driver_.Pixel(*view_, 60, y) != vcl::clBlue;
  EXPECT_TRUE(gridAbove);
}

// A stand-alone inspector whose layers window is a plain member, so the window ends together with
// the component. That is the case the last part of the test needs.
class TTestInspector : public vcl::TComponent, public IMapLayerInspector {
 public:
  // The window gets no owner, because its life is already tied to the inspector that contains it.
  explicit TTestInspector(vcl::TComponent* owner) : vcl::TComponent(owner), window_(nullptr) {}
  mapui::TMapLayersEdit* LayersWindow() override { return &window_; }
  vcl::TComponent* InspectorComponent() override { return this; }
  mapui::TMapLayersEdit window_;
};

TEST_F(MapViewTest, ALayerInspectorsWindowServesTheDocumentUntilNullOrItsEnd) {
  LoadHitDocument();
  auto* inspector = vcl::NewComponent<TTestInspector>(form_);
  view_->SetLayerInspector(inspector);
  EXPECT_EQ(Page().LayersEditor(), &inspector->window_);
  // The window is filled as it is attached: both layers are listed without any change to the
  // document.
  EXPECT_EQ(inspector->window_.LayerList().Items().Count(), 2);
  std::vector<int> tabs;
  view_->OnLayersChange = [&](vcl::TObject* s, int tab) {
    EXPECT_EQ(s, view_);
    tabs.push_back(tab);
  };
  // The handler is called directly, so the tab and the level have to be chosen first. The 1 of
  // this tab is what OnLayersChange must pass on.
  inspector->window_.Tabs().SetActivePageIndex(1);
  inspector->window_.LevelList().SetItemIndex(0);
  inspector->window_.LevelsVisibleClick(nullptr);
  EXPECT_EQ(tabs, std::vector<int>{1});
  view_->SetLayerInspector(nullptr);
  EXPECT_EQ(Page().LayersEditor(), &view_->OwnLayersEdit());
  // Detaching has to clear the page of the inspector's window too, since that window lives on and
  // would otherwise keep pointing into the document.
  EXPECT_EQ(inspector->window_.GetPage(), nullptr);
  view_->SetLayerInspector(inspector);
  // Freed while still attached: the view must drop the window by itself and go back to its own.
  inspector->Free();
  EXPECT_EQ(view_->AttachedLayersEdit(), nullptr);
  EXPECT_EQ(Page().LayersEditor(), &view_->OwnLayersEdit());
}

TEST_F(MapViewTest, TheOwnLayersWindowIsReadOnlyAndTellsOfChanges) {
  LoadHitDocument();
  mapui::TMapLayersEdit& own = view_->OwnLayersEdit();
  EXPECT_TRUE(own.ReadOnly());
  EXPECT_EQ(own.LayerList().PopupMenu(), nullptr);
  view_->set_LayersEdit(true);
  EXPECT_TRUE(view_->get_LayersEdit());
  std::vector<int> tabs;
  view_->OnLayersChange = [&](vcl::TObject*, int tab) { tabs.push_back(tab); };
  driver_.Click(own.LayerList(), TPoint{50, 30});
  // The point at y 30 falls on the second row, index 1.
  EXPECT_EQ(Page().CurrentLayer, 1);
  driver_.DoubleClick(own.LayerList(), TPoint{50, 30});
  // Read-only does not cover visibility: a double click still switches the layer off.
  EXPECT_EQ(Page().GetLayer(1)->Visible, 0);
  // The click and the double click raise four events between them, all from tab 0.
  EXPECT_EQ(tabs, (std::vector<int>{0, 0, 0, 0}));
  view_->set_LayersEdit(false);
}

TEST_F(MapViewTest, ThePaletteListsTheViewAndTheNavigatorOnTheirPage) {
  // The order of these two calls is the order expected in the list below.
  ZarnMelvan::Register();
  MapNavigate::Register();
  const auto classes = vcl::PaletteClasses("ZarnMelvan");
  // Stops the test on a wrong count, before the two entries are indexed.
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].Name, "TZarnMelvan");
  EXPECT_EQ(classes[1].Name, "TMapNavigate");
  vcl::TComponent* view = classes[0].Create(form_);
  vcl::TComponent* navigator = classes[1].Create(form_);
  EXPECT_NE(dynamic_cast<TZarnMelvan*>(view), nullptr);
  EXPECT_NE(dynamic_cast<TMapNavigate*>(navigator), nullptr);
  navigator->Free();
  view->Free();
}

TEST_F(MapViewTest, TheMouseDownEventComesBeforeTheButtonCountsAsHeld) {
  LoadHitDocument();
  // A move sent from inside the down event is no pan yet.
  view_->OnMapMouseDown = [&](vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
    // The shift state claims a held right button, but the view must go by its own record. If it
    // panned here, ViewX would become 100 - 150 = -50.
    view_->FormMouseMove(view_, {vcl::ssRight}, 150, 150);
  };
  driver_.MouseDown(*view_, mbRight, TPoint{100, 100});
  EXPECT_EQ(Page().ViewX, 0);
  driver_.MoveMouse(*view_, TPoint{90, 100}, {vcl::ssRight});
  // The pan starts from the press at x 100, not from the 150 sent inside the event: 100 - 90 = 10.
  EXPECT_EQ(Page().ViewX, 10);
  driver_.MouseUp(*view_, mbRight, TPoint{90, 100});
}

TEST_F(MapViewTest, TwoViewsShareTheSearchWindowAndTheSurvivorGetsItsReports) {
  LoadHitDocument();
  auto* second = vcl::NewComponent<TZarnMelvan>(form_);
  second->SetParent(form_);
  // The size differs from the first view's, so centring by the wrong view would give another
  // origin.
  second->SetBounds(0, 0, 300, 200);
  EXPECT_EQ(&second->FindWindow(), &view_->FindWindow());
  second->Free();
  // The shared window now reports to the first view, which is still alive.
  ASSERT_TRUE(view_->FindWindow().OnFindFocused);
  // At 100 % half of the first view is 200 x 150 units, so this point puts its origin at (0, 0).
  // Half of 300 x 200 would have given (50, 50).
  view_->FindWindow().OnFindFocused(nullptr, 200, 150);
  EXPECT_EQ(Page().ViewX, 0);
  EXPECT_EQ(Page().ViewY, 0);
}
}  // namespace
}  // namespace mapuitest
