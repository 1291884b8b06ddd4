// What the editor's mouse does to objects and lines reaches what the page
// keeps about where they lie: after each drag the page paints, at the view
// and at views beside it, what drawing every object and line in turn paints.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mapmodel/MapPages.h"
#include "platform/gdi/Gdi.h"
#include "tests/mapui/EditorFixture.h"
#include "tests/platform/gdi/RasterFixture.h"

using namespace mapuitest;

namespace {
constexpr int kW = 400, kH = 300;

// An area and a polyline in the view, a line across it, and shapes all over
// a map of 8000 x 6000, so that the view shows a small part of the page.
void Scattered(TMapDocument&, TMapPage& page) {
  TMapObjects& l = *page.GetLayer(0);
  TMapObject& area = *l.GetObject(l.Add(otCells));
  area.SetPosition(100, 100);
  area.SetCellSize(30, 30);
  area.SetCellRect(0, 0, 29, 29);
  area.SetColor(0x2060C0);
  TMapObject& shape = *l.GetObject(l.Add(otPolyline));
  shape.AddTop(200, 200);
  shape.AddTop(260, 210);
  shape.AddTop(230, 260);
  shape.SetColor(0x10C010);
  std::mt19937 rng(5);
  auto rand = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 800; ++i) {
    TMapObject& o = *l.GetObject(l.Add(otPolyline));
    const int x = rand(0, 8000), y = rand(0, 6000);
    o.AddTop(x, y);
    o.AddTop(x + 30, y + 10);
    o.AddTop(x + 10, y + 30);
    o.SetColor(rand(0, 0xFFFFFF));
  }
  TMapComms& level = *page.GetLevels().GetLevel(0);
  TMapComm& line = *level.GetComm(level.Add(0));
  line.AddNode(50, 250);
  line.AddNode(150, 250);
  line.SetWidth(4);
  line.Color = 0xFF00FF;
}

std::vector<uint32_t> Pixels(const vcl::TBitmap& b) {
  std::vector<uint32_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Scanline(y), b.Scanline(y) + b.Width());
  return out;
}

class EditorPaintIndexTest : public EditorTest {
 protected:
  // Every object and line drawn in turn at the view.
  std::vector<uint32_t> DrawnOneByOne() {
    TMapPage& page = Page();
    rastertest::Surface s(kW, kH);
    gdi::HBRUSH bg = gdi::CreateSolidBrush(gdi::COLORREF(page.GetBGColor()) & 0xFFFFFF);
    gdi::FillRect(s.dc(), gdi::RECT{0, 0, kW, kH}, bg);
    gdi::DeleteObject(bg);
    for (int l = 0; l < page.GetLayersCount(); ++l) {
      TMapObjects& layer = *page.GetLayer(l);
      if (!layer.Visible) continue;
      for (int i = 0; i < layer.GetCount(); ++i)
        layer.GetObject(i)->Draw(s.dc(), page.ViewX, page.ViewY, kW, kH, float(page.GetScale()));
    }
    page.GetLevels().Draw(s.dc(), page.ViewX, page.ViewY, kW, kH, page.GetScale());
    return Pixels(s.bitmap());
  }
  std::vector<uint32_t> Painted(int bands) {
    rastertest::Surface s(kW, kH);
    Page().SetPaintBands(bands);
    Page().PaintContent(s.dc());
    return Pixels(s.bitmap());
  }
  // The view where the editor shows it and moved beside it, where what was
  // dragged away from its old place shows only if the page knows where it went.
  void ExpectPaintsAsDrawn(const std::string& what) {
    TMapPage& page = Page();
    const int32_t x = page.ViewX, y = page.ViewY;
    // The frame a drag leaves is the page's, not an item's.
    const TMapRect frame = page.SelectionFrame;
    page.SelectionFrame = {};
    for (const vcl::TPoint& at : {vcl::TPoint{0, 0}, vcl::TPoint{250, 0}, vcl::TPoint{0, 200}, vcl::TPoint{250, 200}}) {
      page.ViewX = x + at.X;
      page.ViewY = y + at.Y;
      const std::vector<uint32_t> truth = DrawnOneByOne();
      EXPECT_TRUE(truth == Painted(1)) << what << " at +" << at.X << ",+" << at.Y << ", one thread";
      EXPECT_TRUE(truth == Painted(3)) << what << " at +" << at.X << ",+" << at.Y << ", in bands";
    }
    page.ViewX = x;
    page.ViewY = y;
    page.SelectionFrame = frame;
    page.SetPaintBands(0);
  }
};
}  // namespace

TEST_F(EditorPaintIndexTest, DragsOfObjectsTopsAndNodesPaintWhereTheyLeftThem) {
  Load(Scattered);
  ASSERT_EQ(Page().GetLayer(0)->GetObject(0)->Type(), otCells);
  ExpectPaintsAsDrawn("before any drag");
  struct TDrag {
    const char* what;
    int tab;         // 0 objects, 1 lines
    int32_t px, py;  // clicked to select
    int32_t x1, y1, x2, y2;
  };
  // Each press picks what lies under it, the drag takes it across the view.
  const TDrag drags[] = {
      {"the area dragged", 0, 110, 110, 110, 110, 390, 290},
      {"the polyline dragged", 0, 230, 220, 230, 220, 20, 30},
      {"the polyline's top dragged", 0, 20, 20, 20, 20, 380, 20},
      {"the line's node dragged", 1, 100, 250, 150, 250, 390, 120},
  };
  // Where the area, the polyline's tops and the line's nodes are.
  auto where = [&] {
    std::vector<int32_t> at;
    const TMapObjects& layer = *Page().GetLayer(0);
    at.insert(at.end(), {layer.GetObject(0)->X, layer.GetObject(0)->Y});
    for (const mapgeo::TPoint& p : layer.GetObject(1)->Tops()) at.insert(at.end(), {p.X, p.Y});
    const TMapComm& line = *Page().GetLevels().GetLevel(0)->GetComm(0);
    for (int i = 0; i < line.GetNodesCount(); ++i) at.insert(at.end(), {line.GetNode(i)->X, line.GetNode(i)->Y});
    return at;
  };
  for (const TDrag& d : drags) {
    const std::vector<int32_t> before = where();
    Tab(d.tab);
    // Taken once selected and hovered, as a user takes it.
    Move(d.px, d.py);
    Click(d.px, d.py);
    Move(d.x1, d.y1);
    Drag(d.x1, d.y1, d.x2, d.y2);
    ed_->Paint();
    EXPECT_NE(before, where()) << d.what << ": nothing moved";
    ExpectPaintsAsDrawn(d.what);
  }
}
