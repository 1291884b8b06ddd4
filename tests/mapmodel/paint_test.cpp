// Page painting: background colour and image, grid and labels, compass,
// selection frame, the paint hook, drawn lists and painting into a window.
#include <gtest/gtest.h>

#include <algorithm>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapDraw.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/platform/gdi/RasterFixture.h"
#include "tests/platform/vcl_gui/GuiFixture.h"
#include "tests/support/MapFixtures.h"

using rastertest::kBlack;
using rastertest::kBlue;
using rastertest::kGreen;
using rastertest::kRed;
using rastertest::kWhite;
using rastertest::Surface;

namespace {
constexpr int kSize = 128;
constexpr gdi::COLORREF kFrame = 0xCFCFCF;

// Each test gets a new document with one page and a 128 by 128 surface, and paints through
// PaintInto, so pixels and logged texts can be read without a window. Member order matters: page
// binds to an object inside doc, so doc must be built first, and page is valid only while doc
// lives.
struct Paint : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  Surface s{kSize, kSize};
  gdi::TTextLog log;

  void SetUp() override {
    page.SetView(nullptr, 0, 0, kSize, kSize);
    page.SetBGColor(int32_t(kWhite));
    gdi::SetTextLog(s.dc(), &log);
  }
  // The log member is destroyed before s, so the surface must forget its address first.
  void TearDown() override { gdi::SetTextLog(s.dc(), nullptr); }

  // The surface goes back to white and the log is emptied, so a check after Repaint can't pass on
  // what an earlier paint left.
  void Repaint() {
    s.Fill(kWhite);
    log.clear();
    page.PaintInto(s.dc());
  }
  int CountInColumn(int x, int y0, int y1, gdi::COLORREF c) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) n += s.at(x, y) == c;
    return n;
  }
  // Returns the first record with exactly this text, or null. The pointer leads into log and is no
  // longer valid after the next Repaint.
  const gdi::TTextRecord* Text(const std::string& text) const {
    auto it = std::find_if(log.begin(), log.end(), [&](const gdi::TTextRecord& r) { return r.Text == text; });
    return it == log.end() ? nullptr : &*it;
  }
};
}  // namespace

TEST_F(Paint, BackgroundColourFillsTheView) {
  page.GridStep = 0;
  page.SetBGColor(0x11223344);  // the top byte is no colour
  Repaint();
  EXPECT_EQ(s.at(0, 0), 0x223344u);
  EXPECT_EQ(s.at(kSize - 1, 10), 0x223344u);
}

TEST_F(Paint, BackgroundImageCoversOnlyWhatItHolds) {
  page.GridStep = 0;
  page.SetBGColor(int32_t(kBlue));
  TBMP& image = page.BackgroundImage();
  image.SetWidth(10);
  image.SetHeight(10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) image.Bitmap().SetPixel(x, y, vcl::TColor(kRed));
  // At image scale 200 the 10 image pixels span 5 units, so pixel 3 is red and 6 is background.
  // With the page at 200% the 10 units spread over 20 pixels: 15 is red, 25 is not. At X = -5 only
  // columns 0 to 4 stay in view.
  struct Case {
    const char* name;
    int32_t x, y, scale, pageScale;
    uint8_t visible;
    std::vector<std::pair<std::pair<int, int>, gdi::COLORREF>> pixels;
  } cases[] = {
      {"at its place", 0, 0, 100, 100, 1, {{{5, 5}, kRed}, {{9, 9}, kRed}, {{10, 10}, kBlue}, {{60, 60}, kBlue}}},
      {"two image pixels a unit", 0, 0, 200, 100, 1, {{{3, 3}, kRed}, {{6, 6}, kBlue}}},
      {"page at 200%", 0, 0, 100, 200, 1, {{{15, 15}, kRed}, {{25, 25}, kBlue}}},
      {"left of the view", -5, 0, 100, 100, 1, {{{3, 3}, kRed}, {{6, 6}, kBlue}}},
      {"image scale 0", 0, 0, 0, 100, 1, {{{3, 3}, kBlue}}},
      {"hidden", 0, 0, 100, 100, 0, {{{3, 3}, kBlue}}},
  };
  for (const Case& c : cases) {
    image.X = c.x;
    image.Y = c.y;
    image.Scale = c.scale;
    image.Visible = c.visible;
    page.SetScale(c.pageScale);
    Repaint();
    for (const auto& [p, colour] : c.pixels) EXPECT_EQ(s.at(p.first, p.second), colour) << c.name << " " << p.first;
  }
}

