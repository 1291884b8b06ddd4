// A page zoomed in on a small part of a big map culls through the index of
// where its objects and lines lie, kept from one paint to the next: after
// every kind of change to what lies where, the page paints what drawing every
// object and line in turn paints.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/Classes.h"
#include "tests/platform/gdi/RasterFixture.h"
#include "tests/support/Invoke.h"
#include "tests/support/MapFixtures.h"

using rastertest::Surface;

namespace {
// The surface and the view share this size. The view covers 76,800 of the map's 12,000,000 square
// units, well under one percent, so nearly everything on the map can be culled.
constexpr int kW = 320, kH = 240;
// The view: 320 x 240 map units at scale 100, in the middle of a map of 4000 x 3000.
constexpr int32_t kViewX = 1800, kViewY = 1400;

using rastertest::Pixels;
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return rastertest::FirstDifference(a, b, kW);
}

// Random shapes and lines over the whole map.
void Scatter(TMapPage& page, unsigned seed) {
  // Equal seeds give equal maps. Layers and levels are only topped up to 3 and 2, so a page that
  // already has some keeps them. Each layer receives 300 shapes and each level 100 lines.
  std::mt19937 rng(seed);
  auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  while (page.GetLayersCount() < 3) page.AddLayer();
  for (int i = 0; i < 900; ++i) {
    TMapObjects& layer = *page.GetLayer(i % 3);
    TMapObject& o = *layer.GetObject(layer.Add(otPolyline));
    const int cx = rand(0, 4000), cy = rand(0, 3000), r = rand(5, 60);
    o.AddTop(cx - r, cy);
    o.AddTop(cx, cy - r);
    o.AddTop(cx + r, cy + rand(-r, r));
    if (i % 2) o.LineAttrs()[0] = uint8_t(rand(1, 12));
    o.SetColor(rand(0, 0xFFFFFF));
  }
  TMapCommLevels& levels = page.GetLevels();
  while (levels.GetCount() < 2) levels.GetLevel(levels.Add())->AutoLink = 0;
  for (int i = 0; i < 200; ++i) {
    TMapComms& level = *levels.GetLevel(i % 2);
    TMapComm& line = *level.GetComm(level.Add(0));
    line.Color = rand(0, 0xFFFFFF);
    line.SetWidth(rand(1, 10));
    const int x = rand(0, 4000), y = rand(0, 3000);
    line.AddNode(x, y);
    line.AddNode(x + rand(-200, 200), y);
    line.AddNode(x + rand(-200, 200), y + rand(-200, 200));
  }
}

// Open to the table of edits below.
class PaintIndex : public ::testing::Test {
 public:
  void SetUp() override {
    page.SetView(nullptr, 0, 0, kW, kH);
    // DrawnOneByOne paints no grid, so the page must not paint one either.
    page.GridStep = 0;
    Scatter(page, 7);
    // Things far from the view that the edits bring into it.
    far = Shape(0, {{3500, 2800}, {3560, 2850}, {3520, 2900}});
    // Only the first top lies in the view, which spans 1800 to 2120 by 1400 to 1640. Deleting that
    // top later changes the picture while the rest of the shape stays outside.
    spanning = Shape(1, {{1900, 1500}, {3500, 200}, {3600, 250}});
    cells = page.GetLayer(2)->GetObject(page.GetLayer(2)->Add(otCells));
    cells->SetPosition(100, 100);
    cells->SetCellSize(40, 30);
    cells->SetCellRect(0, 0, 39, 29);
    cells->SetColor(0x2060C0);
    TMapComms& level = *page.GetLevels().GetLevel(1);
    line = level.GetComm(level.Add(0));
    line->Color = 0x00A0FF;
    line->SetWidth(6);
    line->AddNode(200, 2900);
    line->AddNode(400, 2900);
    line->AddNode(400, 2700);
    TMapObjects& types = doc->GetObjectTypes();
    TMapObject& symbol = *types.GetObject(types.Add(otCells));
    symbol.SetCellSize(200, 200);
    symbol.SetCellRect(0, 0, 199, 199);
    symbol.SetColor(0xC02040);
    // The instance has no symbol yet and so gives no cells to draw. Once it gets the 200 x 200
    // symbol made above, it reaches from 1700,1300 to 1900,1500 and covers the view's upper left
    // corner.
    instance = page.GetLayer(0)->GetObject(page.GetLayer(0)->Add(otSymbol));
    instance->SetPosition(1700, 1300);
    page.SetScale(100);
    // Set after the scale, so the view starts exactly here whatever SetScale does to it.
    page.SetViewCoord(kViewX, kViewY);
  }

