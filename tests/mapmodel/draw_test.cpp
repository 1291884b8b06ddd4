// Drawing of map objects, marks and lines on small surfaces: colours at
// chosen points, captions through the text log, and hostile sizes.
#include <gtest/gtest.h>

#include <random>
#include <cmath>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapDraw.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapModel.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/platform/gdi/RasterFixture.h"

using rastertest::kBlue;
using rastertest::kGreen;
using rastertest::kRed;
using rastertest::kWhite;
using rastertest::Surface;

namespace {
// Gives each test a fresh document with one page, one object layer and one line level, plus a
// white 64 x 64 surface to draw on. Tests add objects, lines or marks through the helpers, draw
// them and then read single pixels or the logged texts. The members are initialised from top to
// bottom, each reference reaching into the one before, so doc must stay first and page must come
// before layer and level. Scales are percentages: at 100 one map unit is one pixel.
struct Draw : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  TMapComms& level = *page.GetLevels().GetLevel(page.GetLevels().Add());
  Surface s{64, 64};
  gdi::TTextLog log;

  void SetUp() override { gdi::SetTextLog(s.dc(), &log); }
  // The log is declared after the surface and so is destroyed before it; detaching it here keeps
  // the device context from holding a pointer to a dead log.
  void TearDown() override { gdi::SetTextLog(s.dc(), nullptr); }

  TMapObject& New(int32_t type) { return *layer.GetObject(layer.Add(type)); }
  // Nodes are added in list order, which is the direction of the line. An empty list gives a line
  // without nodes.
  TMapComm& NewLine(std::initializer_list<std::pair<int, int>> nodes) {
    TMapComm& line = *level.GetComm(level.Add(0));
    for (auto [x, y] : nodes) line.AddNode(x, y);
    return line;
  }
  int NewMark() { return doc->GetMarks().Add(); }
  TMapMark& Mark(int i) { return *doc->GetMarks().GetMark(i); }
  // Passes on the result of Draw: 1 when the object counts as drawn, 0 when it was culled for its
  // size, place or scale.
  int Draw1(TMapObject& o, int ox, int oy, float scale) { return o.Draw(s.dc(), ox, oy, 64, 64, scale); }
};
}  // namespace

TEST(DrawRoutines, RoundToInt) {
  struct Case {
    // Halves round away from zero, values beyond 32 bits stop at the nearest limit, and NaN
    // becomes 0 instead of an undefined conversion.
    double v;
    int32_t want;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2}, {0, 0}, {1e20, INT32_MAX}, {-1e20, INT32_MIN}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.v), c.want) << c.v;
  EXPECT_EQ(IntAbs(-7), 7);
  // INT32_MIN has no positive counterpart in 32 bits, so it comes back unchanged.
  EXPECT_EQ(IntAbs(INT32_MIN), INT32_MIN);
}

TEST_F(Draw, LabelTexts) {
  struct Case {
    // A single space is set before the last three digits, with no further grouping: 1000001 gives
    // "1000 001". The group keeps its zeros, as in "1 005", and shorter numbers get no space.
    int64_t v;
    const char* want;
  } cases[] = {{1005, "1 005"}, {12, "12"}, {-1005, "-1 005"}, {2000, "2 000"}, {-12, "-12"}, {1000001, "1000 001"}};
  for (const Case& c : cases) EXPECT_EQ(DistanceText(page, c.v), c.want) << c.v;

  // 55 degrees 30' 15" south: y grows with the latitude.
  const double lat = 55 + 30 / 60.0 + 15.5 / 3600;
  // The linear coordinates are whole numbers. The extra half second in lat keeps the way there and
  // back clear of a second's boundary, so the text still reads 15.
  int32_t x = 0, y = 0;
  page.GeoToLinear(0, lat, x, y);
  EXPECT_EQ(LatitudeText(page, y), "55\xB0" "30'15\" S");
  page.GeoToLinear(0, -lat, x, y);
  EXPECT_EQ(LatitudeText(page, y), "55\xB0" "30'15\" N");
  const double lon = 20.5 + 0.5 / 3600;
  page.GeoToLinear(-lon, 0, x, y);
  EXPECT_EQ(LongitudeText(page, x, y), "20\xB0" "30'0\" W");
  page.GeoToLinear(lon, 0, x, y);
  EXPECT_EQ(LongitudeText(page, x, y), "20\xB0" "30'0\" O");
}

TEST_F(Draw, CellAreaAtScale300) {
  TMapObject& o = New(otCells);
  o.SetCellSize(2, 2);
  o.SetPosition(1, 1);
  o.SetColor(kRed);
  o.SetCell(0, 0, true);
  o.SetCell(1, 1, true);
  EXPECT_EQ(Draw1(o, 0, 0, 300), 1);
  // Each cell 3 x 3 pixels from (3, 3); clear cells leave the surface alone.
  for (int y = 3; y < 6; ++y)
    for (int x = 3; x < 6; ++x) {
      EXPECT_EQ(s.at(x, y), kRed) << x << "," << y;
      EXPECT_EQ(s.at(x + 3, y), kWhite) << x << "," << y;
      EXPECT_EQ(s.at(x + 3, y + 3), kRed) << x << "," << y;
    }
  // Two set cells of 9 pixels each. The exact count also shows that no red lands outside them.
  EXPECT_EQ(s.Count(kRed), 18);
}

