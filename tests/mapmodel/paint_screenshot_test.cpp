// One whole page against a reviewed picture: every object kind, mark figure,
// line kind, node marker, the grid, the compass and a selection frame.
// Captions are left out (their pixels follow the installed fonts; the text
// log tests check them).
#include <gtest/gtest.h>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/platform/gdi/RasterFixture.h"
#include "tests/support/Screenshot.h"

namespace {
// Builds one page holding a sample of what the painter can draw, paints it without a window into a
// bitmap, and compares that with a stored picture. BuildPage first fills the document's shared
// object types, then the page's layer, then the document's marks and the lines that use them.
// Objects and lines refer to shared entries by index, so the order of the Add calls is part of the
// picture. A change to a coordinate, colour or drawing step can make the comparison fail.
constexpr int kW = 256, kH = 192;

void BuildPage(TMapDocument& doc, TMapPage& page) {
  page.SetView(nullptr, 0, 0, kW, kH);
  // At scale 200 the 256 by 192 pixels show 128 by 96 map units, so everything placed below has to
  // stay inside that area to be seen.
  page.SetScale(200);
  page.GridStep = 10;
  page.GridFlags = 0x100;
  page.SetBGColor(0xE0E0E0);
  page.SelectionFrame = {70, 60, 120, 90};

  // Symbols: a cell pattern and a picture symbol with every figure type.
  TMapObjects& types = doc.GetObjectTypes();
  // The types get index 0, 1 and 2 in the order they are added: this pattern, the picture symbol
  // and the beads. The layer's objects use these numbers, so a type inserted earlier would shift
  // them all.
  TMapObject& pattern = *types.GetObject(types.Add(otCells));
  pattern.SetCellSize(4, 4);
  for (int i = 0; i < 4; ++i) pattern.SetCell(i, i, true);
  pattern.SetColor(0x000000);
  TMapObject& pictured = *types.GetObject(types.Add(otPictures));
  TMapMarks& pics = *pictured.Pictures();
  TMapMark& figures = *pics.GetMark(pics.Add());
  // The coordinates are four x, y pairs, and a figure that needs fewer leaves the rest 0: two
  // pairs for a rectangle, three for a triangle, four for a quad or an arc. The arc and the line
  // have no area and pass -1 as the second colour.
  figures.AddFigure(ftRectangle, 0, 0, 10, 8, 0, 0, 0, 0, 0x000080, 0x00C0FF, 1);
  figures.AddFigure(ftEllipse, 12, 0, 20, 8, 0, 0, 0, 0, 0x800000, 0xFFC000, 1);
  figures.AddFigure(ftQuad, 0, 10, 6, 10, 8, 16, 2, 16, 0x008000, 0x80FF80, 1);
  figures.AddFigure(ftTriangle, 10, 16, 14, 10, 18, 16, 0, 0, 0x000000, 0xFF00FF, 1);
  figures.AddFigure(ftArc, 0, 18, 10, 26, 10, 22, 0, 22, 0x0000FF, -1, 1);
  figures.AddFigure(ftLine, 12, 18, 20, 26, 0, 0, 0, 0, 0x404040, -1, 1);
  TMapObject& beads = *types.GetObject(types.Add(otPictures));
  TMapMarks& beadPics = *beads.Pictures();
  TMapMark& bead = *beadPics.GetMark(beadPics.Add());
  bead.AddFigure(ftEllipse, 0, 0, 4, 4, 0, 0, 0, 0, 0x000000, 0x00FFFF, 0);

  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  TMapObject& cells = *layer.GetObject(layer.Add(otCells));
  cells.SetCellSize(12, 8);
  // Cell indexes count from 0 and both corners belong to the rectangle, so 11 and 7 are the last
  // column and row of a 12 by 8 grid.
  cells.SetCellRect(0, 0, 11, 7);
  cells.SetCellLine(0, 0, 11, 7);
  cells.SetPosition(2, 2);
  cells.SetColor(0x0000C0);

  TMapObject& polygon = *layer.GetObject(layer.Add(otPolyline));
  // Only the first point is spelled std::pair. It fixes the element type of the list and the bare
  // braces after it convert to that type; without it the loop would not compile.
  for (auto [x, y] : {std::pair{20, 4}, {40, 2}, {44, 20}, {26, 24}}) polygon.AddTop(x, y);
  polygon.SetColor(0x008000);

  TMapObject& patterned = *layer.GetObject(layer.Add(otPolyline));
  for (auto [x, y] : {std::pair{50, 4}, {70, 4}, {70, 24}, {50, 24}}) patterned.AddTop(x, y);
  // Index 0 is the diagonal cell pattern among the document's object types.
  patterned.MarkIndex = 0;
  patterned.SetColor(0x800080);
  patterned.ColorA = 0xFFFFFF;

  TMapObject& hatched = *layer.GetObject(layer.Add(otPolyline));
  for (auto [x, y] : {std::pair{76, 4}, {96, 4}, {86, 24}}) hatched.AddTop(x, y);
  hatched.SetColor(0x804000);
  hatched.Selected = 1;

  TMapObject& wide = *layer.GetObject(layer.Add(otPolyline));
  for (auto [x, y] : {std::pair{4, 34}, {30, 30}, {50, 44}}) wide.AddTop(x, y);
  wide.LineAttrs()[0] = 3;
  wide.SetColor(0x606000);
  wide.Selected = 1;

  TMapObject& beaded = *layer.GetObject(layer.Add(otPolyline));
  for (auto [x, y] : {std::pair{60, 34}, {100, 34}, {110, 50}}) beaded.AddTop(x, y);
  beaded.LineAttrs()[0] = 1;
  // This is the bead type. Index 2 exists only among the object types, as the document gets just
  // two marks.
  beaded.MarkIndex = 2;

  TMapObject& instance = *layer.GetObject(layer.Add(otSymbol));
  // Takes its figures from the shared picture symbol, whereas the otPictures object after it
  // carries its own.
  instance.SetMarkIndex(1);
  instance.SetColor(0x00000000);
  instance.SetPosition(4, 52);
  instance.Selected = 1;

  TMapObject& own = *layer.GetObject(layer.Add(otPictures));
  TMapMarks& ownPics = *own.Pictures();
  ownPics.GetMark(ownPics.Add())->AddFigure(ftEllipse, 0, 0, 16, 10, 0, 0, 0, 0, 0x000000, 0x4080FF, 2);
  own.SetColor(0x00000000);
  own.SetPosition(34, 56);

  // Lines: plain, with a fill mark, a symbol line; sources and bound nodes.
  TMapMarks& marks = doc.GetMarks();
  // Marks are numbered apart from the object types: chain is 0 and device is 1, the values given
  // to SetFillMarkIndex and SetMarkIndex below.
  TMapMark& chain = *marks.GetMark(marks.Add());
  chain.AddFigure(ftRectangle, 0, 0, 3, 4, 0, 0, 0, 0, 0x000000, 0xFF8000, 0);
  chain.AddFigure(ftLine, 3, 2, 6, 2, 0, 0, 0, 0, 0x000000, -1, 0);
  TMapMark& device = *marks.GetMark(marks.Add());
  device.AddFigure(ftRectangle, 0, 0, 10, 10, 0, 0, 0, 0, 0x000000, 0xFFFFFF, 1);
  device.AddFigure(ftLine, 0, 0, 10, 10, 0, 0, 0, 0, 0x0000FF, -1, 1);

  TMapCommLevels& levels = page.GetLevels();
  TMapComms& level = *levels.GetLevel(levels.Add());
  TMapComm& plain = *level.GetComm(level.Add(0));
  for (auto [x, y] : {std::pair{4, 74}, {40, 74}, {60, 90}}) plain.AddNode(x, y);
  plain.Color = 0xC00000;
  plain.SetWidth(2);
  // Node 0 is an active source, node 2 a source that is not active and node 1 has no flags set
  // here, so one line shows several node states.
  plain.GetNode(0)->Flags() = nfSource | nfActive;
  plain.GetNode(2)->Flags() = nfSource;
  TMapComm& filled = *level.GetComm(level.Add(0));
  for (auto [x, y] : {std::pair{64, 70}, {110, 70}, {116, 88}}) filled.AddNode(x, y);
  filled.SetFillMarkIndex(0);
  filled.Color = 0x000000;
  TMapComm& symbol = *level.GetComm(level.Add(0));
  // The two nodes span 10 by 10 units, the same size as the device mark's figures.
  symbol.AddNode(100, 52);
  symbol.AddNode(110, 62);
  symbol.SetMarkIndex(1);
  symbol.Selected = 1;
  TMapComm& chosen = *level.GetComm(level.Add(0));
  for (auto [x, y] : {std::pair{4, 86}, {30, 92}}) chosen.AddNode(x, y);
  chosen.Selected = 1;
  chosen.Color = 0x008080;
  // The link makes this node a bound one, the only such node on the page.
  chosen.GetNode(1)->AddLink(0, 0, 0, 0);
}
}  // namespace

TEST(PaintScreenshot, WholePageMatchesTheReviewedPicture) {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  BuildPage(*doc, page);
  // The surface has the same size as the view set in BuildPage; the two must change together, and
  // the stored picture with them.
  rastertest::Surface s(kW, kH);
  page.PaintInto(s.dc());

  // The comparison returns a text that is empty on a match and otherwise serves as the failure
  // message.
  const std::string failure = testsupport::CompareScreenshot(s.bitmap(), "mapmodel/paint_page.png");
  EXPECT_TRUE(failure.empty()) << failure;
}