  TMapObject* Shape(int layer, std::initializer_list<mapgeo::TPoint> tops) {
    TMapObjects& l = *page.GetLayer(layer);
    TMapObject* o = l.GetObject(l.Add(otPolyline));
    for (const mapgeo::TPoint& t : tops) o->AddTop(t.X, t.Y);
    o->SetColor(0x10E010);
    return o;
  }

  // Every object and line drawn in turn: the paint before any index.
  std::vector<uint32_t> DrawnOneByOne() {
    Surface s(kW, kH);
    // The mask keeps the three colour bytes and clears the top one, which a plain RGB COLORREF
    // needs to be zero.
    gdi::HBRUSH bg = gdi::CreateSolidBrush(gdi::COLORREF(page.GetBGColor()) & 0xFFFFFF);
    gdi::FillRect(s.dc(), gdi::RECT{0, 0, kW, kH}, bg);
    gdi::DeleteObject(bg);
    const float scale = float(page.GetScale());
    for (int l = 0; l < page.GetLayersCount(); ++l) {
      TMapObjects& layer = *page.GetLayer(l);
      if (!layer.Visible) continue;
      for (int i = 0; i < layer.GetCount(); ++i) layer.GetObject(i)->Draw(s.dc(), page.ViewX, page.ViewY, kW, kH, scale);
    }
    // Lines go on after all layers, since they lie over the shapes; the other order would give
    // different pixels wherever the two cross.
    page.GetLevels().Draw(s.dc(), page.ViewX, page.ViewY, kW, kH, page.GetScale());
    return Pixels(s.bitmap());
  }

  std::vector<uint32_t> Painted(int bands) {
    Surface s(kW, kH);
    page.SetPaintBands(bands);
    page.PaintContent(s.dc());
    return Pixels(s.bitmap());
  }

  // The document comes first because the page is made inside it. The pointers below are borrowed
  // from the page's layers and levels and end with them, so an edit that deletes or reloads a
  // layer limits which of them later edits may use.
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObject* far = nullptr;
  TMapObject* spanning = nullptr;
  TMapObject* cells = nullptr;
  TMapObject* instance = nullptr;
  TMapComm* line = nullptr;
};

struct TEdit {
  const char* name;
  std::function<void(PaintIndex&)> apply;
};

// Each call a little further right and down, so none hides the one before.
TMapObject* AddIn(TMapObjects& layer, int index) {
  // The shift outlives the call and runs 25, 50 and so on to 125, then 0. Even at 125 the shape
  // ends at 2055,1582, inside the view, so adding it changes the picture. A negative index
  // appends.
  static int32_t shift = 0;
  shift = (shift + 25) % 150;
  TMapObject* o = layer.GetObject(index < 0 ? layer.Add(otPolyline) : layer.Insert(index, otPolyline));
  o->AddTop(1830 + shift, 1420 + shift / 2);
  o->AddTop(1930 + shift, 1450 + shift / 2);
  o->AddTop(1880 + shift, 1520 + shift / 2);
  o->SetColor(0xE0E000);
  return o;
}

TMapComm* LineIn(TMapComms& level, int index) {
  // Steps of 30 up to 150, then 0, keep the line between 1820 and 2050 across, inside the view.
  static int32_t shift = 0;
  shift = (shift + 30) % 180;
  TMapComm* c = level.GetComm(index < 0 ? level.Add(0) : level.Insert(index, 0));
  c->Color = 0xFF00FF;
  c->SetWidth(9);
  c->AddNode(1820 + shift, 1420);
  c->AddNode(1900 + shift, 1620);
  return c;
}

// Goes through IDispatch as a script does, so that changes arriving by that road are checked as
// well as direct calls. A failed ASSERT leaves only this helper, not the test that called it.
void Face(IDispatch* target, const char* member, const std::vector<testsupport::ScriptArg>& args) {
  const testsupport::InvokeOutcome r = testsupport::Call(target, member, args);
  ASSERT_EQ(r.Hr, S_OK) << member;
}