// At 100% the step of 10 puts lines at 0, 10, 20 and so on; the one at 0 is solid, the one at 10
// dotted. At 50% they would fall 5 pixels apart, so x = 5 must stay empty, while the next tenth
// line, at 100 units, lands on x = 50.
TEST_F(Paint, GridSolidEveryTenthLineAndOnlyThoseBelow100) {
  page.GridStep = 10;
  page.GridFlags = 0x100;  // no labels
  Repaint();
  EXPECT_EQ(CountInColumn(0, 20, 60, kBlack), 40) << "every tenth line solid";
  const int dots = CountInColumn(10, 20, 60, kBlack);
  EXPECT_GT(dots, 5);
  EXPECT_LT(dots, 35);
  EXPECT_LT(CountInColumn(10, 20, 60, kBlack), 40);
  EXPECT_TRUE(log.empty());

  page.SetScale(50);
  Repaint();
  // The rows stop at 45 because the solid horizontal line at row 50 would add a black pixel to the
  // column.
  EXPECT_EQ(CountInColumn(5, 20, 45, kBlack), 0) << "a line between the tenth ones";
  EXPECT_EQ(CountInColumn(50, 20, 45, kBlack), 25);
  EXPECT_EQ(CountInColumn(0, 20, 45, kBlack), 25);
}

TEST_F(Paint, GridLabels) {
  page.GridFlags = 0x002;  // distances
  Repaint();
  struct Label {
    const char* text;
    int x, y;
  };
  // Text and place are matched together, since "100" stands on both axes and Text would find just
  // the first. Labels sit 3 pixels right of and below the lines they name.
  for (const Label& l : {Label{"0", 3, 3}, Label{"100", 103, 3}, Label{"100", 3, 103}}) {
    auto it = std::find_if(log.begin(), log.end(),
                           [&](const gdi::TTextRecord& r) { return r.Text == l.text && r.X == l.x && r.Y == l.y; });
    EXPECT_NE(it, log.end()) << l.text << " at " << l.x << "," << l.y;
  }
  page.ViewX = 1005;
  page.ViewY = -2000;
  Repaint();
  // The first line sits at the step below the origin: 1000 (at -5 pixels), 1100 (95).
  EXPECT_NE(Text("1 000"), nullptr);
  EXPECT_NE(Text("1 100"), nullptr);
  EXPECT_NE(Text("-2 000"), nullptr);

  // The page's own default: degrees.
  page.GridFlags = 0x102;
  page.ViewX = page.ViewY = 0;
  Repaint();
  EXPECT_EQ(log.front().Text, LongitudeText(page, 0, 0));
  EXPECT_NE(Text(LatitudeText(page, 100)), nullptr);
  page.GridFlags = 0x202;  // a kind without texts
  Repaint();
  for (const gdi::TTextRecord& r : log) EXPECT_EQ(r.Text, "");
}

TEST_F(Paint, CompassColourByHemisphere) {
  page.GridStep = 0;
  Repaint();
  // The compass box starts 52 pixels in from the right and bottom edges and its centre is 23
  // further, so both coordinates are 128 - 52 + 23 = 99.
  const int cx = kSize - 52 + 23, cy = kSize - 52 + 23;
  EXPECT_EQ(s.at(cx, cy), kRed);
  page.ViewY = -1000000;
  Repaint();
  EXPECT_EQ(s.at(cx, cy), kBlue);
  EXPECT_EQ(s.at(kSize - 52 + 23, kSize - 52 + 8), kBlue);  // the star's top
}