TEST_F(Draw, CellAreaZoomedFarInWalksOnlyTheView) {
  TMapObject& o = New(otCells);
  o.SetCellSize(64, 64);
  // Cell 32 starts at unit -32 + 32 = 0 and covers pixels 0 to 10^6 in both directions, so the
  // view sees one cell out of 4096.
  o.SetPosition(-32, -32);
  o.SetColor(kRed);
  o.SetCell(32, 32, true);
  // Each cell is 10^6 pixels; the view lies inside the set cell.
  EXPECT_EQ(Draw1(o, 0, 0, 1e8f), 1);
  EXPECT_EQ(s.at(0, 0), kRed);
  EXPECT_EQ(s.at(63, 63), kRed);
}

TEST_F(Draw, SizeCullAndViewEdge) {
  TMapObject& tiny = New(otCells);
  tiny.SetCellSize(1, 1);
  tiny.SetCell(0, 0, true);
  tiny.SetColor(kRed);
  EXPECT_EQ(Draw1(tiny, 0, 0, 100), 0);  // 1 x 1 pixel
  EXPECT_EQ(Draw1(tiny, 0, 0, 300), 1);
  TMapObject& edge = New(otCells);
  edge.SetCellSize(4, 4);
  // The edge test is inclusive: 64 still counts as drawn although the last visible pixel is 63,
  // and 65 is culled.
  edge.SetPosition(64, 0);  // left edge exactly at the view's right edge
  EXPECT_EQ(Draw1(edge, 0, 0, 100), 1);
  edge.SetPosition(65, 0);
  EXPECT_EQ(Draw1(edge, 0, 0, 100), 0);
  EXPECT_EQ(Draw1(edge, 0, 0, 0), 0);
  EXPECT_EQ(Draw1(edge, 0, 0, -100), 0);
}

TEST_F(Draw, PolygonInsideAndOutside) {
  TMapObject& o = New(otPolyline);
  o.SetColor(kRed);
  // LineAttrs()[0] is left at its default, so the three tops close into a filled area. The long
  // side runs where x + y = 60: (15, 15) lies inside, while (45, 45) is within the bounding box
  // but beyond that side.
  for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {10, 50}}) o.AddTop(x, y);
  EXPECT_EQ(Draw1(o, 0, 0, 100), 1);
  EXPECT_EQ(s.at(15, 15), kRed);
  EXPECT_EQ(s.at(45, 45), kWhite);
  EXPECT_EQ(s.at(5, 5), kWhite);
}

TEST_F(Draw, PatternPolygonStartsItsBrushAtTheFirstPoint) {
  TMapObjects& types = doc->GetObjectTypes();
  // The pattern is a cell object in the object-type layer, and MarkIndex 0 below names it. Its set
  // cell takes the polygon's colour and its clear cell takes ColorA.
  TMapObject& cells = *types.GetObject(types.Add(otCells));
  cells.SetCellSize(2, 1);
  cells.SetCell(0, 0, true);
  TMapObject& o = New(otPolyline);
  o.SetColor(kRed);
  o.ColorA = kBlue;
  o.MarkIndex = 0;
  for (auto [x, y] : {std::pair{5, 5}, {25, 5}, {25, 20}, {5, 20}}) o.AddTop(x, y);
  Draw1(o, 0, 0, 100);
  EXPECT_EQ(s.at(7, 8), kRed);  // set cell at even distance from the first point
  EXPECT_EQ(s.at(8, 8), kBlue);
  EXPECT_EQ(s.at(9, 8), kRed);
  // One unit further right the pattern moves with the polygon.
  s.Fill(kWhite);
  o.Move(1, 0);
  Draw1(o, 0, 0, 100);
  // The first point is now at x = 6, so 8 is at the even distance 2 and 9 at the odd distance 3:
  // the two colours have changed places.
  EXPECT_EQ(s.at(8, 8), kRed);
  EXPECT_EQ(s.at(9, 8), kBlue);
}

TEST_F(Draw, SelectedPolygonIsHatchedAndPolylineShowsTopCircles) {
  TMapObject& o = New(otPolyline);
  o.SetColor(kBlue);
  o.LineAttrs()[0] = 1;
  o.AddTop(10, 10);
  o.AddTop(50, 10);
  o.Selected = 1;
  Draw1(o, 0, 0, 100);
  EXPECT_EQ(s.at(30, 10), kBlue);
  // The points lie 2 pixels from each top. (12, 10) and (48, 10) are also on the blue line, so the
  // circles must be drawn after it.
  for (auto [x, y] : {std::pair{10, 8}, {12, 10}, {50, 12}, {48, 10}}) EXPECT_EQ(s.at(x, y), kRed) << x << "," << y;
  EXPECT_EQ(s.at(10, 14), kWhite);

  s.Fill(kWhite);
  TMapObject& poly = New(otPolyline);
  poly.SetColor(kGreen);
  for (auto [x, y] : {std::pair{0, 20}, {60, 20}, {60, 60}, {0, 60}}) poly.AddTop(x, y);
  poly.Selected = 1;
  Draw1(poly, 0, 0, 100);
  // A diagonal cross hatch leaves gaps inside.
  int green = 0, white = 0;
  for (int x = 10; x < 50; ++x) {
    green += s.at(x, 40) == kGreen;
    white += s.at(x, 40) == kWhite;
  }
  EXPECT_GT(green, 0);
  EXPECT_GT(white, 0);
}

