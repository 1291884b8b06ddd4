// Map objects: cells, tops, colours and pictures, hit tests and the blocks.
#include <gtest/gtest.h>

#include <random>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;
using testsupport::ReadInto;
using testsupport::Written;

namespace {
// Creates objects of each type in one layer of a fresh document and checks their geometry, hit
// tests, pictures and exact byte round trips. The references page and layer hold nothing alive, so
// a test that drops doc must first take pointers to whatever it still uses. Symbols find their
// pictures in the document's object-type layer, which AddPictureSymbol fills. It therefore has to
// run before an instance is given the index it returns.
struct Layer : ::testing::Test {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage& page = *doc->GetPages().GetPage(doc->GetPages().Add());
  TMapObjects& layer = *page.GetLayer(page.AddLayer());
  TMapObject& New(int32_t type) { return *layer.GetObject(layer.Add(type)); }

  // A symbol of type 3 in the object-type layer with pictures of the given extents.
  int AddPictureSymbol(std::initializer_list<std::pair<int, int>> extents) {
    TMapObjects& types = doc->GetObjectTypes();
    const int index = types.Add(otPictures);
    TMapMarks& pictures = *types.GetObject(index)->Pictures();
    // Each picture is one rectangle from the origin, so its extent is exactly w by h.
    for (auto [w, h] : extents)
      pictures.GetMark(pictures.Add())->AddFigure(ftRectangle, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 1);
    return index;
  }
};

// Draws the grid as text with row 0 on top, whatever the storage order. It covers Width by Height
// only, so cells in the padding of a row do not show.
std::vector<std::string> CellRows(const TMapObject& o) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < o.Height; ++y) {
    std::string row;
    for (int32_t x = 0; x < o.Width; ++x) row += o.GetCell(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The same element written, read back into a fresh one and written again.
template <class T>
void ExpectExactRoundTrip(const T& element, T& fresh) {
  // Comparing the bytes of both writes covers every stored field without an equality operator for
  // the type. The byte count shows that the reader used up the whole block.
  const auto bytes = Written(element);
  EXPECT_EQ(ReadInto(fresh, bytes), int64_t(bytes.size()));
  EXPECT_EQ(Written(fresh), bytes);
}
}  // namespace

using Objects = Layer;

TEST_F(Objects, CellGridLayout) {
  TMapObject& o = New(otCells);
  // 33 cells need two 32-bit words in each row, so a row takes 8 bytes and has room for 64 cells.
  ASSERT_EQ(o.SetCellSize(33, 2), 0);
  EXPECT_EQ(o.CellWords(), 2);
  EXPECT_EQ(o.CellRows(), 2);
  o.SetCell(32, 0, true);
  // Row 0 is stored last; cell 32 is the top bit of the first byte of its second word.
  EXPECT_EQ(o.CellBytes()[8 + 4], 0x80);
  // Row 1 is stored first, and cell 1 is the second bit from the top of its first byte, hence
  // 0x40.
  o.SetCell(1, 1, true);
  EXPECT_EQ(o.CellBytes()[0], 0x40);
  // The limit is the stored row and not the width, so x = 63 can be set in a grid 33 wide, while
  // 64 lies past the second word.
  struct Case {
    int32_t x, y;
    bool inside;
  } cases[] = {{63, 1, true}, {64, 0, false}, {-1, 0, false}, {0, 2, false}, {0, -1, false}};
  for (const Case& c : cases) {
    o.SetCell(c.x, c.y, true);
    EXPECT_EQ(o.GetCell(c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  EXPECT_TRUE(o.HasContent());
  o.ClearContent();
  EXPECT_FALSE(o.HasContent());
}

// A refused size returns 1 and leaves an empty grid. Zero by zero is accepted. The last refusal,
// 2^20 by 2^12 cells, would need 2^29 bytes, and the largest pair shows that the product must not
// wrap round to something small.
TEST_F(Objects, CellSizeRefusals) {
  TMapObject& o = New(otCells);
  struct Case {
    int32_t w, h;
    int result;
  } cases[] = {{-1, 5, 1}, {5, -1, 1}, {0, 0, 0}, {2147483647, 2147483647, 1}, {1 << 20, 1 << 12, 1}, {64, 64, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(o.SetCellSize(c.w, c.h), c.result) << c.w << "x" << c.h;
    if (c.result) {
      EXPECT_EQ((std::array{o.Width, o.Height, o.CellWords(), o.CellRows()}), (std::array{0, 0, 0, 0}));
    }
  }
  TMapObject& line = New(otPolyline);
  // A polyline has no grid: setting a cell does nothing and reading one gives false.
  line.SetCell(0, 0, true);
  EXPECT_FALSE(line.GetCell(0, 0));
}

TEST_F(Objects, ResizeKeepsRowsFromTheTopAndClearsBeyondWidth) {
  TMapObject& o = New(otCells);
  o.SetCellSize(10, 10);
  for (int32_t y = 0; y < 10; ++y) o.SetCell(y, y, true);
  // The diagonal cells 5 to 9 fall outside the new width but inside the same 32-bit word. They
  // must be cleared, or they would come back when the area is widened. The loop below looks at all
  // 32 stored columns for that reason.
  o.ResizeCells(5, 20);
  EXPECT_EQ(o.Width, 5);
  EXPECT_EQ(o.Height, 20);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(o.GetCell(x, y), x == y && y < 5) << x << "," << y;
}

// A line steps along its longer axis and cuts the other coordinate down to a whole cell. From (1,
// 0) to (2, 3) the exact x at y = 2 is about 1.67, which still gives column 1. Both ends are
// drawn, the direction does not matter, and parts outside the grid are dropped.
TEST_F(Objects, CellLinesAndRects) {
  struct Case {
    const char* name;
    std::array<int32_t, 4> line;
    std::vector<std::string> rows;
  } cases[] = {
      {"horizontal", {0, 1, 4, 1}, {".....", "#####", ".....", "....."}},
      {"steep", {1, 0, 2, 3}, {".#...", ".#...", ".#...", "..#.."}},
      {"one cell", {3, 2, 3, 2}, {".....", ".....", "...#.", "....."}},
      {"reversed shallow", {4, 3, 0, 0}, {"##...", "..#..", "...#.", "....#"}},
      {"clipped", {-10, 2, 100, 2}, {".....", ".....", "#####", "....."}},
  };
  for (const Case& c : cases) {
    TMapObject& o = New(otCells);
    o.SetCellSize(5, 4);
    o.SetCellLine(c.line[0], c.line[1], c.line[2], c.line[3]);
    EXPECT_EQ(CellRows(o), c.rows) << c.name;
  }
  TMapObject& r = New(otCells);
  r.SetCellSize(5, 4);
  // Only the outline is set, and both corners belong to it, so 0,0 to 4,3 uses the full 5 by 4
  // grid.
  r.SetCellRect(0, 0, 4, 3);
  EXPECT_EQ(CellRows(r), (std::vector<std::string>{"#####", "#...#", "#...#", "#####"}));
}

// The fill spreads to clear neighbours sideways and up and down, stopping at set cells and at the
// edge of the grid.
TEST_F(Objects, FloodFill) {
  TMapObject& o = New(otCells);
  o.SetCellSize(6, 5);
  o.SetCellRect(0, 0, 4, 4);
  o.FloodFillCells(2, 2);
  EXPECT_EQ(CellRows(o), std::vector<std::string>(5, "#####."));  // the outside column is never reached
  o.SetCell(4, 2, false);  // a gap: the fill from outside comes in through it
  // Column 5 is filled from the top, and at (5, 2) the fill steps left into the gap at (4, 2).
  o.FloodFillCells(5, 0);
  EXPECT_EQ(CellRows(o), (std::vector<std::string>{"######", "######", "######", "######", "######"}));

  TMapObject& island = New(otCells);
  island.SetCellSize(3, 3);
  for (auto [x, y] : {std::pair{1, 0}, {0, 1}, {2, 1}, {1, 2}}) island.SetCell(x, y, true);
  island.FloodFillCells(1, 1);  // four set neighbours: the start stays clear
  EXPECT_FALSE(island.GetCell(1, 1));
  island.FloodFillCells(-1, 0);  // outside: nothing
  EXPECT_FALSE(island.GetCell(0, 0));
}

TEST_F(Objects, ClippedFloodFillStopsAtOtherObjectsNotAtItself) {
  TMapObject& area = New(otCells);
  area.SetPosition(100, 100);
  area.SetCellSize(6, 1);
  TMapObject& wall = New(otSymbol);
  wall.SetPosition(103, 100);
  // Box hit tests include their edges, so a box of size zero still covers its one point, (103,
  // 100). That is cell 3 of the area, and the fill stops at cells 0 to 2.
  wall.Width = wall.Height = 0;
  page.CurrentLayer = 0;
  area.FloodFillCellsClipped(0, 0, &page);
  EXPECT_EQ(CellRows(area), (std::vector<std::string>{"###..."}));

  // Without the wall only the area itself lies under its cells. It must not count as an obstacle,
  // or the fill could not start at all.
  layer.Delete(1);
  // Clears the cells but keeps the grid's size, so the same area can be filled again.
  area.ClearContent();
  area.FloodFillCellsClipped(0, 0, &page);
  EXPECT_EQ(CellRows(area), (std::vector<std::string>{"######"}));
}

TEST_F(Objects, CellBitmapUsesBothColours) {
  TMapObject& o = New(otCells);
  o.SetCellSize(3, 2);
  o.SetCell(2, 0, true);
  // The first colour is for clear cells and the second for set ones. Row 0 of the grid is the top
  // row of the bitmap, although it is stored last.
  const vcl::TBitmap bmp = o.CreateCellBitmap(0x111111, 0x2222FF);
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.Pixel(2, 0), 0x2222FF);
  EXPECT_EQ(bmp.Pixel(2, 1), 0x111111);
  EXPECT_EQ(bmp.Pixel(0, 0), 0x111111);
}

// The box is worked out again after every change to the tops. Tops at (10, 20) and (-5, 40) give X
// -5, Y 20, width 15 and height 20.
TEST_F(Objects, TopsKeepTheBoundingBox) {
  TMapObject& o = New(otPolyline);
  EXPECT_EQ(o.AddTop(10, 20), 0);
  EXPECT_EQ(o.AddTop(-5, 40), 1);
  EXPECT_EQ((std::array{o.X, o.Y, o.Width, o.Height}), (std::array{-5, 20, 15, 20}));
  EXPECT_EQ(o.InsertTop(1, 0, 0), 1);  // Count - 1 inserts before the last
  EXPECT_EQ(o.InsertTop(3, 7, 7), 3);  // Count appends
  EXPECT_EQ(o.InsertTop(5, 7, 7), -1);
  int32_t x, y;
  ASSERT_TRUE(o.GetTopCoord(1, x, y));
  EXPECT_EQ(std::pair(x, y), std::pair(0, 0));
  ASSERT_TRUE(o.GetTopCoord(2, x, y));
  EXPECT_EQ(std::pair(x, y), std::pair(-5, 40));
  EXPECT_FALSE(o.GetTopCoord(4, x, y));
  // The tops now run from x = -5 to x = 100, a width of 105.
  o.SetTopCoord(0, 100, 100);
  EXPECT_EQ(o.Width, 105);
  // This leaves (0, 0), (-5, 40) and (7, 7), so the box must shrink again to 12 by 40.
  o.DeleteTop(0);
  EXPECT_EQ((std::array{o.X, o.Y, o.Width, o.Height}), (std::array{-5, 0, 12, 40}));
  o.Move(5, 1);
  EXPECT_EQ((std::array{o.X, o.Y}), (std::array{0, 1}));
  EXPECT_TRUE(o.HasContent());

  TMapObject& cells = New(otCells);
  EXPECT_EQ(cells.AddTop(1, 1), -1);
  EXPECT_EQ(cells.TopAt(0, 0), -1);
}

// A top is found up to 2 away on each axis, and of two equal tops the lower index wins. The last
// case is the smallest int32_t: its distance to 10 does not fit in 32 bits and must not wrap into
// range.
TEST_F(Objects, TopAtTolerance) {
  TMapObject& o = New(otPolyline);
  o.AddTop(10, 10);
  o.AddTop(10, 10);
  struct Case {
    int32_t x, y;
    int found;
  } cases[] = {{12, 10, 0}, {8, 8, 0}, {13, 10, -1}, {10, 7, -1}, {-2147483647 - 1, 10, -1}};
  for (const Case& c : cases) EXPECT_EQ(o.TopAt(c.x, c.y), c.found) << c.x << "," << c.y;
}

// The new top keeps the larger of its two offsets from the previous one and takes the other
// coordinate from that top. From (0, 0), (5, 2) becomes (5, 0). The sign is ignored when
// comparing, and a tie such as (4, 4) keeps x.
TEST_F(Objects, OrthogonalTops) {
  struct Case {
    int32_t px, py;
    std::pair<int32_t, int32_t> added;
  } cases[] = {{5, 2, {5, 0}}, {2, 5, {0, 5}}, {4, 4, {4, 0}}, {-6, 1, {-6, 0}}};
  for (const Case& c : cases) {
    TMapObject& o = New(otPolyline);
    o.AddTopOrthogonal(0, 0);
    o.AddTopOrthogonal(c.px, c.py);
    int32_t x, y;
    ASSERT_TRUE(o.GetTopCoord(1, x, y));
    EXPECT_EQ(std::pair(x, y), c.added) << c.px << "," << c.py;
  }
}

// The first two tops are one side, and the point only says how far away the opposite side lies.
// For the side 0,0 to 10,0 and the point (3, 7) just y = 7 is used. The corner beside the second
// top comes first, so the outline does not cross itself. Two equal tops give no direction, and
// nothing is added.
TEST_F(Objects, CompleteRectangle) {
  struct Case {
    const char* name;
    std::array<int32_t, 4> side;
    std::pair<int32_t, int32_t> p;
    std::vector<std::pair<int32_t, int32_t>> added;
  } cases[] = {
      {"horizontal side", {0, 0, 10, 0}, {3, 7}, {{10, 7}, {0, 7}}},
      {"vertical side", {0, 0, 0, 10}, {-4, 5}, {{-4, 10}, {-4, 0}}},
      {"two equal tops", {5, 5, 5, 5}, {9, 9}, {}},
  };
  for (const Case& c : cases) {
    TMapObject& o = New(otPolyline);
    o.AddTop(c.side[0], c.side[1]);
    o.AddTop(c.side[2], c.side[3]);
    o.CompleteRectangle(c.p.first, c.p.second);
    std::vector<std::pair<int32_t, int32_t>> added;
    for (int i = 2; i < o.GetTopsCount(); ++i) added.emplace_back(o.Tops()[i].X, o.Tops()[i].Y);
    EXPECT_EQ(added, c.added) << c.name;
  }
}

TEST_F(Objects, PolylineHitTest) {
  struct Case {
    const char* name;
    uint8_t lineWidth;
    std::vector<std::pair<int32_t, int32_t>> tops;
    std::pair<int32_t, int32_t> p;
    bool hit;
  } cases[] = {
      {"thin, 2 beside", 1, {{0, 0}, {100, 0}}, {50, 2}, true},
      {"thin, 4 beside", 1, {{0, 0}, {100, 0}}, {50, 4}, false},
      {"thin, second segment", 1, {{0, 0}, {0, 50}, {100, 50}}, {50, 52}, true},
      {"thin, second segment, 4 beside", 1, {{0, 0}, {0, 50}, {100, 50}}, {50, 54}, false},
      {"wide, 4 beside", 10, {{0, 0}, {100, 0}}, {50, 4}, true},
      {"wide, 6 beside", 10, {{0, 0}, {100, 0}}, {50, 6}, false},
      {"one top", 1, {{0, 0}}, {0, 0}, false},
      {"zero-length segment", 1, {{5, 5}, {5, 5}}, {5, 5}, false},
      {"closed polygon inside", 0, {{0, 0}, {100, 0}, {0, 100}}, {20, 20}, true},
      {"closed polygon outside", 0, {{0, 0}, {100, 0}, {0, 100}}, {80, 80}, false},
      {"two tops with no width are a band", 0, {{0, 0}, {100, 0}}, {50, 1}, true},
  };
  for (const Case& c : cases) {
    TMapObject& o = New(otPolyline);
    // Byte 0 is the line width. A wide line is hit within half its width, so width 10 takes in 4
    // but not 6. Width 0 with three or more tops makes a closed polygon, which is hit anywhere
    // inside.
    o.LineAttrs()[0] = c.lineWidth;
    for (auto [x, y] : c.tops) o.AddTop(x, y);
    EXPECT_EQ(o.HitTest(c.p.first, c.p.second), c.hit) << c.name;
  }
}

// The top byte of the colour selects the picture, and the object's size follows that picture's
// extent. The lower three bytes are not kept, so GetColor gives back only the index shifted up by
// 24 bits.
TEST_F(Objects, ColoursAndPicturesOfPictureSymbols) {
  TMapObject& o = New(otPictures);
  EXPECT_EQ(o.PictIndex, -1);
  EXPECT_EQ(o.GetColor(), int32_t(0xFF000000u));  // no picture: -1 in the top byte
  TMapMarks& pictures = *o.Pictures();
  pictures.GetMark(pictures.Add())->AddFigure(ftRectangle, 0, 0, 8, 6, 0, 0, 0, 0, 0, 0, 1);
  // Because this rectangle starts at 2,2 its extent is 22 by 32, not 18 by 28.
  pictures.GetMark(pictures.Add())->AddFigure(ftRectangle, 2, 2, 20, 30, 0, 0, 0, 0, 0, 0, 1);
  struct Case {
    uint32_t color;
    int32_t pict, w, h;
  } cases[] = {
      {0x01ABCDEF, 1, 22, 32}, {0x00000000, 0, 8, 6}, {0x05000000, 0, 8, 6},  // beyond the count: unchanged
      {0xFF123456, -1, 8, 6},                                                  // none: the size stays
  };
  // All the cases run on the same object, so order matters: 0x05 leaves picture 0 from the case
  // before it, and 0xFF drops the picture but keeps the 8 by 6 size.
  for (const Case& c : cases) {
    o.SetColor(static_cast<int32_t>(c.color));
    EXPECT_EQ(o.PictIndex, c.pict) << std::hex << c.color;
    EXPECT_EQ(std::pair(o.Width, o.Height), std::pair(c.w, c.h)) << std::hex << c.color;
    EXPECT_EQ(o.GetColor(), static_cast<int32_t>(static_cast<uint32_t>(c.pict) << 24));
  }
  o.SetColor(0x01000000);
  o.SetPosition(100, 100);
  // Local coordinates are (10, 10), inside the rectangle 2,2 to 20,30. The next point becomes (1,
  // 1), which lies in the margin before it.
  EXPECT_TRUE(o.HitTest(110, 110));   // on the second picture's rectangle
  EXPECT_FALSE(o.HitTest(101, 101));  // in the box, but no figure there
  o.ClearContent();
  EXPECT_EQ(o.PictIndex, -1);
  EXPECT_FALSE(o.HasContent());
}

// An instance stores only the symbol's index and a colour, and looks up the size and the picture
// in the object-type layer.
TEST_F(Objects, SymbolInstancesTakeSizeAndPictureFromTheirSymbol) {
  const int symbol = AddPictureSymbol({{4, 4}, {10, 12}});
  doc->GetObjectTypes().GetObject(symbol)->SetColor(0x00000000);
  TMapObject& o = New(otSymbol);
  // The size comes from the symbol, which shows picture 0, as soon as the index is set.
  o.SetMarkIndex(symbol);
  EXPECT_EQ(std::pair(o.Width, o.Height), std::pair(4, 4));
  o.SetColor(0x01FFFFFF);
  EXPECT_EQ(o.PictIndex, 1);
  EXPECT_EQ(std::pair(o.Width, o.Height), std::pair(10, 12));
  EXPECT_EQ(o.GetColor(), 0x01FFFFFF);  // the stored colour, top byte and all
  // Index 7 is past the two pictures. The instance falls back to no picture, unlike the picture
  // symbol itself, which would keep the one it had.
  o.SetColor(0x07FFFFFF);
  EXPECT_EQ(o.PictIndex, -1);
  // No symbol has this index, so the size becomes zero. The object still counts as having content
  // until it is cleared.
  o.SetMarkIndex(99);
  EXPECT_EQ(std::pair(o.Width, o.Height), std::pair(0, 0));
  EXPECT_TRUE(o.HasContent());
  o.ClearContent();
  EXPECT_FALSE(o.HasContent());
}

// The stored word holds the size in its low 16 bits and the constant-size flag in the top bit.
// 70000 does not fit and is written as 4464. Bits between the two are ignored when read:
// 0x00010020 gives size 32 with the flag off.
TEST_F(Objects, CaptionSizeWord) {
  TMapObject& o = New(otSymbol);
  EXPECT_EQ(o.GetCaptionSizeWord(), 16u);
  o.CaptionSize = 70000;
  o.ConstSize = 1;
  EXPECT_EQ(o.GetCaptionSizeWord(), 0x80000000u | (70000 & 0xFFFF));
  o.SetCaptionSizeWord(0x80000020);
  EXPECT_EQ(o.CaptionSize, 32);
  EXPECT_EQ(o.ConstSize, 1);
  o.SetCaptionSizeWord(0x00010020);
  EXPECT_EQ(o.CaptionSize, 32);
  EXPECT_EQ(o.ConstSize, 0);
}

TEST_F(Objects, PositionsByType) {
  TMapObject& line = New(otPolyline);
  // A polyline's position comes from its tops, so setting it directly does nothing.
  line.SetPosition(5, 5);
  EXPECT_EQ(std::pair(line.X, line.Y), std::pair(0, 0));
  TMapObject& s = New(otSymbol);
  s.SetPosition(5, 6);
  s.Move(-10, 4);
  EXPECT_EQ(std::pair(s.X, s.Y), std::pair(-5, 10));
  s.Move(2147483647, 0);  // wraps as the stored word does
  EXPECT_EQ(s.X, -5 + 2147483647);
}

TEST_F(Objects, EveryTypeRoundTripsExactly) {
  TMapObject& cells = New(otCells);
  cells.SetPosition(-7, 9);
  // 40 cells take two words a row, so 24 padding bits in every row have to survive the round trip
  // too.
  cells.SetCellSize(40, 3);
  cells.SetCellLine(0, 0, 39, 2);
  cells.SetColor(0x00FF00);
  TMapObject& line = New(otPolyline);
  for (auto [x, y] : {std::pair{1, 2}, {30, -4}, {8, 8}}) line.AddTop(x, y);
  line.LineAttrs() = {5, 1, 2, 3};
  line.ColorA = 0x123456;
  line.MarkIndex = 4;
  // The symbol has to exist before the instance is given its index, or the instance would have no
  // size or picture to compare.
  const int symbol = AddPictureSymbol({{3, 3}, {5, 7}});
  TMapObject& instance = New(otSymbol);
  instance.SetPosition(40, 50);
  instance.SetMarkIndex(symbol);
  instance.SetColor(0x01ABCDEF);
  TMapObject& pictures = New(otPictures);
  for (int i = 0; i < 2; ++i) {
    TMapMark& picture = *pictures.Pictures()->GetMark(pictures.Pictures()->Add());
    picture.AddFigure(ftEllipse, 0, 0, 6 + i, 9, 0, 0, 0, 0, 0x10, 0x20, 2);
    picture.Values().SetValue(1, "p" + std::to_string(i));  // unnamed marks are named when read
  }
  // Has to follow the pictures, since an index beyond their count changes nothing.
  pictures.SetColor(0x01000000);
  pictures.SetPosition(3, 4);
  layer.AddUserParam("Weight", ptDecimal);
  for (TMapObject* o : {&cells, &line, &instance, &pictures}) {
    // The odd word is written and read like the rest, so it gets a pattern that would show up if
    // it were dropped.
    o->Unused = 0xA5A5;
    o->CaptionX = 3;
    o->CaptionY = -4;
    o->CaptionAngle = 900;
    o->CaptionSize = 24;
    o->ConstSize = 1;
    o->SetCaptionColor(0x0000FF);
    o->Values().SetValue(2, "caption");
    o->Values().SetValueByName("Weight", "2.5");
  }
  // The copies are made in the same layer, so they share the schema that knows Weight. Size and
  // picture index are compared separately from the bytes because they can be derived when reading.
  for (TMapObject* o : {&cells, &line, &instance, &pictures}) {
    TMapObject& back = New(o->Type());
    ExpectExactRoundTrip(*o, back);
    EXPECT_EQ(back.GetColor(), o->GetColor());
    EXPECT_EQ((std::array{back.X, back.Y, back.Width, back.Height, back.PictIndex, back.MarkIndex}),
              (std::array{o->X, o->Y, o->Width, o->Height, o->PictIndex, o->MarkIndex}))
        << o->Type();
    EXPECT_EQ(back.Values().GetValueByName("Weight"), "2.5");
    EXPECT_EQ(back.GetCaptionSizeWord(), o->GetCaptionSizeWord());
  }
}

TEST_F(Objects, SymbolBlockPicksTheSymbolsPicture) {
  const int symbol = AddPictureSymbol({{3, 3}, {9, 11}});
  BlockBuilder b;
  // The colour comes before the symbol's index in the block. The reader can choose picture 1 and
  // its 9 by 11 size only after both have been read.
  b.Begin(0x40003).U32(0).I32(10).I32(20).U32(0x01FFFFFF);
  b.I32(0).I32(0).I32(0).U32(16).I32(0).I32(symbol).Begin(kValuesBlock).End().End();
  TMapObject& o = New(otSymbol);
  EXPECT_EQ(ReadInto(o, b.Data()), int64_t(b.Size()));
  EXPECT_EQ(o.PictIndex, 1);
  EXPECT_EQ(std::pair(o.Width, o.Height), std::pair(9, 11));
  // The values block is empty, yet the object ends with one value for each parameter in the
  // layer's schema.
  EXPECT_EQ(o.Values().GetCount(), layer.ObjectSchema().GetCount());
}

TEST_F(Objects, ObjectReaderRefusesAnotherTypesBlock) {
  TMapObject& line = New(otPolyline);
  line.AddTop(1, 1);
  const auto bytes = Written(line);
  TMapObject& cells = New(otCells);
  // The whole block is consumed, so reading could go on after it, but none of the polyline's data
  // reaches the cell area.
  EXPECT_EQ(ReadInto(cells, bytes), int64_t(bytes.size()));
  EXPECT_EQ(cells.GetColor(), -1);
  EXPECT_EQ(cells.Width, 0);
}

TEST_F(Objects, CellBlockWithDisagreeingGridWords) {
  // Width 8 needs one word per row; the block claims 3 words and 2 rows.
  BlockBuilder b;
  b.Begin(0x40001).U32(0).I32(0).I32(0).I32(8).I32(2).U32(3).U32(2).I32(0);
  b.I32(0).I32(0).I32(0).U32(16).I32(0);
  // The claimed grid of 3 words by 2 rows takes 24 bytes. The reader has to pass over all of them,
  // or it would not find the values block behind, yet keep just the 8 bytes that a width of 8 and
  // two rows need.
  for (int i = 0; i < 24; ++i) b.U8(0xFF);
  b.Begin(kValuesBlock).U32(2).Str("after").End().End();
  TMapObject& o = New(otCells);
  EXPECT_EQ(ReadInto(o, b.Data()), int64_t(b.Size()));
  EXPECT_EQ(o.CellWords(), 1);
  EXPECT_EQ(o.CellBytes().size(), 8u);
  EXPECT_EQ(o.Values().GetValue(2), "after");
}

// A layer block holds the visible word, the schema for objects, the schema and values of the layer
// itself, and then the object blocks. The type of each object is taken from its block tag.
TEST_F(Objects, LayerBlock) {
  BlockBuilder b;
  b.Begin(kLayerBlock).U32(2);
  b.Begin(kSchemaBlock).Param(2, ptString, "Caption").Param(100000, ptInteger, "Extra").End();
  b.Begin(kSchemaBlock).Param(1, ptString, "LayerName").End();
  b.Begin(kValuesBlock).U32(1).Str("Roads").End();
  TMapObject& sample = New(otPolyline);
  sample.AddTop(0, 0);
  sample.AddTop(9, 9);
  b.Bytes(Written(sample));
  b.Header(0x120001, 4).U32(0);          // a mark block: no object
  b.Bytes(Written(New(otSymbol)));
  b.Header(0x40001, 0);                  // an empty cell block
  b.Header(0x40009, 0);                  // an unknown version: a default cell area
  b.End();
  TMapObjects& read = *page.GetLayer(page.AddLayer());
  // This object is there to be replaced: the count of 4 below includes only objects from the
  // block.
  read.Add(otCells);
  EXPECT_EQ(ReadInto(read, b.Data()), int64_t(b.Size()));
  EXPECT_EQ(read.Visible, 0);  // anything but 1 is hidden
  ASSERT_EQ(read.GetCount(), 4);
  EXPECT_EQ(read.GetObject(0)->Type(), otPolyline);
  EXPECT_EQ(read.GetObject(0)->GetTopsCount(), 2);
  EXPECT_EQ(read.GetObject(1)->Type(), otSymbol);
  EXPECT_EQ(read.GetObject(2)->Type(), otCells);
  EXPECT_EQ(read.GetObject(3)->Type(), otCells);
  EXPECT_EQ(read.LayerValues().GetValue(1), "Roads");
  EXPECT_NE(read.ObjectSchema().GetParamById(3), nullptr);  // built-ins added back
  EXPECT_NE(read.LayerSchema().GetParamById(0), nullptr);
  // Parameter 100000 comes from the block's own schema, and the objects read after it must know it
  // by name.
  EXPECT_NE(read.GetObject(0)->Values().GetName(100000), "");
}

TEST_F(Objects, LayerListOperations) {
  EXPECT_EQ(layer.LayerValues().GetValue(1), "New layer");
  // An unknown type returns 0, which is also the index of a first object. Only the count shows
  // that nothing was added. Insert returns -1 for a bad index or type.
  EXPECT_EQ(layer.Add(4), 0);
  EXPECT_EQ(layer.Add(-1), 0);
  EXPECT_EQ(layer.GetCount(), 0);
  EXPECT_EQ(layer.Insert(1, otCells), -1);
  EXPECT_EQ(layer.Insert(0, 7), -1);
  EXPECT_EQ(layer.Insert(0, otSymbol), 0);
  EXPECT_EQ(layer.AddDefault(), 1);
  // Only symbols look into the object-type layer; the default object has no link to it.
  EXPECT_EQ(layer.GetObject(1)->TypeLayer(), nullptr);
  EXPECT_EQ(layer.GetObject(0)->TypeLayer(), &doc->GetObjectTypes());
  layer.AddParam(kGuidParam, "GUID", ptString);
  layer.GetObject(1)->Values().SetValue(kGuidParam, "{A}");
  EXPECT_EQ(layer.IndexOfGUID("{A}"), 1);
  layer.GetObject(0)->SetPosition(10, 10);
  layer.GetObject(0)->Width = layer.GetObject(0)->Height = 5;
  EXPECT_EQ(layer.FindObject(12, 12), 0);
  EXPECT_EQ(layer.FindObject(16, 16), -1);
}

TEST_F(Objects, ReleasedObjectLosesItsBackPointers) {
  TMapPtr<TMapObject> held = &New(otSymbol);
  held->Values().SetValue(2, "caption");
  // The drawn list holds plain pointers that keep nothing alive. Deleting the object must take it
  // off the list, even though this test still holds it.
  layer.DrawnObjects().push_back(held.Get());
  layer.Delete(0);
  EXPECT_TRUE(layer.DrawnObjects().empty());
  EXPECT_EQ(held->Page(), nullptr);
  EXPECT_EQ(held->TypeLayer(), nullptr);
  EXPECT_EQ(held->Schema(), nullptr);
  EXPECT_EQ(held->Values().GetValue(2), "caption");
  held->SetMarkIndex(0);  // nothing to look in, nothing to crash on
  held->SetColor(0x01000000);
  EXPECT_EQ(held->PictIndex, -1);
  held->FloodFillCellsClipped(0, 0, nullptr);
}

TEST_F(Objects, ObjectsOutliveTheirDocument) {
  TMapPtr<TMapObjects> keptLayer = &layer;
  TMapPtr<TMapObject> keptObject = &New(otSymbol);
  TMapPtr<TMapPage> keptPage = &page;
  // Releases the owner first while page, layer and object are still held. Each must lose its
  // pointer to what is gone and keep working on its own.
  doc = nullptr;
  EXPECT_EQ(keptLayer->Document(), nullptr);
  EXPECT_EQ(keptObject->TypeLayer(), nullptr);
  keptObject->SetMarkIndex(0);
  EXPECT_EQ(keptObject->Width, 0);
  // The layer must still be able to create a symbol without a document. Inserting at 0 moves the
  // kept object to 1, and the delete brings it back to 0.
  keptLayer->Insert(0, otSymbol);
  keptLayer->Delete(0);
  // From here the fixture's page reference is dead, and only the kept pointers may be used.
  keptPage = nullptr;
  EXPECT_EQ(keptLayer->Page(), nullptr);
  EXPECT_EQ(keptObject->Page(), nullptr);
  keptLayer->Delete(0);
  EXPECT_EQ(keptObject->Schema(), nullptr);
}

// The far edge counts as inside: a box at 10 with width 5 is hit at 15 but not at 16. Cell areas
// follow the same rule, whether or not the cell is set.
TEST_F(Objects, BoxHitsIncludeTheirEdges) {
  TMapObject& s = New(otSymbol);
  s.SetPosition(10, 10);
  s.Width = s.Height = 5;
  TMapObject& c = New(otCells);
  c.SetPosition(-20, -20);
  c.SetCellSize(4, 4);
  struct Case {
    const TMapObject* o;
    int32_t x, y;
    bool hit;
  } cases[] = {{&s, 10, 10, true}, {&s, 15, 15, true}, {&s, 16, 15, false}, {&s, 9, 12, false},
               {&c, -16, -16, true}, {&c, -21, -18, false}};
  for (const Case& k : cases) EXPECT_EQ(k.o->HitTest(k.x, k.y), k.hit) << k.x << "," << k.y;
}

TEST_F(Objects, FinderLooksOnlyAtDrawnObjectsInsideTheView) {
  TMapObject& under = New(otSymbol);
  TMapObject& over = New(otSymbol);
  for (TMapObject* o : {&under, &over}) {
    o->SetPosition(10, 10);
    o->Width = o->Height = 10;
  }
  page.CurrentLayer = 0;
  EXPECT_EQ(page.FindVisibleObject(12, 12), &over);  // outside the view: every object, topmost first
  // The third argument is left out of the search, so the object underneath is found.
  EXPECT_EQ(page.FindVisibleObject(12, 12, &over), &under);
  page.ViewX = page.ViewY = 0;
  page.ViewWidth = page.ViewHeight = 100;
  // The object on top was not drawn, so it cannot be found inside the view.
  layer.DrawnObjects() = {&under};
  EXPECT_EQ(page.FindVisibleObject(12, 12), &under);  // inside it: what was drawn
  layer.Visible = 0;
  EXPECT_EQ(page.FindVisibleObject(12, 12), nullptr);
  layer.Visible = 1;
  page.CurrentLayer = 5;
  EXPECT_EQ(page.FindObjectInCurrentLayer(12, 12), nullptr);
}

TEST_F(Objects, RandomObjectsRoundTripExactly) {
  // A fixed seed makes every run produce the same objects, so a failing round can be repeated.
  std::mt19937 rng(7);
  auto any = [&] { return static_cast<int32_t>(rng()); };
  auto small = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
  AddPictureSymbol({{3, 3}, {6, 2}, {1, 9}});
  layer.AddUserParam("Count", ptInteger);
  layer.AddUserParam("Tint", ptColor);
  for (int round = 0; round < 200; ++round) {
    // Cycles through the four types, giving fifty objects of each.
    const int32_t type = round % 4;
    TMapObject& o = New(type);
    o.Unused = rng();
    o.SetPosition(any(), any());
    o.CaptionX = any();
    o.CaptionY = any();
    o.CaptionAngle = any();
    // Kept within 16 bits, and the flag below within one, because the caption word stores no more.
    // Larger values would not come back the same.
    o.CaptionSize = small(65536);
    o.ConstSize = static_cast<uint8_t>(small(2));
    o.SetCaptionColor(any());
    o.Values().SetValue(2, std::string(static_cast<size_t>(small(20)), 'a' + static_cast<char>(small(26))));
    o.Values().SetValueByName("Count", std::to_string(any()));
    if (type == otCells) {
      o.SetCellSize(small(100), small(20));
      // Some of these cells lie outside the random grid and are ignored.
      for (int i = 0; i < 30; ++i) o.SetCell(small(100), small(20), true);
      o.SetColor(any());
    } else if (type == otPolyline) {
      for (int i = small(6); i > 0; --i) o.AddTop(any(), any());
      o.LineAttrs() = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 0, 9};
      o.ColorA = any();
      o.MarkIndex = small(4) - 1;
      o.SetColor(any());
    } else if (type == otSymbol) {
      o.SetMarkIndex(small(3) - 1);
      // The top byte runs from 0 to 4 while the symbol has three pictures, so indexes past the end
      // are tried as well.
      o.SetColor(static_cast<int32_t>((rng() % 5u) << 24 | (rng() & 0xFFFFFF)));
    } else {
      for (int i = small(4); i > 0; --i) {
        TMapMark& m = *o.Pictures()->GetMark(o.Pictures()->Add());
        m.Values().SetValue(1, "p" + std::to_string(i));
        for (int k = small(4); k > 0; --k)
          m.AddFigure(1 + small(6), any(), any(), any(), any(), any(), any(), any(), any(), any(), any(), any());
      }
      // Called after the pictures are added, so that the index has something to select. With no
      // pictures, or an index too high, the object stays without one.
      o.SetColor(static_cast<int32_t>((rng() % 5u) << 24 | (rng() & 0xFFFFFF)));
    }
    TMapObject& back = New(type);
    ExpectExactRoundTrip(o, back);
    EXPECT_EQ(back.GetColor(), o.GetColor()) << round;
    // These are compared as well as the bytes, because two objects can write the same block and
    // still differ in what they derived from it.
    EXPECT_EQ((std::array{back.X, back.Y, back.Width, back.Height, back.PictIndex, back.MarkIndex}),
              (std::array{o.X, o.Y, o.Width, o.Height, o.PictIndex, o.MarkIndex}))
        << round;
  }
}