// The order of the rows matters: every edit works on what the earlier ones left behind, on the
// same page. A new row has to change something in view at its place in the list, and must not use
// an object that an earlier row removed.
const TEdit kEdits[] = {
    {"a top moved into view", [](PaintIndex& t) { t.far->SetTopCoord(0, 1900, 1450); }},
    {"a shape moved into view", [](PaintIndex& t) { t.far->Move(-1600, -1300); }},
    {"and out again", [](PaintIndex& t) { t.far->Move(1600, 1300); }},
    {"a top added in view", [](PaintIndex& t) { t.far->AddTop(1950, 1500); }},
    {"a top inserted in view", [](PaintIndex& t) { t.far->InsertTop(1, 2000, 1550); }},
    {"the tops in view deleted", [](PaintIndex& t) {
       // The shape now has five tops. This removes the one inserted at 1, and the next line the
       // one appended at the end; the top at 1900,1450 remains.
       t.far->DeleteTop(1);
       t.far->DeleteTop(t.far->GetTopsCount() - 1);
     }},
    {"a shape's part in view taken away", [](PaintIndex& t) { t.spanning->DeleteTop(0); }},
    {"cells placed in view", [](PaintIndex& t) { t.cells->SetPosition(1850, 1450); }},
    {"cells moved out", [](PaintIndex& t) { t.cells->Move(-1500, 0); }},
    {"cells grown into view", [](PaintIndex& t) {
       // The earlier edits left the cells at 350,1450. At one map unit a cell, column 1450 falls
       // on 1800, the view's left edge, so only the newly added part of the grid comes into view.
       t.cells->SetCellSize(1600, 1200);
       t.cells->SetCellRect(1450, 0, 1599, 1199);
     }},
    {"a symbol given to an instance", [](PaintIndex& t) { t.instance->SetMarkIndex(0); }},
    {"a shape added in view", [](PaintIndex& t) { AddIn(*t.page.GetLayer(1), -1); }},
    {"a shape inserted first", [](PaintIndex& t) { AddIn(*t.page.GetLayer(0), 0)->SetColor(0x0000FF); }},
    {"the first shape deleted", [](PaintIndex& t) { t.page.GetLayer(0)->Delete(0); }},
    {"the layer list reordered", [](PaintIndex& t) {
       // Both calls must be real moves for the edit to show, so up here means towards a higher
       // index, unlike MoveUp in the mark library. Layers A B C become B A C and then B C A.
       t.page.MoveLayerUp(0);
       t.page.MoveLayerDown(2);
     }},
    {"a layer inserted with a shape in view", [](PaintIndex& t) {
       AddIn(*t.page.GetLayer(t.page.InsertLayer(1)), -1)->SetColor(0x804000);
     }},
    {"a layer deleted", [](PaintIndex& t) { t.page.DeleteLayer(0); }},
    {"a layer hidden", [](PaintIndex& t) { t.page.GetLayer(0)->Visible = 0; }},
    {"and shown", [](PaintIndex& t) { t.page.GetLayer(0)->Visible = 1; }},
    {"a node moved into view", [](PaintIndex& t) { t.line->MoveNode(0, 1950, 1500); }},
    {"a node added in view", [](PaintIndex& t) { t.line->AddNode(2050, 1450); }},
    {"a node inserted in view", [](PaintIndex& t) { t.line->InsertNode(1, 1830, 1620); }},
    {"the nodes in view deleted", [](PaintIndex& t) {
       // Deleted from the back, so that the indexes of those still to go stay valid. Of five nodes
       // the last, 1 and 0 are removed, which leaves 400,2900 and 400,2700, both far outside.
       t.line->DeleteNode(t.line->GetNodesCount() - 1);
       t.line->DeleteNode(1);
       t.line->DeleteNode(0);
     }},
    {"a line added in view", [](PaintIndex& t) { LineIn(*t.page.GetLevels().GetLevel(0), -1); }},
    {"a line inserted first", [](PaintIndex& t) { LineIn(*t.page.GetLevels().GetLevel(1), 0)->Color = 0x00FF00; }},
    {"the first line deleted", [](PaintIndex& t) { t.page.GetLevels().GetLevel(1)->Delete(0); }},
    {"a level inserted with a line in view", [](PaintIndex& t) {
       // The new level takes index 0 and pushes the others up by one. The next three edits hide,
       // show and delete this same level.
       TMapCommLevels& levels = t.page.GetLevels();
       LineIn(*levels.GetLevel(levels.Insert(0)), -1)->Color = 0x4040FF;
     }},
    {"a level hidden", [](PaintIndex& t) { t.page.GetLevels().GetLevel(0)->Visible = 0; }},
    {"and shown", [](PaintIndex& t) { t.page.GetLevels().GetLevel(0)->Visible = 1; }},
    {"a level deleted", [](PaintIndex& t) { t.page.GetLevels().Delete(0); }},
    {"a layer read from a stream", [](PaintIndex& t) {
       TMapPtr<TMapDocument> other = MakeMap<TMapDocument>();
       TMapPage& from = *other->GetPages().GetPage(other->GetPages().Add());
       Scatter(from, 99);
       // Puts a shape surely in view, so the edit does not depend on where the random ones fall.
       AddIn(*from.GetLayer(0), -1)->SetColor(0x00FFFF);
       vcl::TMemoryStream s;
       testsupport::WriteLayer(s, *from.GetLayer(0));
       // Writing leaves the position at the end; loading has to start from the beginning. The
       // other document goes away on return, so the layer can rely on nothing but the stream.
       s.SetPosition(0);
       t.page.GetLayer(1)->LoadFromStream(s, 0);
     }},
    {"the page read from a stream", [](PaintIndex& t) {
       TMapPtr<TMapDocument> other = MakeMap<TMapDocument>();
       TMapPage& from = *other->GetPages().GetPage(other->GetPages().Add());
       Scatter(from, 1234);
       vcl::TMemoryStream s;
       testsupport::WritePage(s, from);
       s.SetPosition(0);
       t.page.LoadFromStream(s, 0);
       // The old shapes are replaced by those read, so the pointer is set to one of the new page's
       // objects for the script edits that follow.
       t.far = t.page.GetLayer(0)->GetObject(0);
     }},
    {"a script moves a shape", [](PaintIndex& t) {
       // Move takes an offset. Where this random shape lies is not known beforehand, so the offset
       // is worked out to bring its X,Y to 1900,1500.
       Face(t.far, "Move", {int(1900 - t.far->X), int(1500 - t.far->Y)});
     }},
    {"a script sets a top", [](PaintIndex& t) { Face(t.far, "SetTopCoord", {0, 1810, 1410}); }},
    {"a script adds a shape", [](PaintIndex& t) {
       TMapObjects& layer = *t.page.GetLayer(2);
       Face(&layer, "Add", {int(otPolyline)});
       TMapObject* o = layer.GetObject(layer.GetCount() - 1);
       Face(o, "AddTop", {1880, 1430});
       Face(o, "AddTop", {2080, 1600});
       o->SetColor(0x0080FF);
     }},
};
}  // namespace