TEST_F(Draw, FarPolylineZoomedInIsClippedNotWrapped) {
  TMapObject& o = New(otPolyline);
  o.SetColor(kRed);
  o.LineAttrs()[0] = 1;
  o.AddTop(-1000000000, 0);
  o.AddTop(1000000000, 0);
  // 1000 pixels a unit: the ends lie 10^12 pixels away and the pen is 1000 wide.
  EXPECT_EQ(Draw1(o, 0, 0, 100000), 1);
  // The pen covers about 500 pixels on each side of y = 0, which fills the view. Ends cut down to
  // 32 bits before clipping would put the line somewhere else.
  EXPECT_EQ(s.at(5, 5), kRed);
  EXPECT_EQ(s.at(60, 30), kRed);
}

TEST_F(Draw, CaptionsPositionHeightAndAngle) {
  TMapObject& o = New(otCells);
  o.SetCellSize(10, 10);
  o.SetPosition(10, 20);
  o.CaptionX = 2;
  o.CaptionY = -4;
  o.CaptionAngle = 900;
  o.SetCaptionColor(kBlue);
  // Parameter 2 holds the text that is drawn as the caption.
  o.Values().SetValue(2, "\xCF\xF0\xE8\xE2\xE5\xF2");  // Windows-1251 text
  Draw1(o, 0, 0, 200);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Text, "\xCF\xF0\xE8\xE2\xE5\xF2");
  // Position and caption offset are both scaled: (10 + 2) * 2 = 24 across and (20 - 4) * 2 = 32
  // down. The angle is in tenths of a degree and is not scaled.
  EXPECT_EQ(log[0].X, 24);
  EXPECT_EQ(log[0].Y, 32);
  EXPECT_EQ(log[0].Angle, 900);
  EXPECT_EQ(log[0].Height, 32);
  EXPECT_EQ(log[0].Color, kBlue);
  EXPECT_EQ(log[0].Face, "Times New Roman");
  // Size 16 at scale 25 is 4 pixels high: not drawn.
  log.clear();
  // At 100 units the object is still 25 pixels wide at scale 25, so the empty log comes from the
  // height of the text and not from the size cull.
  o.SetCellSize(100, 100);
  Draw1(o, 0, 0, 25);
  EXPECT_TRUE(log.empty());
  // A text four pixels high is never drawn.
  DrawCaptionText(s.dc(), 0, 0, 0, 0, 0, 4, "x");
  DrawCaptionText(s.dc(), 0, 0, 0, 0, 0, 5, "x");
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Draw, SymbolWithoutItsSymbolStillShowsItsCaption) {
  TMapObject& o = New(otSymbol);
  o.SetPosition(10, 10);
  o.Values().SetValue(2, "label");
  // A symbol that finds no type to draw still counts as drawn, and its caption keeps the object's
  // own position.
  EXPECT_EQ(Draw1(o, 0, 0, 100), 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].X, 10);
  // An index beyond the object-type layer counts as none.
  log.clear();
  o.MarkIndex = 99;
  EXPECT_EQ(Draw1(o, 0, 0, 100), 1);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Draw, SymbolInstanceDrawsItsSymbolAndGivesItsFieldsBack) {
  TMapObjects& types = doc->GetObjectTypes();
  TMapObject& sym = *types.GetObject(types.Add(otPictures));
  TMapMarks& pictures = *sym.Pictures();
  pictures.GetMark(pictures.Add())->AddFigure(ftRectangle, 0, 0, 10, 10, 0, 0, 0, 0, -1, kRed, 0);
  pictures.GetMark(pictures.Add())->AddFigure(ftRectangle, 0, 0, 6, 6, 0, 0, 0, 0, -1, kBlue, 0);
  sym.SetColor(0x00123456);  // picture 0 with low bits of its own
  const int32_t stored = sym.StoredColor();
  TMapObject& o = New(otSymbol);
  o.SetMarkIndex(0);
  o.SetColor(0x01000000);  // picture 1
  o.SetPosition(20, 20);
  // The lent picture has another size, yet nothing lies elsewhere after the
  // draw: what a page keeps of where things lie stays valid.
  const uint64_t stamp = mapmodel::GeometryStamp();
  EXPECT_EQ(Draw1(o, 0, 0, 100), 1);
  EXPECT_EQ(mapmodel::GeometryStamp(), stamp);
  EXPECT_EQ(s.at(22, 22), kBlue);
  EXPECT_EQ(s.at(28, 28), kWhite);
  EXPECT_EQ(sym.StoredColor(), stored);
  EXPECT_EQ(sym.PictIndex, 0);
  EXPECT_EQ(sym.Width, 10);
  EXPECT_EQ(sym.ConstSize, 0);

  // Kept at 100% around the object's scaled centre at any page scale.
  s.Fill(kWhite);
  o.ConstSize = 1;
  Draw1(o, 0, 0, 200);
  // Centre (20 + 3) * 2 = 46; the 6 x 6 picture starts at 43.
  EXPECT_EQ(s.at(44, 44), kBlue);
  EXPECT_EQ(s.at(41, 41), kWhite);
  EXPECT_EQ(s.at(50, 50), kWhite);
}