TEST_F(Paint, SelectionFrame) {
  page.GridStep = 0;
  // The frame is given as left, top, right, bottom. Handles begin 3 pixels before a corner: at (7,
  // 7) for the top-left and (47, 37) for the bottom-right.
  page.SelectionFrame = {10, 10, 50, 40};
  Repaint();
  EXPECT_EQ(s.at(12, 10), kFrame);
  EXPECT_EQ(s.at(50, 20), kFrame);
  EXPECT_EQ(s.at(7, 7), kFrame) << "handle";
  EXPECT_EQ(s.at(8, 8), kWhite) << "handle filled with the background";
  EXPECT_EQ(s.at(47, 37), kFrame) << "handle at the bottom-right";
  page.RubberBand = 1;
  Repaint();
  EXPECT_EQ(s.at(12, 10), kFrame);
  EXPECT_EQ(s.at(7, 7), kWhite);
  // Left equals right, so the frame has no width and nothing of it may be drawn.
  page.SelectionFrame = {10, 10, 10, 40};
  Repaint();
  EXPECT_EQ(s.Count(kFrame), 0);
}

TEST_F(Paint, HookComesAfterTheContentAndBeforeTheGrid) {
  page.GridFlags = 0x100;
  // The view starts on a tenth line in both directions, so solid lines run along pixel column 0
  // and row 0. That makes (60, 0) and (0, 1) fit to tell whether the grid is there yet.
  page.ViewX = 100;
  page.ViewY = 200;
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  TMapObject& o = *layer.GetObject(layer.Add(otCells));
  o.SetCellSize(20, 20);
  o.SetPosition(100, 200);
  for (int i = 0; i < 20; ++i) o.SetCell(i, i, true);
  o.SetColor(int32_t(kBlue));
  int calls = 0;
  doc->PaintHook = [&](void* dc, TMapPage* p, const TMapRect& view) {
    ++calls;
    EXPECT_EQ(dc, s.dc());
    EXPECT_EQ(p, &page);
    EXPECT_EQ(view, (TMapRect{100, 200, 100 + kSize, 200 + kSize}));
    EXPECT_EQ(s.at(5, 5), kBlue) << "content already drawn";
    EXPECT_EQ(s.at(60, 0), kWhite) << "grid not yet drawn";
    gdi::HBRUSH green = gdi::CreateSolidBrush(kGreen);
    gdi::FillRect(s.dc(), gdi::RECT{0, 0, 30, 30}, green);
    gdi::DeleteObject(green);
  };
  Repaint();
  // Without this count the checks inside the hook could be skipped unnoticed.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.at(0, 1), kBlack) << "the grid over the hook's drawing";
  EXPECT_EQ(s.at(5, 5), kGreen);
}