TEST_F(PaintIndex, AfterEveryChangeThePagePaintsWhatEachItemDrawsInTurn) {
  // The first paints make the index the edits may leave behind.
  ASSERT_EQ(FirstDifference(DrawnOneByOne(), Painted(1)), "");
  // An ASSERT, because if the untouched page already differs, the edits would prove nothing.
  ASSERT_EQ(FirstDifference(DrawnOneByOne(), Painted(4)), "");
  for (const TEdit& e : kEdits) {
    SCOPED_TRACE(e.name);
    // This paint also leaves the index up to date for the state before the edit, so a change that
    // fails to mark it out of date shows as a difference below.
    const std::vector<uint32_t> before = Painted(1);
    e.apply(*this);
    const std::vector<uint32_t> truth = DrawnOneByOne();
    // Guards the table itself: an edit outside the view would pass even with a stale index.
    EXPECT_NE(FirstDifference(before, truth), "") << "the edit changes nothing in view";
    EXPECT_EQ(FirstDifference(truth, Painted(1)), "");
    EXPECT_EQ(FirstDifference(truth, Painted(4)), "");
  }
}

TEST_F(PaintIndex, PansAndZoomsOverTheIndexPaintWhatEachItemDraws) {
  // Views that cross the map's edges, lie beyond them, or take in most of it.
  struct TView {
    int32_t scale, x, y;
  };
  // At scale 400 the view takes in 80 x 60 map units, at 25 it takes in 1280 x 960 and at 10 it
  // takes in 3200 x 2400, so the culling is tried on very small and very large areas. The views at
  // 9000 and -20000 lie where there is nothing to find.
  const TView views[] = {{100, -100, -100}, {100, 3900, 2900}, {100, 9000, 9000}, {400, 2000, 1500},
                         {25, 0, 0},        {10, -500, -500},  {100, -20000, 1500}};
  for (const TView& v : views) {
    SCOPED_TRACE(std::to_string(v.scale) + " at " + std::to_string(v.x) + "," + std::to_string(v.y));
    page.SetScale(v.scale);
    page.SetViewCoord(v.x, v.y);
    const std::vector<uint32_t> truth = DrawnOneByOne();
    EXPECT_EQ(FirstDifference(truth, Painted(1)), "");
    EXPECT_EQ(FirstDifference(truth, Painted(3)), "");
  }
  // A pan re-uses the content and culls over the old view and the new.
  page.SetScale(100);
  page.SetViewCoord(kViewX, kViewY);
  Surface content(kW, kH), shown(kW, kH);
  page.SetPaintBands(4);
  page.PaintContent(content.dc());
  for (int32_t dx : {30, -70, 0, 100}) {
    // The four moves are 30,-15, then -70,35, then 0,40 and 100,-50, so strips are exposed on
    // every side.
    const int32_t dy = dx == 0 ? 40 : -dx / 2;
    SCOPED_TRACE("pan by " + std::to_string(dx) + "," + std::to_string(dy));
    page.PaintPanned(shown.dc(), content.dc(), dx, dy);
    // Checks the content surface, not the shown one: PaintPanned has to bring it up to the new
    // view, since the next pan starts from it.
    EXPECT_EQ(FirstDifference(DrawnOneByOne(), Pixels(content.bitmap())), "");
  }
}