TEST_F(Draw, SymbolsNamingEachOtherEnd) {
  TMapObjects& types = doc->GetObjectTypes();
  TMapObject& a = *types.GetObject(types.Add(otSymbol));
  TMapObject& b = *types.GetObject(types.Add(otSymbol));
  a.SetMarkIndex(1);
  b.SetMarkIndex(0);
  // With 10 units each, the objects are big enough not to be culled for their size, so the drawing
  // really enters the circle of a naming b and b naming a.
  a.Width = a.Height = b.Width = b.Height = 10;
  TMapObject& o = New(otSymbol);
  o.SetMarkIndex(0);
  o.Width = o.Height = 10;
  // Reaching this result at all is the point: the nesting must stop by itself.
  EXPECT_EQ(Draw1(o, 0, 0, 100), 1);
}

TEST_F(Draw, MarkThinLinesByFlag) {
  TMapMark& m = Mark(NewMark());
  m.AddFigure(ftLine, 0, 20, 100, 20, 0, 0, 0, 0, kRed, -1, 1);
  // Width 1 at scale 50 is half a pixel, and Draw leaves such a line out. DrawEx with a last
  // argument of 0 draws it all the same, at y = 20 / 2 = 10.
  m.Draw(s.dc(), 0, 0, 50);
  EXPECT_EQ(s.Count(kRed), 0);
  m.DrawEx(s.dc(), 0, 0, 50, 0);
  EXPECT_EQ(s.at(20, 10), kRed);
  // A rectangle of pen width 1 at scale 50 keeps its thinnest outline.
  TMapMark& r = Mark(NewMark());
  r.AddFigure(ftRectangle, 0, 60, 40, 100, 0, 0, 0, 0, kBlue, -1, 1);
  r.Draw(s.dc(), 0, 0, 50);
  EXPECT_EQ(s.at(10, 30), kBlue);
  // Handles of the selected figure: red squares with a blue border.
  r.SelectedFigure = 0;
  r.Draw(s.dc(), 0, 0, 50);
  EXPECT_EQ(s.at(0, 30), kRed);
  // The handle is centred on the scaled corner (0, 30), with its border 2 pixels out.
  EXPECT_EQ(s.at(2, 32), kBlue);
}

TEST_F(Draw, MarkAlongPolylineCarriesTheCutMark) {
  // Red first half, blue second half, 10 x 4.
  TMapMark& m = Mark(NewMark());
  m.AddFigure(ftRectangle, 0, 0, 5, 4, 0, 0, 0, 0, -1, kRed, 0);
  m.AddFigure(ftRectangle, 5, 0, 10, 4, 0, 0, 0, 0, -1, kBlue, 0);
  const TPixelPoint pts[] = {{0, 10}, {15, 10}, {15, 40}};
  DrawMarkAlongPolyline(s.dc(), pts, m, 100, 2);
  // The first segment is 15 pixels long and holds one and a half marks: red to 5, blue to 10, red
  // to 15.
  EXPECT_EQ(s.at(2, 10), kRed);
  EXPECT_EQ(s.at(7, 10), kBlue);
  EXPECT_EQ(s.at(12, 10), kRed);
  EXPECT_EQ(s.at(40, 10), kWhite);
  // The second segment, downwards, begins with the blue half cut off the first.
  EXPECT_EQ(s.at(15, 12), kBlue);
  EXPECT_EQ(s.at(15, 17), kRed);
  EXPECT_EQ(s.at(15, 22), kBlue);
  EXPECT_EQ(s.at(15, 45), kWhite);
  gdi::XFORM x;
  // Marks on a turned segment are drawn through the world transform. It must be the identity again
  // afterwards, or whatever is drawn next on this surface would be turned too.
  gdi::GetWorldTransform(s.dc(), &x);
  EXPECT_EQ(x.eM11, 1);
  EXPECT_EQ(x.eDx, 0);
}

TEST_F(Draw, MarkAlongRotatedSegmentLeavesNoGap) {
  TMapMark& m = Mark(NewMark());
  m.AddFigure(ftRectangle, 0, 0, 7, 4, 0, 0, 0, 0, kRed, kRed, 0);
  const TPixelPoint pts[] = {{5, 5}, {55, 40}, {10, 60}};
  DrawMarkAlongPolyline(s.dc(), pts, m, 100, 2);
  for (int i = 0; i + 1 < 3; ++i) {
    const double dx = double(pts[i + 1].X - pts[i].X), dy = double(pts[i + 1].Y - pts[i].Y);
    const double len = std::sqrt(dx * dx + dy * dy);
    // Turned marks may leave a pixel open where two meet, never more.
    int whites = 0, run = 0, lastX = -1, lastY = -1;
    // Walks the middle of the segment pixel by pixel, leaving out both ends, where the corner or
    // the line's end may be open.
    for (double t = 1; t < len - 1; t += 1) {
      const int x = int(std::lround(pts[i].X + dx * t / len)), y = int(std::lround(pts[i].Y + dy * t / len));
      // Two steps can round to the same pixel; counting it twice would turn one open pixel into a
      // run of two.
      if (x == lastX && y == lastY) continue;
      lastX = x;
      lastY = y;
      const bool white = s.at(x, y) == kWhite;
      whites += white;
      run = white ? run + 1 : 0;
      EXPECT_LT(run, 2) << "segment " << i << " at " << x << "," << y;
    }
    // Allows one open pixel for each joint between marks 7 wide: the first segment is about 61
    // pixels long, so 61 / 7 = 8, plus 1, gives 9.
    EXPECT_LE(whites, int(len / 7) + 1) << "segment " << i;
  }
}