TEST_F(Paint, DrawnListsFollowTheLastPaint) {
  page.GridStep = 0;
  TMapObjects& shown = *page.GetLayer(page.AddLayer());
  TMapObjects& hidden = *page.GetLayer(page.AddLayer());
  hidden.Visible = 0;
  auto cells = [](TMapObjects& l, int x) {
    TMapObject& o = *l.GetObject(l.Add(otCells));
    o.SetCellSize(10, 10);
    o.SetCell(0, 0, true);
    o.SetPosition(x, 0);
    return &o;
  };
  // The object at 500 lies outside the 128 units in view, so it must not enter the list. The
  // comparison below is by pointer.
  TMapObject* inView = cells(shown, 10);
  cells(shown, 500);
  cells(hidden, 10);
  hidden.DrawnObjects().push_back(hidden.GetObject(0));  // left from an earlier paint
  Repaint();
  EXPECT_EQ(shown.DrawnObjects(), std::vector<TMapObject*>{inView});
  EXPECT_EQ(hidden.DrawnObjects().size(), 1u) << "a hidden layer keeps its list";

  // A hidden level is not drawn even when visible.
  TMapComms& level = *page.GetLevels().GetLevel(page.GetLevels().Add());
  // The line runs along row 60 and crosses x = 50. Hidden and Visible are switched one at a time,
  // so either alone must be enough to leave it out.
  TMapComm& line = *level.GetComm(level.Add(0));
  line.AddNode(0, 60);
  line.AddNode(100, 60);
  line.Color = int32_t(kRed);
  Repaint();
  EXPECT_EQ(s.at(50, 60), kRed);
  level.Hidden = 1;
  Repaint();
  EXPECT_EQ(s.at(50, 60), kWhite);
  level.Hidden = 0;
  level.Visible = 0;
  Repaint();
  EXPECT_EQ(s.at(50, 60), kWhite);
}

TEST_F(Paint, ContentDrawsWithoutAView) {
  TMapPage& empty = *doc->GetPages().GetPage(doc->GetPages().Add());
  empty.Paint();  // no window: nothing to do
  empty.SetScale(-50);
  empty.PaintInto(s.dc());
  SUCCEED();
}

using PaintWindow = guitest::GuiTest;

TEST_F(PaintWindow, PageCopiesOneBitmapIntoItsWindow) {
  auto form = MakeForm(0, 0, 200, 120, vcl::bsNone);
  form->SetColor(vcl::clWhite);
  form->Show();
  auto* box = vcl::NewComponent<guitest::TBox>(form.get(), form.get(), vcl::TRect{10, 10, 150, 110});
  box->SetColor(vcl::clWhite);
  driver_.ProcessMessages();
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  // The list gets its view before it has a page, so the page added next must take it over. The
  // numbers are top 5, left 8, width 80 and height 60: x runs from 8 to 87 and y from 5 to 64, and
  // the pixels below probe both sides of those edges.
  doc->GetPages().SetView(box->Handle(), 5, 8, 80, 60);
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());  // Add paints the new page
  page.SetBGColor(0x0000FF);
  page.GridStep = 0;
  page.Paint();
  EXPECT_EQ(driver_.Pixel(*box, 10, 10), vcl::TColor(0x0000FF));
  EXPECT_EQ(driver_.Pixel(*box, 8, 5), vcl::TColor(0x0000FF));
  EXPECT_EQ(driver_.Pixel(*box, 7, 5), vcl::clWhite);
  EXPECT_EQ(driver_.Pixel(*box, 88, 30), vcl::clWhite);
  EXPECT_EQ(driver_.Pixel(*box, 87, 64), vcl::TColor(0x0000FF));
}

TEST_F(Paint, SampleDocumentPaintsEveryPageAtEveryScale) {
  TMapPtr<TMapDocument> sample = MakeMap<TMapDocument>();
  testsupport::FillSampleDocument(*sample);
  TMapPages& pages = sample->GetPages();
  ASSERT_GT(pages.GetCount(), 0);
  for (int i = 0; i < pages.GetCount(); ++i) {
    TMapPage& p = *pages.GetPage(i);
    p.SetView(nullptr, 0, 0, kSize, kSize);
    for (int32_t scale : {1, 25, 100, 300, 5000}) {
      p.SetScale(scale);
      s.Fill(kWhite);
      p.PaintInto(s.dc());
      // A paint has to rebuild a layer's list, not append to it: over five scales a growing list
      // could push this sum past the page's object count.
      int objects = 0;
      for (int l = 0; l < p.GetLayersCount(); ++l) objects += int(p.GetLayer(l)->DrawnObjects().size());
      EXPECT_LE(objects, p.GetObjectsCount());
    }
  }
}
