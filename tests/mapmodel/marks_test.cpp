// Vector marks: extent, hit tests, rotation, the library and the blocks.
#include <gtest/gtest.h>

#include "mapmodel/MapMarks.h"
#include "tests/support/MapFixtures.h"

using testsupport::BlockBuilder;
using testsupport::ReadInto;
using testsupport::Written;

namespace {
// The mark is owned by the library and NewMark only lends a reference to it, so the reference must
// not be used once the mark is deleted or the library released. The library sits in a TMapPtr so
// that a test can drop it early by assigning nullptr.
struct MarkFixture : ::testing::Test {
  TMapPtr<TMapMarks> library = MakeMap<TMapMarks>();
  TMapMark& NewMark() { return *library->GetMark(library->Add()); }
};

// Comparing width and height as one value lets a single EXPECT_EQ cover both, and the stream
// operator below makes gtest print a failure as 12x10 instead of raw bytes.
struct Box {
  int32_t w, h;
  friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& o, const Box& b) { return o << b.w << "x" << b.h; }

Box Extent(const TMapMark& m) {
  Box b{};
  m.GetExtent(b.w, b.h);
  return b;
}
Box Size(const TMapMark& m) {
  Box b{};
  m.GetSize(b.w, b.h);
  return b;
}
}  // namespace

using Marks = MarkFixture;

// Size is the largest coordinate less the smallest, while the extent is their sum, which leaves
// the same margin on the far side as on the near one. The rectangle from 2,3 to 10,7 has size 8x4
// and extent 10+2 by 7+3, so 12x10; a corner at -4,-2 with 6,8 opposite shrinks the extent to 2x6.
// Neither falls below 1. The triangle's fourth point stays at 0,0 and pulls the minimum there,
// hence 9x9 for both.
TEST_F(Marks, ExtentAndSize) {
  struct Case {
    const char* name;
    std::vector<TMapFigure> figures;
    Box extent, size;
  } cases[] = {
      {"empty", {}, {1, 1}, {1, 1}},
      {"rectangle", {{ftRectangle, 2, 3, 10, 7}}, {12, 10}, {8, 4}},
      {"point at origin", {{ftLine, 0, 0, 0, 0}}, {1, 1}, {1, 1}},
      {"negative corner", {{ftEllipse, -4, -2, 6, 8}}, {2, 6}, {10, 10}},
      {"triangle's unused fourth point counts", {{ftTriangle, 5, 5, 9, 5, 7, 9}}, {9, 9}, {9, 9}},
      {"arc's radials do not count", {{ftArc, 1, 1, 3, 3, 50, 50, 60, 60}}, {4, 4}, {2, 2}},
  };
  for (const Case& c : cases) {
    TMapMark& m = NewMark();
    for (const TMapFigure& f : c.figures) m.AddFigureCopy(f);
    EXPECT_EQ(Extent(m), c.extent) << c.name;
    EXPECT_EQ(Size(m), c.size) << c.name;
  }
}

// A turn maps x,y to y,w-x, where w is the extent's width before it. Here w is 12, so corners 2,3
// and 10,7 land on 3,10 and 7,2, and the rectangle is then put back in order as 3,2 to 7,10. The
// line's ends become 0,12 and 0,0 and are not sorted, because their order is its direction.
TEST_F(Marks, Rotate90TurnsInsideTheExtent) {
  TMapMark& m = NewMark();
  m.AddFigure(ftRectangle, 2, 3, 10, 7, 0, 0, 0, 0, 0, -1, 1);
  m.AddFigure(ftLine, 0, 0, 12, 0, 0, 0, 0, 0, 0, -1, 1);
  m.Rotate90();
  const TMapFigure& r = *m.GetFigure(0);
  EXPECT_EQ((std::array{r.X1, r.Y1, r.X2, r.Y2}), (std::array{3, 2, 7, 10}));
  const TMapFigure& l = *m.GetFigure(1);  // lines keep their end order
  EXPECT_EQ((std::array{l.X1, l.Y1, l.X2, l.Y2}), (std::array{0, 12, 0, 0}));
  // Width and height swap with each turn, so w is 7, 12 and 7 in these three; after four turns in
  // all the rectangle is back at 2,3.
  for (int i = 0; i < 3; ++i) m.Rotate90();
  EXPECT_EQ(m.GetFigure(0)->X1, 2);
  EXPECT_EQ(m.GetFigure(0)->Y1, 3);
}