TEST_F(Draw, MarkThatRoundsToNoWidthEnds) {
  TMapMark& m = Mark(NewMark());
  m.AddFigure(ftLine, 0, 0, 0, 100, 0, 0, 0, 0, kRed, -1, 0);
  // Stepping by a rounded width of 0 would never reach the end of a segment, and a segment of
  // length 0 has no direction to divide by.
  const TPixelPoint pts[] = {{0, 30}, {60, 30}, {60, 30}, {60, 60}};
  // At scale 10 the mark is 0.1 pixels wide; a zero-length segment sits in the middle.
  DrawMarkAlongPolyline(s.dc(), pts, m, 10, 0);
  EXPECT_EQ(s.at(30, 30), kRed);

  // The same through a line whose fill mark is 10 pixels high at that scale.
  s.Fill(kWhite);
  // At scale 10 the line lies at y = 30 and ends at x = 60, the same place as the first segment
  // above.
  TMapComm& line = NewLine({{0, 300}, {600, 300}});
  line.SetFillMarkIndex(0);
  line.Draw(s.dc(), 0, 0, 64, 64, 10);
  EXPECT_EQ(s.at(30, 30), kRed);
}

TEST_F(Draw, HostileMarksAlongAPolylineEndQuickly) {
  // Figures far beyond an extent of 1 x 1, and a mark taller than any surface.
  TMapMark& wide = Mark(NewMark());
  wide.AddFigure(ftRectangle, -1000000000, 0, 1000000001, 1, 0, 0, 0, 0, -1, kRed, 0);
  TMapMark& tall = Mark(NewMark());
  // The height of 4 * 10^9 does not fit a signed 32-bit number even before scaling; at scale 1e6
  // below it grows ten-thousandfold.
  tall.AddFigure(ftRectangle, 0, -2000000000, 1, 2000000000, 0, 0, 0, 0, kRed, kRed, 0);
  const TPixelPoint pts[] = {{0, 30}, {60, 30}, {60, 60}};
  DrawMarkAlongPolyline(s.dc(), pts, wide, 100, 2);
  DrawMarkAlongPolyline(s.dc(), pts, tall, 100, 2);
  DrawMarkAlongPolyline(s.dc(), pts, tall, 1e6, 0);
  // The other calls are checked just by returning in time.
  EXPECT_EQ(s.at(30, 30), kRed);
}

TEST_F(Draw, MarkAlongASegmentMillionsOfPixelsLong) {
  TMapMark& m = Mark(NewMark());
  m.AddFigure(ftRectangle, 0, 0, 4, 4, 0, 0, 0, 0, -1, kRed, 0);
  m.AddFigure(ftRectangle, 4, 0, 8, 4, 0, 0, 0, 0, -1, kBlue, 0);
  // The line holds 250 million marks, so placing them one by one from its start would take far too
  // long; the walk has to begin near the view.
  TMapComm& line = NewLine({{-1000000000, 0}, {1000000000, 0}});
  line.SetFillMarkIndex(0);
  // 2 * 10^12 pixels long, marks 8000 pixels wide.
  line.Draw(s.dc(), 0, 0, 64, 64, 100000);
  // Either half of the mark will do here, as long as the view is covered.
  EXPECT_NE(s.at(10, 10), kWhite);
  EXPECT_NE(s.at(60, 60), kWhite);
}

TEST_F(Draw, LineFillMarkOnlyAboveFourPixels) {
  TMapMark& m = Mark(NewMark());
  m.AddFigure(ftRectangle, 0, 0, 4, 3, 0, 0, 0, 0, -1, kRed, 0);
  // The mark's height of 3 units decides, compared in pixels at the current scale.
  TMapComm& line = NewLine({{0, 10}, {30, 10}});
  line.Color = kBlue;
  line.SetFillMarkIndex(0);
  line.Draw(s.dc(), 0, 0, 64, 64, 100);  // 3 pixels: a plain line
  EXPECT_EQ(s.at(15, 10), kBlue);
  EXPECT_EQ(s.Count(kRed), 0);
  s.Fill(kWhite);
  line.Draw(s.dc(), 0, 0, 64, 64, 200);  // 6 pixels: marks
  EXPECT_GT(s.Count(kRed), 0);
}

TEST_F(Draw, LineCullingAndNodeCount) {
  // Both nodes are left of the view, so the line is skipped. The next line has one end inside and
  // must not be.
  TMapComm& left = NewLine({{-50, 10}, {-10, 10}});
  left.Color = kRed;
  left.Draw(s.dc(), 0, 0, 64, 64, 100);
  EXPECT_EQ(s.Count(kRed), 0);
  TMapComm& over = NewLine({{-50, 10}, {10, 10}});
  over.Color = kRed;
  over.Draw(s.dc(), 0, 0, 64, 64, 100);
  EXPECT_EQ(s.at(5, 10), kRed);
  s.Fill(kWhite);
  TMapComm& one = NewLine({{20, 20}});
  one.Color = kRed;
  one.Draw(s.dc(), 0, 0, 64, 64, 100);
  EXPECT_EQ(s.Count(kRed), 0);
  // One node with a mark draws the mark.
  Mark(NewMark()).AddFigure(ftRectangle, 0, 0, 8, 8, 0, 0, 0, 0, -1, kBlue, 0);
  one.SetMarkIndex(0);
  one.Draw(s.dc(), 0, 0, 64, 64, 100);
  // The mark hangs from the single node at (20, 20), and this is its middle.
  EXPECT_EQ(s.at(24, 24), kBlue);
  // An index that names no mark of the library draws nothing.
  s.Fill(kWhite);
  // The field is written directly so that an index outside the library reaches Draw.
  one.MarkIndex = 7;
  one.Draw(s.dc(), 0, 0, 64, 64, 100);
  EXPECT_EQ(s.Count(kBlue), 0);
}