// A line answers only near its ends: 50,0 lies on it and misses. The square around an end is
// lopsided, since -3,-3 hits and 3,3 does not. Rectangles leave out their right edge, so 220,5
// misses, and where two overlap the later figure wins, as 215,15 gives 5 and not 1. An ellipse is
// tested by its curve, so 301,1 misses although it is inside the bounding box.
TEST_F(Marks, FigureAtHitRules) {
  TMapMark& m = NewMark();
  m.AddFigure(ftLine, 0, 0, 100, 0, 0, 0, 0, 0, 0, -1, 1);         // 0
  m.AddFigure(ftRectangle, 200, 0, 220, 20, 0, 0, 0, 0, 0, -1, 1);  // 1
  m.AddFigure(ftEllipse, 300, 0, 340, 40, 0, 0, 0, 0, 0, -1, 1);    // 2
  m.AddFigure(ftTriangle, 400, 0, 440, 0, 400, 40, 0, 0, 0, 0, 1);  // 3
  m.AddFigure(ftArc, 500, 0, 540, 40, 540, 20, 500, 20, 0, -1, 1);  // 4
  m.AddFigure(ftRectangle, 210, 10, 230, 30, 0, 0, 0, 0, 0, -1, 1); // 5, over 1
  m.AddFigure(0, 600, 0, 700, 100, 0, 0, 0, 0, 0, -1, 1);          // never hit
  struct Case {
    int32_t x, y;
    int hit;
  } cases[] = {
      {50, 0, -1},   {0, 0, 0},     {2, 2, 0},    {-3, -3, 0},  {3, 3, -1},   {98, 1, 0},
      {205, 5, 1},   {215, 15, 5},  {225, 25, 5}, {219, 19, 5}, {220, 5, -1}, {201, 19, 1},
      {320, 20, 2},  {301, 1, -1},  {405, 5, 3},  {435, 30, -1}, {520, 35, 4}, {650, 50, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(m.FigureAt(c.x, c.y), c.hit) << c.x << "," << c.y;
}

// Being inside a figure is not enough here: 50,50 and 450,50 miss, while 99,99 is close enough to
// the corner at 100,100. The triangle's three real corners count, but its unused fourth point at
// 7,7 must not act as a handle.
TEST_F(Marks, FigureHandleAtFindsCornersOnly) {
  TMapMark& m = NewMark();
  m.AddFigure(ftRectangle, 0, 0, 100, 100, 0, 0, 0, 0, 0, -1, 1);
  m.AddFigure(ftTriangle, 200, 0, 300, 0, 250, 90, 7, 7, 0, -1, 1);
  m.AddFigure(ftQuad, 400, 0, 500, 0, 500, 100, 400, 100, 0, -1, 1);
  struct Case {
    int32_t x, y;
    int hit;
  } cases[] = {{1, 1, 0},     {50, 50, -1},   {99, 99, 0},    {250, 90, 1},
               {7, 7, -1},    {500, 100, 2},  {401, 101, 2},  {450, 50, -1}};
  for (const Case& c : cases) EXPECT_EQ(m.FigureHandleAt(c.x, c.y), c.hit) << c.x << "," << c.y;
}

// Adding or deleting a figure resets SelectedFigure to -1, so no index is left pointing at a
// figure that has shifted. Deleting figure 5 of two changes nothing and therefore keeps the
// selection. Deleting figure 0 clears it even though figure 1, the selected one, survives as
// figure 0.
TEST_F(Marks, FigureEditsClearTheSelection) {
  TMapMark& m = NewMark();
  EXPECT_EQ(m.AddFigure(ftLine, 0, 0, 1, 1, 0, 0, 0, 0, 0, -1, 1), 0);
  m.SelectedFigure = 0;
  EXPECT_EQ(m.AddFigureCopy(*m.GetFigure(0)), 1);
  EXPECT_EQ(m.SelectedFigure, -1);
  m.SelectedFigure = 1;
  m.DeleteFigure(5);
  EXPECT_EQ(m.SelectedFigure, 1);
  m.DeleteFigure(0);
  EXPECT_EQ(m.SelectedFigure, -1);
  EXPECT_EQ(m.GetFiguresCount(), 1);
  EXPECT_EQ(m.GetFigure(1), nullptr);
}

// Insert accepts 0 to Count, so 3 appends and 5 is refused with -1 when the count is 4. The moves
// take m0 m1 m2 to m1 m0 m2 and then to m1 m2 m0; moving past either end is ignored. The GUID
// definition is added after the marks exist, and a value can still be set on them and searched
// for.
TEST_F(Marks, LibraryListOperations) {
  for (int i = 0; i < 3; ++i) NewMark().Values().SetValue(1, "m" + std::to_string(i));
  auto name = [&](int i) { return library->GetMark(i)->Values().GetValue(1); };
  EXPECT_EQ(library->Insert(3), 3);  // Count appends
  EXPECT_EQ(library->Insert(5), -1);
  EXPECT_EQ(library->Insert(-1), -1);
  EXPECT_EQ(library->GetCount(), 4);
  library->Delete(3);
  library->MoveDown(0);
  EXPECT_EQ(name(0), "m1");
  library->MoveDown(2);  // the last: nothing
  library->MoveUp(0);    // the first: nothing
  library->MoveUp(2);
  EXPECT_EQ((std::vector<std::string>{name(0), name(1), name(2)}), (std::vector<std::string>{"m1", "m2", "m0"}));
  library->AddParam(kGuidParam, "GUID", ptString);
  library->GetMark(1)->Values().SetValue(kGuidParam, "{X}");
  EXPECT_EQ(library->IndexOfGUID("{X}"), 1);
  EXPECT_EQ(library->IndexOfGUID("{Y}"), -1);
  EXPECT_EQ(library->GetMark(3), nullptr);
}

// The extra TMapPtr keeps the mark alive after its library is gone. Its link to the schema must
// then read as null instead of pointing at freed memory, and both EnsureParams and writing must
// cope with that null.
TEST_F(Marks, ReleasedMarkOutlivesItsLibrary) {
  TMapPtr<TMapMark> held = library->GetMark(library->Add());
  held->AddFigure(ftLine, 1, 2, 3, 4, 0, 0, 0, 0, 0, -1, 1);
  held->Values().SetValue(1, "kept");
  library = nullptr;
  EXPECT_EQ(held->Schema(), nullptr);
  EXPECT_EQ(held->Values().GetValue(1), "kept");
  held->EnsureParams();
  EXPECT_FALSE(Written(*held).empty());
}

TEST_F(Marks, MarkRoundTripIsExact) {
  TMapMark& m = NewMark();
  m.AddFigure(ftQuad, 1, 2, 3, 4, 5, 6, 7, 8, 0x123456, -1, 3);
  m.AddFigure(ftArc, -1, -2, 30, 40, 5, 5, 9, 9, -1, 0xFF, 0);
  m.Values().SetValue(1, "name");
  const auto bytes = Written(m);
  // The sum is an 8-byte block header, a 4-byte figure count, 48 bytes for each figure (twelve
  // 32-bit fields: type, eight coordinates and three attributes) and the nested values block with
  // its own header.
  EXPECT_EQ(bytes.size(), 8 + 4 + 2 * 48 + Written(m.Values()).size());

  TMapMark& back = NewMark();
  EXPECT_EQ(ReadInto(back, bytes), int64_t(bytes.size()));
  ASSERT_EQ(back.GetFiguresCount(), 2);
  EXPECT_EQ(*back.GetFigure(0), *m.GetFigure(0));
  EXPECT_EQ(*back.GetFigure(1), *m.GetFigure(1));
  EXPECT_EQ(back.Values().GetValue(1), "name");
  EXPECT_EQ(Written(back), bytes);
}

TEST_F(Marks, LibraryRoundTripIsExact) {
  library->AddParam(100000, "Weight", ptInteger);
  for (int i = 0; i < 3; ++i) {
    TMapMark& m = NewMark();
    m.AddFigure(ftRectangle, i, i, 10 + i, 10 + i, 0, 0, 0, 0, i, -1, 1);
    m.Values().SetValue(1, "mark" + std::to_string(i));
    m.Values().SetValue(100000, std::to_string(i * 7));
  }
  const auto bytes = Written(*library);
  // The tag is stored low byte first, so these are its lowest and third bytes.
  EXPECT_EQ(bytes[0], 0x02);
  EXPECT_EQ(bytes[2], 0x13);  // always the second version

  // This library has not been given the Weight definition; it must come from the schema in the
  // stream, or value 100000 of mark 2 could not read back as 14, which is 2 * 7.
  TMapMarks back;
  EXPECT_EQ(ReadInto(back, bytes), int64_t(bytes.size()));
  ASSERT_EQ(back.GetCount(), 3);
  EXPECT_EQ(back.GetMark(2)->Values().GetValue(100000), "14");
  EXPECT_EQ(back.GetMark(1)->Values().GetValue(1), "mark1");
  EXPECT_EQ(Written(back), bytes);
}

// A version one block holds its marks with no schema before them, so reading it must leave the
// library's own definitions alone, 555 included. A mark without a name is called Mark_ and its
// index, counted over all marks: the named one in the middle still uses up number 1, so the last
// is Mark_2.
TEST_F(Marks, VersionOneLibraryKeepsSchemaAndNamesItsMarks) {
  BlockBuilder b;
  b.Begin(kMarksBlockV1);
  for (int i = 0; i < 3; ++i) {
    b.Begin(kMarkBlock).U32(1).I32(ftLine).I32(0).I32(0).I32(i).I32(i);
    for (int k = 0; k < 4; ++k) b.I32(0);
    b.I32(0).I32(-1).I32(1);
    if (i == 1) b.Begin(kValuesBlock).U32(1).Str("given").End();
    b.End();
  }
  b.End();
  library->AddParam(555, "Kept", ptString);
  EXPECT_EQ(ReadInto(*library, b.Data()), int64_t(b.Size()));
  ASSERT_EQ(library->GetCount(), 3);
  EXPECT_NE(library->Schema().GetParamById(555), nullptr);
  EXPECT_EQ(library->GetMark(0)->Values().GetValue(1), "Mark_0");
  EXPECT_EQ(library->GetMark(1)->Values().GetValue(1), "given");
  EXPECT_EQ(library->GetMark(2)->Values().GetValue(1), "Mark_2");
}

TEST_F(Marks, ForeignLibraryTagReadsNothing) {
  NewMark();
  BlockBuilder b;
  // The block is 8 bytes of header and 8 of contents. All 16 are consumed, so whatever follows in
  // a stream stays aligned, and the mark added beforehand is gone afterwards.
  b.Header(0x140001, 8).U32(1).U32(2);
  EXPECT_EQ(ReadInto(*library, b.Data()), 16);
  EXPECT_EQ(library->GetCount(), 0);
}

// A mark whose block holds no values, a damaged or foreign values block, or
// is no mark block at all still gets a value for every definition.
TEST_F(Marks, MarksReadWithoutTheirValuesHoldEveryDefinition) {
  BlockBuilder b;
  b.Begin(kMarksBlock);
  b.Begin(kSchemaBlock).Param(0, ptString, "MarkKey").Param(1, ptString, "MarkName").Param(7, ptInteger, "Weight").End();
  auto figure = [&] {
    b.U32(1).I32(ftLine).I32(0).I32(0).I32(4).I32(4);
    for (int k = 0; k < 4; ++k) b.I32(0);
    b.I32(0).I32(-1).I32(1);
  };
  b.Begin(kMarkBlock);  // no values
  figure();
  b.End();
  b.Begin(kMarkBlock);  // a values block of a foreign tag
  figure();
  b.Begin(kSchemaBlock).End();
  b.End();
  b.Begin(kMarkBlock);  // values cut short: the weight alone
  figure();
  // The entry is the definition's id, the value's length in bytes and the value: id 7, 4 bytes, 9.
  // Ids 0 and 1 have to be filled in from the schema without disturbing this weight.
  b.Begin(kValuesBlock).U32(7).U32(4).U32(9).End();
  b.End();
  // The foreign block still takes up a place in the list, as a mark with no figures, so the count
  // is 4 and the numbering of names runs on through it.
  b.Begin(0x150001).U32(0).End();  // no mark block
  b.End();
  EXPECT_EQ(ReadInto(*library, b.Data()), int64_t(b.Size()));
  ASSERT_EQ(library->GetCount(), 4);
  const TParams& schema = library->Schema();
  for (int i = 0; i < library->GetCount(); ++i) {
    const TObjectParam& values = library->GetMark(i)->Values();
    EXPECT_EQ(values.GetCount(), schema.GetCount()) << i;
    for (int p = 0; p < schema.GetCount(); ++p)
      EXPECT_FALSE(values.GetName(schema.GetParam(p)->Id()).empty()) << i << " " << p;
    EXPECT_EQ(values.GetValue(1), "Mark_" + std::to_string(i)) << i;
  }
  EXPECT_EQ(library->GetMark(2)->Values().GetValue(7), "9");
  EXPECT_EQ(library->GetMark(0)->GetFiguresCount(), 1);
  EXPECT_EQ(library->GetMark(3)->GetFiguresCount(), 0);
  // What was read writes back and reads again the same.
  const std::vector<uint8_t> written = Written(*library);
  // The second library starts empty, so equal bytes show that the filled-in values and names were
  // really stored and are not made up afresh at each read.
  auto again = MakeMap<TMapMarks>();
  ReadInto(*again, written);
  EXPECT_EQ(Written(*again), written);
}