TEST_F(Draw, NodeMarkers) {
  TMapComm& line = NewLine({{10, 10}, {30, 10}, {50, 10}, {50, 40}});
  // Grey differs from each marker colour, so a marker cannot be mistaken for the line.
  line.Color = 0x808080;
  TMapCommNode& active = *line.GetNode(0);
  active.Flags() = nfSource | nfActive;
  line.GetNode(1)->Flags() = nfSource;
  line.GetNode(2)->Flags() = nfBound | nfActive;  // bound but without its object
  line.GetNode(3)->Flags() = nfBound | nfActive;
  line.GetNode(3)->ObjectLink() = {0, 0};  // the binding holds
  line.Draw(s.dc(), 0, 0, 64, 64, 100);
  // Colours are stored with red in the lowest byte. A source node is red, darker when it is not
  // active, and an active node that has lost its object is green.
  EXPECT_EQ(s.at(10, 13), 0x0000FFu);
  EXPECT_EQ(s.at(30, 13), 0x00005Fu);
  // This point lies on the vertical segment as well, so the marker must be painted over the line.
  EXPECT_EQ(s.at(50, 13), 0x00FF00u);
  EXPECT_EQ(s.at(53, 40), kWhite);  // bound to its object: no marker
  EXPECT_EQ(s.at(30, 7), 0x00005Fu);

  // Selected: green with links, magenta without; radius 3.
  s.Fill(kWhite);
  line.Selected = 1;
  // One link is enough to turn the selected node's marker from magenta to green; its values do not
  // matter here.
  line.GetNode(3)->AddLink(0, 0, 0, 0);
  line.Draw(s.dc(), 0, 0, 64, 64, 100);
  EXPECT_EQ(s.at(10, 11), 0xFF00FFu);
  EXPECT_EQ(s.at(50, 41), 0x00FF00u);
  EXPECT_EQ(s.at(10, 14), kWhite);

  // A selected symbol line has no marker at its anchor.
  s.Fill(kWhite);
  Mark(NewMark()).AddFigure(ftLine, 0, 0, 1, 0, 0, 0, 0, 0, kBlue, -1, 0);
  TMapComm& sym = NewLine({{10, 50}, {40, 50}});
  sym.SetMarkIndex(0);
  sym.Selected = 1;
  sym.Draw(s.dc(), 0, 0, 64, 64, 100);
  // The anchor is node 0, where the mark itself is drawn; the other end still gets its marker.
  EXPECT_EQ(s.at(10, 52), kWhite);
  EXPECT_EQ(s.at(40, 51), 0xFF00FFu);
}

TEST_F(Draw, LineCaptions) {
  struct Case {
    const char* name;
    std::pair<int, int> a, b;
    // The low two bits are 1 in these cases, which starts the text at the segment's left end. The
    // next two bits choose the place across it: for a segment at y = 40 the values 0 to 3 give y
    // 30, 20, 42 and 40.
    uint8_t align;
    int width;
    int x, y, angle;
  } cases[] = {
      // Centred across: 16 / 2 + 2 = 10 above the segment; along: text centred.
      {"centred", {0, 40}, {60, 40}, 0x1, 1, 0, 30, 0},
      {"above", {0, 40}, {60, 40}, 0x5, 4, 0, 20, 0},
      {"below", {0, 40}, {60, 40}, 0x9, 4, 0, 42, 0},
      {"on the line", {0, 40}, {60, 40}, 0xD, 4, 0, 40, 0},
      // Drawn right to left: laid from the left end, never upside down.
      {"right to left", {60, 0}, {0, 60}, 0xD, 1, 0, 60, 455},
  };
  for (const Case& c : cases) {
    log.clear();
    // Lines of earlier cases stay in the level, but just this one is drawn, so the log holds a
    // single text.
    TMapComm& line = NewLine({c.a, c.b});
    line.SetWidth(c.width);
    line.TextAttrs().Align = c.align;
    line.Values().SetValue(2, "T");
    line.Draw(s.dc(), 0, 0, 64, 64, 100);
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].X, c.x) << c.name;
    EXPECT_EQ(log[0].Y, c.y) << c.name;
    EXPECT_EQ(log[0].Angle, c.angle) << c.name;
    EXPECT_EQ(log[0].Height, 16) << c.name;
  }
  // A centred caption along the line: its left end at (L - text width) / 2.
  log.clear();
  TMapComm& line = NewLine({{0, 40}, {60, 40}});
  line.Values().SetValue(2, "T");
  line.Draw(s.dc(), 0, 0, 64, 64, 100);
  ASSERT_EQ(log.size(), 1u);
  // The width is measured at the same height of 16, so the expected value does not depend on the
  // font.
  EXPECT_EQ(log[0].X, (60 - TextExtent(s.dc(), 16, "T").cx) / 2);
  // A caption node with no segment after it writes nothing.
  log.clear();
  // Node n names the segment from n to n + 1, and a line of two nodes has just segment 0.
  line.TextAttrs().Node = 1;
  line.Draw(s.dc(), 0, 0, 64, 64, 100);
  EXPECT_TRUE(log.empty());
}

TEST_F(Draw, PictureSymbolsKeepTheirPixelSizeWithConstSize) {
  TMapObject& o = New(otPictures);
  TMapMarks& pics = *o.Pictures();
  pics.GetMark(pics.Add())->AddFigure(ftRectangle, 0, 0, 8, 8, 0, 0, 0, 0, -1, kRed, 0);
  o.SetColor(0);  // picture 0, 8 x 8
  o.SetPosition(4, 4);
  o.CaptionSize = 16;
  o.CaptionX = 20;  // away from the picture
  o.Values().SetValue(2, "c");
  Draw1(o, 0, 0, 200);
  // Without ConstSize the picture grows with the page: 8 units at (4, 4) cover 8 to 24.
  EXPECT_EQ(s.at(10, 10), kRed);
  EXPECT_EQ(s.at(22, 22), kRed);
  EXPECT_EQ(s.at(25, 25), kWhite);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Height, 32);
  // At 100% around the scaled centre (4 + 4) * 2 = 16: from 12 to 20; caption 16 high.
  s.Fill(kWhite);
  log.clear();
  o.ConstSize = 1;
  Draw1(o, 0, 0, 200);
  EXPECT_EQ(s.at(11, 11), kWhite);
  EXPECT_EQ(s.at(13, 13), kRed);
  EXPECT_EQ(s.at(18, 18), kRed);
  EXPECT_EQ(s.at(21, 21), kWhite);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Height, 16);
  // The caption starts from the picture's left edge at 12, and its offset of 20 stays unscaled as
  // well.
  EXPECT_EQ(log[0].X, 12 + 20);
  // No picture: nothing but the caption.
  s.Fill(kWhite);
  // Just picture 0 exists. The object still counts as drawn because its caption is.
  o.PictIndex = 5;
  EXPECT_EQ(Draw1(o, 0, 0, 200), 1);
  EXPECT_EQ(s.Count(kRed), 0);
}

TEST_F(Draw, PolylineSymbolsFallBackToAPlainLine) {
  TMapObjects& types = doc->GetObjectTypes();
  TMapObject& cellSymbol = *types.GetObject(types.Add(otCells));
  cellSymbol.SetCellSize(2, 2);
  TMapObject& beads = *types.GetObject(types.Add(otPictures));
  TMapMarks& pics = *beads.Pictures();
  pics.GetMark(pics.Add())->AddFigure(ftRectangle, 0, 0, 6, 6, 0, 0, 0, 0, -1, kBlue, 0);
  struct Case {
    const char* name;
    // An index into the object-type layer: 0 is the cell symbol and 1 the beads. The beads are 6
    // units high, which at scale 30 is 1.8 pixels.
    int32_t mark;
    uint8_t constSize;
    float scale;
    bool marks;
  } cases[] = {
      {"no symbol", -1, 0, 100, false},
      {"index beyond the types", 9, 0, 100, false},
      {"a cell symbol", 0, 0, 100, false},
      {"pictures", 1, 0, 100, true},
      {"pictures under 2 pixels high", 1, 0, 30, false},
      {"pictures kept at 100%", 1, 1, 30, true},
  };
  for (const Case& c : cases) {
    s.Fill(kWhite);
    TMapObject& o = New(otPolyline);
    o.SetColor(kRed);
    o.LineAttrs()[0] = 1;
    o.AddTop(0, 30);
    o.AddTop(200, 30);
    o.MarkIndex = c.mark;
    // Set on the shared symbol, not on the polyline, so each case has to set it again.
    beads.ConstSize = c.constSize;
    Draw1(o, 0, 0, c.scale);
    EXPECT_EQ(s.Count(kBlue) > 0, c.marks) << c.name;
    // Marks and plain line exclude each other: exactly one of the two colours may appear.
    EXPECT_EQ(s.Count(kRed) > 0, !c.marks) << c.name;
    // The clip is the view again afterwards.
    gdi::RECT box;
    // Marks along a line are drawn under a narrower clip. Left in place, it would cut off whatever
    // is drawn afterwards.
    gdi::GetClipBox(s.dc(), &box);
    EXPECT_EQ(box.right, 64) << c.name;
    EXPECT_EQ(box.bottom, 64) << c.name;
  }
}

TEST_F(Draw, SymbolLineCaptionsFollowTheirDirection) {
  Mark(NewMark()).AddFigure(ftRectangle, 0, 0, 20, 10, 0, 0, 0, 0, kBlue, -1, 0);  // extent 20 x 10
  struct Case {
    const char* name;
    uint16_t node;
    int x, y, angle;
  } cases[] = {
      // Horizontal: along the box's middle, 10 above it (16 / 2 + 2).
      {"horizontal", 0, 10, 5, 0},
      // Vertical: down the box's middle, turned a quarter, 10 beside it.
      {"vertical", 1, 30, 10, -900},
  };
  for (const Case& c : cases) {
    log.clear();
    TMapComm& line = NewLine({{10, 10}, {30, 10}});
    line.SetMarkIndex(0);
    line.TextAttrs().Node = c.node;
    line.TextAttrs().Align = 1;  // from the start of the base segment
    line.Values().SetValue(2, "S");
    line.Draw(s.dc(), 0, 0, 64, 64, 100);
    ASSERT_EQ(log.size(), 1u) << c.name;
    // The box runs from (10, 10) to (30, 20). Horizontal text starts at its left edge with y = 15
    // - 10 = 5; vertical text starts at its top with x = 20 + 10 = 30.
    EXPECT_EQ(log[0].X, c.x) << c.name;
    EXPECT_EQ(log[0].Y, c.y) << c.name;
    // Angles are compared within a full turn, since -900 and 2700 tenths of a degree are the same
    // direction.
    EXPECT_EQ((log[0].Angle + 3600) % 3600, (c.angle + 3600) % 3600) << c.name;
  }
}

// Hostile values everywhere: drawing ends (the test's time limit watches for
// hangs) and touches nothing outside the surface.
TEST_F(Draw, RandomHostileObjectsAndLines) {
  // The fixed seed repeats the same cases in every run, so a failure can be reproduced.
  std::mt19937 rng(20261226);
  auto any = [&] { return int32_t(rng()); };
  // The unsigned remainder stays within 0 to n - 1, and n must not be 0. any() can be negative, so
  // any() % 300 gives -299 to 299.
  auto small = [&](int n) { return int32_t(rng() % uint32_t(n)); };
  TMapObjects& types = doc->GetObjectTypes();
  for (int i = 0; i < 6; ++i) {
    TMapObject& t = *types.GetObject(types.Add(small(4)));
    t.SetCellSize(small(40), small(40));
    t.SetCell(small(40), small(40), true);
    t.AddTop(small(100), small(100));
    t.AddTop(any(), any());
    // Just types that carry a picture library return one here; the others give null and are
    // skipped.
    if (TMapMarks* pics = t.Pictures())
      pics->GetMark(pics->Add())->AddFigure(1 + small(6), any(), any(), any(), any(), small(50), small(50),
                                             any(), any(), any(), any(), small(1000));
    // Draws -1 to 6 for six types, so no symbol, the object itself, cycles and an index past the
    // end can all come up.
    t.SetMarkIndex(small(8) - 1);
    t.ConstSize = uint8_t(small(2));
  }
  for (int i = 0; i < 4; ++i) {
    TMapMark& m = Mark(NewMark());
    for (int k = 0; k < 3; ++k)
      m.AddFigure(small(8), small(30) - 10, small(30) - 10, any() % 100000, any() % 100000, small(30), small(30),
                  small(30), small(30), int32_t(rng()), small(3) ? int32_t(rng()) : -1, small(40));
  }
  const float scales[] = {1, 3, 50, 100, 333, 10000, 1e6f, 1e9f};
  int drawn = 0;
  for (int i = 0; i < 2000; ++i) {
    TMapObject& o = New(small(4));
    o.SetCellSize(small(200), small(200));
    // The cells are picked without regard to the size set just before, so many lie outside it.
    for (int k = 0; k < 20; ++k) o.SetCell(small(200), small(200), true);
    // At least one top is added, because the bound is never below 1. Most values stay near the
    // view and about a quarter span all 32 bits, to mix visible shapes with extreme ones.
    for (int k = 0; k < 1 + small(5); ++k) o.AddTop(small(4) ? any() % 300 : any(), small(4) ? any() % 300 : any());
    o.SetPosition(small(4) ? any() % 200 : any(), small(4) ? any() % 200 : any());
    o.LineAttrs()[0] = uint8_t(small(3) ? small(10) : rng());
    o.MarkIndex = small(10) - 2;
    o.ConstSize = uint8_t(small(2));
    o.Selected = uint8_t(small(2));
    o.CaptionSize = small(3) ? small(40) : any();
    o.CaptionX = any() % 100;
    if (small(2)) o.Values().SetValue(2, "x");
    o.SetColor(any());
    TMapComm& line = NewLine({});
    // The line may stay without a single node, which Draw has to accept.
    for (int k = 0; k < small(5); ++k) line.AddNode(small(4) ? any() % 300 : any(), any() % 300);
    line.SetWidth(small(256));
    line.SetMarkIndex(small(6) - 1);
    line.SetFillMarkIndex(small(6) - 1);
    line.Selected = uint8_t(small(2));
    line.TextAttrs().Node = uint16_t(small(4));
    line.TextAttrs().Align = uint8_t(rng());
    line.TextAttrs().Size = uint8_t(rng());
    if (small(2)) line.Values().SetValue(2, "y");
    const float scale = scales[small(8)];
    const int32_t ox = small(4) ? any() % 200 : any(), oy = small(4) ? any() % 200 : any();
    drawn += Draw1(o, ox, oy, scale);
    line.Draw(s.dc(), ox, oy, 64, 64, scale);
  }
  // Keeps the test honest: if nearly all objects were culled, the loop would pass without
  // exercising the drawing.
  EXPECT_GT(drawn, 100) << "the cases reach the drawing";
  page.SetView(nullptr, 0, 0, 64, 64);
  for (int32_t scale : {1, 100, 100000, 2000000000}) {
    page.SetScale(scale);
    page.ViewX = any();
    page.ViewY = any();
    // The corners are independent random values, so the frame may be reversed or wider than 32
    // bits can express.
    page.SelectionFrame = {any(), any(), any(), any()};
    // Paints the whole page with everything the loop has added, once for each scale from 1 up to
    // nearly the largest 32-bit number.
    page.PaintInto(s.dc());
  }
  SUCCEED();
}
