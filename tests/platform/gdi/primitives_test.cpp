/*
 * Draws shapes on small white surfaces and checks exactly which pixels change, covering lines,
 * filled shapes, pens, brushes, regions, saved state and world transforms. A test typically
 * selects a pen and brush through Tools, sets modes on the context, draws, and then reads pixels
 * back with at, Count or Picture. Picture gives one string per row, with '.' for white, '#' for
 * black and r, g, b for the colours. Passing nullptr to Tools for the pen leaves the black
 * one-pixel pen in place. Much of the checking concerns edges, since right and bottom are
 * exclusive and a line leaves out its end point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "tests/platform/gdi/RasterFixture.h"

using namespace rastertest;
using Picture = std::vector<std::string>;

namespace {
TEST(Lines, EndPointIsLeftOutInEveryDirection) {
  struct Case {
    int x0, y0, x1, y1;
    Picture expected;
  };
  // In the case from (0,3) to (6,0) y falls half a pixel per step and a half goes to the smaller
  // y: x = 1 gives 2.5 and lands in row 2, x = 5 gives 0.5 and lands in row 0. The last case
  // starts where it ends, so leaving out the end point leaves nothing.
  const Case cases[] = {
      {1, 1, 5, 1, {"......", ".####.", "......", "......"}},
      {5, 2, 1, 2, {"......", "......", "..####", "......"}},
      {1, 0, 1, 3, {".#....", ".#....", ".#....", "......"}},
      {0, 0, 3, 3, {"#.....", ".#....", "..#...", "......"}},
      {0, 3, 6, 0, {".....#", "...##.", ".##...", "#....."}},
      {2, 2, 2, 2, {"......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    Surface s(6, 4);
    gdi::MoveToEx(s.dc(), c.x0, c.y0, nullptr);
    gdi::LineTo(s.dc(), c.x1, c.y1);
    EXPECT_EQ(s.Picture(), c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    // The position moves to the end point although that pixel was not drawn, so a following LineTo
    // begins with the very pixel this one left out.
    gdi::POINT p;
    gdi::GetCurrentPositionEx(s.dc(), &p);
    EXPECT_EQ(p.x, c.x1);
    EXPECT_EQ(p.y, c.y1);
  }
}

TEST(Lines, PolylineJoinsSegmentsWithoutDoublingCorners) {
  Surface s(5, 5);
  gdi::SetROP2(s.dc(), gdi::R2_NOT);  // a pixel drawn twice would come back white
  // Each segment leaves out its end and the next one draws it. The last leaves out (0,0), which
  // the first has already drawn, so every corner is inverted once.
  gdi::POINT pts[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
  gdi::Polyline(s.dc(), pts, 5);
  EXPECT_EQ(s.Picture(), (Picture{"#####", "#...#", "#...#", "#...#", "#####"}));
}

TEST(Rectangles, RightAndBottomAreOutsideAndTheOutlineIsInside) {
  struct Case {
    bool nullPen;
    Picture expected;
  };
  // With a pen the box 1,1,6,5 covers columns 1 to 5 and rows 1 to 4. Without one the fill does
  // not grow into the outline's place on the right and bottom: it stops at column 4 and row 3.
  const Case cases[] = {
      {false, {".......", ".#####.", ".#rrr#.", ".#rrr#.", ".#####.", "......."}},
      {true, {".......", ".rrrr..", ".rrrr..", ".rrrr..", ".......", "......."}},
  };
  for (const Case& c : cases) {
    Surface s(7, 6);
    Tools t(s.dc(), c.nullPen ? gdi::CreatePen(gdi::PS_NULL, 0, 0) : nullptr, gdi::CreateSolidBrush(kRed));
    gdi::Rectangle(s.dc(), 1, 1, 6, 5);
    EXPECT_EQ(s.Picture(), c.expected) << c.nullPen;
  }
}

TEST(Rectangles, FillAndFrameTakeTheBrushAndLeaveOutRightAndBottom) {
  Surface s(6, 5);
  gdi::HBRUSH red = gdi::CreateSolidBrush(kRed), blue = gdi::CreateSolidBrush(kBlue);
  gdi::FillRect(s.dc(), {1, 1, 5, 4}, red);
  // The frame is one pixel wide, lies inside the rectangle and is painted with the brush; the
  // selected pen plays no part.
  gdi::FrameRect(s.dc(), {0, 0, 6, 5}, blue);
  EXPECT_EQ(s.Picture(), (Picture{"bbbbbb", "brrrrb", "brrrrb", "brrrrb", "bbbbbb"}));
  gdi::DeleteObject(red);
  gdi::DeleteObject(blue);
}

TEST(Rectangles, WidePenIsCentredOnTheOutline) {
  Surface s(11, 11);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_SOLID, 3, kBlack), gdi::CreateSolidBrush(kRed));
  gdi::Rectangle(s.dc(), 2, 2, 9, 9);
  // Outline from 1 to 3 and from 7 to 9 around the edges at 2 and 8; the brush between.
  const std::string full = ".#########.", middle = ".###rrr###.", blank = "...........";
  EXPECT_EQ(s.Picture(), (Picture{blank, full, full, full, middle, middle, middle, full, full, full, blank}));
}

TEST(Rectangles, InsideFramePenStaysInTheBox) {
  Surface s(9, 9);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_INSIDEFRAME, 2, kBlack), gdi::CreateSolidBrush(kRed));
  // The box covers pixels 1 to 7. The two-pixel pen is pushed inwards, taking 1 and 2 on one side
  // and 6 and 7 on the other, which leaves 3 to 5 for the brush.
  gdi::Rectangle(s.dc(), 1, 1, 8, 8);
  EXPECT_EQ(s.Picture(), (Picture{".........", ".#######.", ".#######.", ".##rrr##.", ".##rrr##.", ".##rrr##.",
                                  ".#######.", ".#######.", "........."}));
}

// Pixels of an outline that touch the box edges, are symmetric and never doubled.
void ExpectSoundOutline(Surface& s, int l, int t, int r, int b) {
  // The checks compare with white outside the box and look for black on its edges, so the caller
  // needs a fresh surface and the black pen.
  int w = s.bitmap().Width(), h = s.bitmap().Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool inBox = x >= l && x < r && y >= t && y < b;
      if (!inBox) {
        EXPECT_EQ(s.at(x, y), kWhite) << x << "," << y;
      }
      // Mirror images of x and y within the half-open box: with l = 1 and r = 12, column 1 pairs
      // with 1 + 12 - 1 - 1 = 11.
      int mx = l + r - 1 - x, my = t + b - 1 - y;
      if (inBox) {
        EXPECT_EQ(s.at(x, y), s.at(mx, y)) << x << "," << y;
        EXPECT_EQ(s.at(x, y), s.at(x, my)) << x << "," << y;
      }
    }
  auto rowHas = [&](int y) {
    for (int x = l; x < r; ++x)
      if (s.at(x, y) == kBlack) return true;
    return false;
  };
  auto colHas = [&](int x) {
    for (int y = t; y < b; ++y)
      if (s.at(x, y) == kBlack) return true;
    return false;
  };
  // The outline must reach the first and last row and column of the box; symmetry alone would also
  // accept a shape that is too small.
  EXPECT_TRUE(rowHas(t));
  EXPECT_TRUE(rowHas(b - 1));
  EXPECT_TRUE(colHas(l));
  EXPECT_TRUE(colHas(r - 1));
}

TEST(Ellipses, FitTheBoxSymmetricallyWithTheBrushInsideTheOutline) {
  struct Box {
    int l, t, r, b;
  };
  // The boxes have odd sides (11 by 7), even sides (8 by 12), the size of the whole surface, and a
  // width of just two pixels, where little room is left for a fill.
  for (Box box : {Box{1, 1, 12, 8}, Box{2, 1, 10, 13}, Box{0, 0, 14, 14}, Box{3, 3, 5, 11}}) {
    Surface s(14, 14);
    Tools t(s.dc(), nullptr, gdi::CreateSolidBrush(kRed));
    gdi::Ellipse(s.dc(), box.l, box.t, box.r, box.b);
    ExpectSoundOutline(s, box.l, box.t, box.r, box.b);
    // Every brush pixel is enclosed: its four neighbours are outline or brush.
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 14; ++x) {
        if (s.at(x, y) != kRed) continue;
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          EXPECT_NE(s.at(x + dx, y + dy), kWhite) << x << "," << y;
      }
  }
}

TEST(Ellipses, OutlineAndInteriorNeverOverlap) {
  // Under XOR a pixel written by both pen and brush would show a third colour.
  for (bool round : {false, true}) {
    Surface s(20, 16);
    // On white (0xFFFFFF) the pen alone gives 0xFF0000 and the brush alone 0x0000FF. Both on one
    // pixel would give 0x00FFFF, which the loop below rejects.
    Tools t(s.dc(), gdi::CreatePen(gdi::PS_SOLID, 1, 0x00FFFF), gdi::CreateSolidBrush(0xFFFF00));
    gdi::SetROP2(s.dc(), gdi::R2_XORPEN);
    if (round)
      gdi::RoundRect(s.dc(), 0, 0, 20, 16, 8, 6);
    else
      gdi::Ellipse(s.dc(), 1, 1, 19, 15);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        gdi::COLORREF c = s.at(x, y);
        EXPECT_TRUE(c == 0xFFFFFF || c == 0xFF0000 || c == 0x0000FF) << x << "," << y << " " << round;
      }
    // The centre must carry the brush colour, otherwise a shape that was never filled would pass
    // the loop above.
    EXPECT_EQ(s.at(10, 8), 0x0000FF);
  }
}

TEST(RoundRects, CornersAreCutAndEdgesStraight) {
  Surface s(12, 10);
  Tools t(s.dc(), nullptr, gdi::CreateSolidBrush(kRed));
  // The last two arguments are the full width and height of the corner ellipse, so each corner
  // takes up 3 pixels along either edge.
  gdi::RoundRect(s.dc(), 0, 0, 12, 10, 6, 6);
  ExpectSoundOutline(s, 0, 0, 12, 10);
  EXPECT_EQ(s.at(0, 0), kWhite);
  EXPECT_EQ(s.at(11, 9), kWhite);
  // Row 5 lies below the upper corners and above the lower ones, so it has just one outline pixel
  // at each end. In row 0 the straight part is what the corners leave: columns 3 to 8.
  EXPECT_EQ(s.Picture()[5], "#rrrrrrrrrr#");
  EXPECT_EQ(s.Picture()[0].substr(3, 6), "######");
}

TEST(Arcs, RunCounterClockwiseFromTheStartRadial) {
  // Start on the right (3 o'clock), end at the top (12 o'clock): the upper right quarter only.
  Surface s(21, 21);
  // The box covers pixels 0 to 20, which puts the centre at (10,10). The last four arguments are
  // two points that merely give directions from there: (20,10) for the start and (10,0) for the
  // end.
  gdi::Arc(s.dc(), 0, 0, 21, 21, 20, 10, 10, 0);
  int upperRight = 0, elsewhere = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      if (s.at(x, y) != kBlack) continue;
      (x >= 10 && y <= 10 ? upperRight : elsewhere)++;
    }
  EXPECT_GT(upperRight, 10);
  EXPECT_EQ(elsewhere, 0);
  // Both ends of the arc are drawn, unlike a line, which leaves out its end point.
  EXPECT_EQ(s.at(20, 10), kBlack);
  EXPECT_EQ(s.at(10, 0), kBlack);

  // Swapping the radials draws the other three quarters.
  Surface o(21, 21);
  gdi::Arc(o.dc(), 0, 0, 21, 21, 10, 0, 20, 10);
  EXPECT_EQ(o.at(0, 10), kBlack);
  EXPECT_EQ(o.at(10, 20), kBlack);
  // (17,3) is about 9.9 away from the centre (10,10), so it sits on the circle, in the quarter
  // that is now left out.
  EXPECT_EQ(o.at(17, 3), kWhite);
}

TEST(Arcs, PieFillsItsSectorAndDrawsBothRadii) {
  Surface s(21, 21);
  Tools t(s.dc(), nullptr, gdi::CreateSolidBrush(kRed));
  // The same box and radials as in the arc test; a pie also joins both ends of the arc to the
  // centre and fills the area enclosed.
  gdi::Pie(s.dc(), 0, 0, 21, 21, 20, 10, 10, 0);
  EXPECT_EQ(s.at(15, 5), kRed);   // inside the upper right quarter
  EXPECT_EQ(s.at(5, 15), kWhite);  // opposite quarter untouched
  EXPECT_EQ(s.at(5, 5), kWhite);
  EXPECT_EQ(s.at(15, 10), kBlack);  // the radius to 3 o'clock
  EXPECT_EQ(s.at(10, 5), kBlack);   // the radius to 12 o'clock
}

TEST(Polygons, FillModesDifferOnlyWhereTheOutlineCrossesItself) {
  // A five-pointed star: its centre is inside for the winding rule only.
  gdi::POINT star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
  for (int mode : {gdi::ALTERNATE, gdi::WINDING}) {
    Surface s(40, 40);
    // Without a pen the fill alone writes pixels, so no outline can hide a difference between the
    // modes.
    Tools t(s.dc(), gdi::CreatePen(gdi::PS_NULL, 0, 0), gdi::CreateSolidBrush(kRed));
    gdi::SetPolyFillMode(s.dc(), mode);
    gdi::Polygon(s.dc(), star, 5);
    // A ray to the right from (20,20) crosses two edges, near x = 25.8 and x = 30.1, and both run
    // downwards. Two crossings are even, so ALTERNATE counts the point as outside; the winding sum
    // is 2, not zero, so WINDING counts it as inside.
    EXPECT_EQ(s.at(20, 20), mode == gdi::WINDING ? kRed : kWhite);
    EXPECT_EQ(s.at(20, 8), kRed);  // a point of the star
    EXPECT_EQ(s.at(2, 30), kWhite);
  }
}

TEST(Polygons, FillCoversLeftAndTopEdgesOnly) {
  Surface s(6, 6);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_NULL, 0, 0), gdi::CreateSolidBrush(kRed));
  // Corners at x 1 and 5 and y 1 and 4 fill columns 1 to 4 and rows 1 to 3. Under this rule two
  // polygons that share an edge neither overlap nor leave a gap.
  gdi::POINT square[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  gdi::Polygon(s.dc(), square, 4);
  EXPECT_EQ(s.Picture(), (Picture{"......", ".rrrr.", ".rrrr.", ".rrrr.", "......", "......"}));
}

TEST(Pens, StylesWithBothBackgroundModes) {
  struct Case {
    int style;
    int bkMode;
    std::string row;
  };
  // A dash is 18 pixels on and 6 off, so the pattern starts again at column 24 and the row ends
  // with the first 6 pixels of the next dash.
  const std::string dash = std::string(18, '#') + std::string(6, '.') + std::string(6, '#');
  const std::string dashOpaque = std::string(18, '#') + std::string(6, 'r') + std::string(6, '#');
  // The other patterns, in pixels on and off: the dot is 3 and 3, the dash-dot 9, 6, 3, 6, and the
  // dash-dot-dot 9, 3, 3, 3, 3, 3. The last two also repeat after 24, so their rows end in 6
  // pixels of a new dash.
  const Case cases[] = {
      {gdi::PS_DASH, gdi::TRANSPARENT, dash},
      {gdi::PS_DASH, gdi::OPAQUE, dashOpaque},
      {gdi::PS_DOT, gdi::TRANSPARENT, "###...###...###...###...###..."},
      {gdi::PS_DOT, gdi::OPAQUE, "###rrr###rrr###rrr###rrr###rrr"},
      {gdi::PS_DASHDOT, gdi::TRANSPARENT, "#########......###......######"},
      {gdi::PS_DASHDOTDOT, gdi::OPAQUE, "#########rrr###rrr###rrr######"},
      {gdi::PS_SOLID, gdi::OPAQUE, std::string(30, '#')},
  };
  for (const Case& c : cases) {
    Surface s(30, 1);
    // Width 0 still draws a line one pixel wide.
    Tools t(s.dc(), gdi::CreatePen(c.style, 0, kBlack), nullptr);
    gdi::SetBkMode(s.dc(), c.bkMode);
    // The background colour is set in both modes, so a '.' in a transparent row shows that gaps
    // are left alone there rather than painted.
    gdi::SetBkColor(s.dc(), kRed);
    gdi::MoveToEx(s.dc(), 0, 0, nullptr);
    gdi::LineTo(s.dc(), 30, 0);
    EXPECT_EQ(s.Picture()[0], c.row) << c.style << " " << c.bkMode;
  }
}

TEST(Pens, DashesContinueFromOneLineToTheNext) {
  Surface s(30, 1);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_DOT, 1, kBlack), nullptr);
  gdi::SetBkMode(s.dc(), gdi::TRANSPARENT);
  gdi::MoveToEx(s.dc(), 0, 0, nullptr);
  gdi::LineTo(s.dc(), 4, 0);
  // The first line used four steps of the pattern, three on and one off, so this one starts with
  // the two off steps that remain and its next dot begins at column 6. A pattern restarted here
  // would blacken column 4.
  gdi::LineTo(s.dc(), 12, 0);
  EXPECT_EQ(s.Picture()[0].substr(0, 12), "###...###...");
}

TEST(Pens, WideStyledPensDrawSolid) {
  Surface s(20, 5);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_DASH, 3, kBlack), nullptr);
  gdi::MoveToEx(s.dc(), 2, 2, nullptr);
  gdi::LineTo(s.dc(), 17, 2);
  // A width of 3 centred on row 2 covers rows 1 to 3, and rows 0 and 4 must stay white.
  for (int y = 1; y <= 3; ++y)
    for (int x = 2; x < 17; ++x) EXPECT_EQ(s.at(x, y), kBlack) << x << "," << y;
  EXPECT_EQ(s.at(10, 0), kWhite);
  EXPECT_EQ(s.at(10, 4), kWhite);
}

TEST(Pens, NullPenDrawsNoLine) {
  Surface s(8, 2);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_NULL, 1, kBlack), nullptr);
  gdi::MoveToEx(s.dc(), 0, 0, nullptr);
  gdi::LineTo(s.dc(), 8, 0);
  EXPECT_EQ(s.Count(kWhite), 16);
}

TEST(Rop2, ModesCombinePenAndDestination) {
  struct Case {
    int rop;
    gdi::COLORREF before, pen, after;
  };
  // The pen 0x0000FF has both bit values: its two zero bytes and its 0xFF byte meet the same
  // destination. For XOR the upper bytes 0x1234 therefore stay and the lowest turns from 0x56 into
  // 0xA9.
  const Case cases[] = {
      {gdi::R2_COPYPEN, 0x123456, 0x0000FF, 0x0000FF}, {gdi::R2_NOT, 0x123456, 0x0000FF, 0xEDCBA9},
      {gdi::R2_XORPEN, 0x123456, 0x0000FF, 0x1234A9},  {gdi::R2_NOTXORPEN, 0x123456, 0x0000FF, 0xEDCB56},
      {gdi::R2_MASKPEN, 0x123456, 0x0000FF, 0x000056}, {gdi::R2_MERGEPEN, 0x123456, 0x0000FF, 0x1234FF},
      {gdi::R2_BLACK, 0x123456, 0x0000FF, 0x000000},   {gdi::R2_WHITE, 0x123456, 0x0000FF, 0xFFFFFF},
      {gdi::R2_NOP, 0x123456, 0x0000FF, 0x123456},     {gdi::R2_NOTCOPYPEN, 0x123456, 0x0000FF, 0xFFFF00},
  };
  for (const Case& c : cases) {
    Surface s(3, 1);
    s.Fill(c.before);
    Tools t(s.dc(), gdi::CreatePen(gdi::PS_SOLID, 1, c.pen), nullptr);
    gdi::SetROP2(s.dc(), c.rop);
    gdi::MoveToEx(s.dc(), 0, 0, nullptr);
    gdi::LineTo(s.dc(), 2, 0);
    EXPECT_EQ(s.at(0, 0), c.after) << c.rop;
    // The line to x = 2 draws pixels 0 and 1, so pixel 2 must keep the colour it was filled with.
    EXPECT_EQ(s.at(2, 0), c.before) << c.rop;
  }
}

TEST(Rop2, XorTwiceRestoresEvenForFilledShapes) {
  Surface s(16, 16);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_SOLID, 1, 0x00FF00), gdi::CreateSolidBrush(0x0000FF));
  gdi::SetROP2(s.dc(), gdi::R2_XORPEN);
  gdi::Rectangle(s.dc(), 1, 1, 15, 15);
  gdi::Ellipse(s.dc(), 2, 2, 14, 12);
  gdi::Ellipse(s.dc(), 2, 2, 14, 12);
  gdi::Rectangle(s.dc(), 1, 1, 15, 15);
  // XOR undoes itself and its order does not matter, so two passes of each shape cancel out, also
  // where rectangle and ellipse overlap. 256 is the whole 16 by 16 surface.
  EXPECT_EQ(s.Count(kWhite), 256);
}

TEST(Brushes, HatchesFollowTheBrushOriginAndTheBackgroundMode) {
  struct Case {
    int hatch;
    int bkMode;
    Picture expected;
  };
  // With the origin at (2,1) the horizontal line falls on row 1 and the vertical one on column 2.
  // Both diagonals pass through that point, FDIAGONAL going down to the right and BDIAGONAL down
  // to the left. The next parallel line would fall outside this 8 by 4 surface.
  const Case cases[] = {
      {gdi::HS_HORIZONTAL, gdi::TRANSPARENT, {"........", "rrrrrrrr", "........", "........"}},
      {gdi::HS_HORIZONTAL, gdi::OPAQUE, {"gggggggg", "rrrrrrrr", "gggggggg", "gggggggg"}},
      {gdi::HS_VERTICAL, gdi::TRANSPARENT, {"..r.....", "..r.....", "..r.....", "..r....."}},
      {gdi::HS_CROSS, gdi::TRANSPARENT, {"..r.....", "rrrrrrrr", "..r.....", "..r....."}},
      {gdi::HS_FDIAGONAL, gdi::TRANSPARENT, {".r......", "..r.....", "...r....", "....r..."}},
      {gdi::HS_BDIAGONAL, gdi::TRANSPARENT, {"...r....", "..r.....", ".r......", "r......."}},
      {gdi::HS_DIAGCROSS, gdi::TRANSPARENT, {".r.r....", "..r.....", ".r.r....", "r...r..."}},
  };
  for (const Case& c : cases) {
    Surface s(8, 4);
    gdi::HBRUSH brush = gdi::CreateHatchBrush(c.hatch, kRed);
    gdi::SetBrushOrgEx(s.dc(), 2, 1, nullptr);
    gdi::SetBkMode(s.dc(), c.bkMode);
    // Green shows only in the OPAQUE case, where the space between the hatch lines is painted too.
    gdi::SetBkColor(s.dc(), kGreen);
    gdi::FillRect(s.dc(), {0, 0, 8, 4}, brush);
    EXPECT_EQ(s.Picture(), c.expected) << c.hatch << " " << c.bkMode;
    gdi::DeleteObject(brush);
  }
}

TEST(Brushes, PatternBrushTilesFromTheOrigin) {
  vcl::TBitmap tile(2, 2);
  tile.SetPixel(0, 0, kRed);
  tile.SetPixel(1, 0, kBlue);
  tile.SetPixel(0, 1, kBlue);
  tile.SetPixel(1, 1, kRed);
  gdi::HBITMAP h = gdi::BitmapHandle(&tile);
  gdi::HBRUSH brush = gdi::CreatePatternBrush(h);
  gdi::DeleteObject(h);
  tile.SetPixel(0, 0, kGreen);  // the brush has its own copy
  Surface s(5, 2);
  // Tile column 0 now sits at x = 1, and the pattern also repeats to the left of the origin: x = 0
  // takes tile column 1, which is blue in row 0.
  gdi::SetBrushOrgEx(s.dc(), 1, 0, nullptr);
  gdi::FillRect(s.dc(), {0, 0, 5, 2}, brush);
  EXPECT_EQ(s.Picture(), (Picture{"brbrb", "rbrbr"}));
  gdi::DeleteObject(brush);
}

TEST(Brushes, HollowBrushFillsNothing) {
  Surface s(6, 6);
  Tools t(s.dc(), nullptr, nullptr);
  // The brush is a stock object, so it is selected directly and never deleted. The black pen stays
  // selected and still draws the outline.
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::NULL_BRUSH));
  gdi::Rectangle(s.dc(), 0, 0, 6, 6);
  EXPECT_EQ(s.Picture(), (Picture{"######", "#....#", "#....#", "#....#", "#....#", "######"}));
}

TEST(Regions, ShapesCombineAndTestPoints) {
  gdi::HRGN a = gdi::CreateRectRgn(0, 0, 10, 10);
  gdi::HRGN b = gdi::CreateEllipticRgn(5, 5, 25, 25);
  // CombineRgn writes into a region that must already exist; its contents are replaced, so an
  // empty rectangle will do.
  gdi::HRGN both = gdi::CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(gdi::CombineRgn(both, a, b, gdi::RGN_OR), gdi::COMPLEXREGION);
  struct Case {
    int x, y;
    bool in;
  };
  // The ellipse covers pixels 5 to 24 around a centre near (15,15). (24,15) and (15,24) are its
  // outermost pixels, (25,15) is one too far, and (6,24) is inside its bounding box but outside
  // the curve.
  for (Case c : {Case{0, 0, true}, Case{9, 9, true}, Case{10, 0, false}, Case{15, 15, true}, Case{24, 15, true},
                 Case{25, 15, false}, Case{6, 24, false}, Case{15, 24, true}})
    EXPECT_EQ(gdi::PtInRegion(both, c.x, c.y), c.in) << c.x << "," << c.y;
  gdi::RECT box;
  gdi::GetRgnBox(both, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 25);
  EXPECT_EQ(box.bottom, 25);

  gdi::HRGN inter = gdi::CreateRectRgn(0, 0, 0, 0);
  gdi::CombineRgn(inter, a, b, gdi::RGN_AND);
  EXPECT_TRUE(gdi::PtInRegion(inter, 9, 9));
  EXPECT_FALSE(gdi::PtInRegion(inter, 5, 5));  // the ellipse's corner
  // The previous result in inter is overwritten. Both points lie in the rectangle, so subtracting
  // the ellipse swaps the two answers of the intersection.
  gdi::CombineRgn(inter, a, b, gdi::RGN_DIFF);
  EXPECT_TRUE(gdi::PtInRegion(inter, 5, 5));
  EXPECT_FALSE(gdi::PtInRegion(inter, 9, 9));
  for (gdi::HRGN r : {a, b, both, inter}) gdi::DeleteObject(r);
}

TEST(Regions, PolygonAndRoundRectRegions) {
  gdi::POINT tri[] = {{0, 0}, {10, 0}, {0, 10}};
  gdi::HRGN t = gdi::CreatePolygonRgn(tri, 3, gdi::ALTERNATE);
  EXPECT_TRUE(gdi::PtInRegion(t, 1, 1));
  EXPECT_FALSE(gdi::PtInRegion(t, 8, 8));
  // The vertex itself is outside, because the right edge is exclusive as in a polygon fill.
  EXPECT_FALSE(gdi::PtInRegion(t, 10, 0));
  // The corner ellipse is 10 by 10, so rounding ends 5 pixels from each corner and the middle of
  // an edge belongs to the region.
  gdi::HRGN rr = gdi::CreateRoundRectRgn(0, 0, 20, 20, 10, 10);
  EXPECT_FALSE(gdi::PtInRegion(rr, 0, 0));
  EXPECT_TRUE(gdi::PtInRegion(rr, 10, 0));
  EXPECT_TRUE(gdi::PtInRegion(rr, 0, 10));
  gdi::DeleteObject(t);
  gdi::DeleteObject(rr);
}

TEST(Regions, ClipRegionLimitsDrawingUntilReset) {
  Surface s(8, 4);
  gdi::HRGN clip = gdi::CreateRectRgn(2, 1, 5, 3);
  gdi::SelectClipRgn(s.dc(), clip);
  gdi::DeleteObject(clip);  // the context keeps its own copy
  gdi::HBRUSH red = gdi::CreateSolidBrush(kRed);
  gdi::FillRect(s.dc(), {0, 0, 8, 4}, red);
  EXPECT_EQ(s.Picture(), (Picture{"........", "..rrr...", "..rrr...", "........"}));
  // A null region removes the clip. The next fill goes to column 0, which lay outside the old clip
  // of columns 2 to 4.
  gdi::SelectClipRgn(s.dc(), nullptr);
  gdi::FillRect(s.dc(), {0, 0, 1, 4}, red);
  EXPECT_EQ(s.at(0, 0), kRed);
  gdi::DeleteObject(red);
}

TEST(Regions, EllipticClipCutsLinesAndBlits) {
  Surface s(20, 20);
  gdi::HRGN clip = gdi::CreateEllipticRgn(0, 0, 20, 20);
  gdi::SelectClipRgn(s.dc(), clip);
  gdi::DeleteObject(clip);
  // BLACKNESS ignores the selected brush and blackens all pixels the clip lets through. The
  // corners lie outside the circle, while (0,10) is on its left edge.
  gdi::PatBlt(s.dc(), 0, 0, 20, 20, gdi::BLACKNESS);
  EXPECT_EQ(s.at(0, 0), kWhite);
  EXPECT_EQ(s.at(19, 19), kWhite);
  EXPECT_EQ(s.at(10, 10), kBlack);
  EXPECT_EQ(s.at(0, 10), kBlack);
}

TEST(SavedState, RestoreBringsBackObjectsModesAndClip) {
  Surface s(4, 4);
  gdi::HPEN red = gdi::CreatePen(gdi::PS_SOLID, 1, kRed);
  // The returned level names this saved state, so the restore below can come back to it past any
  // later save.
  int level = gdi::SaveDC(s.dc());
  gdi::SelectObject(s.dc(), red);
  gdi::SetBkMode(s.dc(), gdi::TRANSPARENT);
  gdi::SetROP2(s.dc(), gdi::R2_XORPEN);
  // If this one-pixel clip outlived the restore, the line drawn later in row 3 would leave no
  // trace.
  gdi::IntersectClipRect(s.dc(), 0, 0, 1, 1);
  gdi::SaveDC(s.dc());
  gdi::SetBkMode(s.dc(), gdi::OPAQUE);
  // Restoring the outer level drops the inner save with it, which is why a further restore finds
  // nothing.
  EXPECT_TRUE(gdi::RestoreDC(s.dc(), level));
  EXPECT_EQ(gdi::GetBkMode(s.dc()), gdi::OPAQUE);
  EXPECT_EQ(gdi::GetROP2(s.dc()), gdi::R2_COPYPEN);
  EXPECT_EQ(gdi::GetCurrentObject(s.dc(), gdi::OBJ_PEN), gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::MoveToEx(s.dc(), 0, 3, nullptr);
  gdi::LineTo(s.dc(), 4, 3);
  EXPECT_EQ(s.at(3, 3), kBlack);
  EXPECT_FALSE(gdi::RestoreDC(s.dc(), -1));  // nothing saved any more
  gdi::DeleteObject(red);
}

TEST(Objects, DeletedOrForeignHandlesFailSafely) {
  Surface s(4, 4);
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, kRed);
  gdi::SelectObject(s.dc(), pen);
  EXPECT_TRUE(gdi::DeleteObject(pen));  // still selected: lives on in the context
  gdi::MoveToEx(s.dc(), 0, 0, nullptr);
  gdi::LineTo(s.dc(), 4, 0);
  EXPECT_EQ(s.at(1, 0), kRed);
  // The handle is dead after the first delete even though the context still draws with the pen: it
  // cannot be deleted again, has no type and cannot be selected.
  EXPECT_FALSE(gdi::DeleteObject(pen));
  EXPECT_EQ(gdi::GetObjectType(pen), 0);
  EXPECT_EQ(gdi::SelectObject(s.dc(), pen), nullptr);
  EXPECT_TRUE(gdi::DeleteObject(gdi::GetStockObject(gdi::BLACK_PEN)));  // stock objects stay
  EXPECT_EQ(gdi::GetObjectType(gdi::GetStockObject(gdi::BLACK_PEN)), gdi::OBJ_PEN);
  // Neither the address of an object that is no context nor a null handle may be drawn on; both
  // calls have to return false.
  EXPECT_FALSE(gdi::LineTo(reinterpret_cast<gdi::HDC>(&s), 1, 1));
  EXPECT_FALSE(gdi::Rectangle(nullptr, 0, 0, 1, 1));
}

TEST(Objects, ContextWithoutBitmapOrWithAFreedOneDrawsNothing) {
  gdi::HDC dc;
  {
    // The bitmap is destroyed at the end of this block while the context still has its handle
    // selected. Later drawing must then fail, and reading a pixel must give CLR_INVALID.
    vcl::TBitmap b(4, 4);
    dc = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(dc, b.Handle());
    EXPECT_TRUE(gdi::Rectangle(dc, 0, 0, 4, 4));
  }
  EXPECT_FALSE(gdi::Rectangle(dc, 0, 0, 4, 4));
  EXPECT_EQ(gdi::GetPixel(dc, 0, 0), gdi::CLR_INVALID);
  gdi::DeleteDC(dc);
}

TEST(WorldTransform, OnlyInAdvancedModeAndAppliedToShapesAndPenWidths) {
  Surface s(20, 20);
  // The first four values give x' = eM11*x + eM21*y + eDx and y' = eM12*x + eM22*y + eDy. So (2,0)
  // goes to (10,2) and (12,0) to (10,12), and the line covers rows 2 to 11 of column 10.
  gdi::XFORM turn{0, 1, -1, 0, 10, 0};  // 90 degrees: +x goes down, then 10 to the right
  // The context refuses a transform until GM_ADVANCED is set, so the mode has to come first.
  EXPECT_FALSE(gdi::SetWorldTransform(s.dc(), turn));
  gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
  ASSERT_TRUE(gdi::SetWorldTransform(s.dc(), turn));
  gdi::MoveToEx(s.dc(), 2, 0, nullptr);
  gdi::LineTo(s.dc(), 12, 0);
  for (int y = 2; y < 12; ++y) EXPECT_EQ(s.at(10, y), kBlack) << y;
  EXPECT_EQ(s.at(11, 5), kWhite);

  Surface w(30, 30);
  gdi::SetGraphicsMode(w.dc(), gdi::GM_ADVANCED);
  gdi::XFORM twice{2, 0, 0, 2, 0, 0};
  gdi::SetWorldTransform(w.dc(), twice);
  Tools t(w.dc(), gdi::CreatePen(gdi::PS_SOLID, 2, kBlack), gdi::CreateSolidBrush(kRed));
  gdi::MoveToEx(w.dc(), 2, 5, nullptr);
  gdi::LineTo(w.dc(), 12, 5);
  // Doubling turns the line into one from (4,10) to (24,10). Column 12 is well away from both
  // ends, so the count there is the plain thickness of the line.
  int covered = 0;
  for (int y = 0; y < 30; ++y) covered += w.at(12, y) == kBlack;
  EXPECT_EQ(covered, 4);  // width 2 doubled
  // MWT_IDENTITY resets the transform without reading a matrix, so the pointer may be null.
  gdi::ModifyWorldTransform(w.dc(), nullptr, gdi::MWT_IDENTITY);
  gdi::XFORM x;
  gdi::GetWorldTransform(w.dc(), &x);
  EXPECT_EQ(x.eM11, 1);
  EXPECT_EQ(x.eDx, 0);
}

TEST(WorldTransform, RotatedRectangleIsFilledAsAPolygon) {
  Surface s(40, 40);
  gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
  double c = std::cos(std::numbers::pi / 4), sn = std::sin(std::numbers::pi / 4);
  // Turned by 45 degrees and moved by (20,2), the corners of the 20 by 20 square land near (20,2),
  // (34,16), (20,30) and (6,16).
  gdi::XFORM rot{static_cast<float>(c), static_cast<float>(sn), static_cast<float>(-sn), static_cast<float>(c), 20,
                 2};
  gdi::SetWorldTransform(s.dc(), rot);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_NULL, 0, 0), gdi::CreateSolidBrush(kRed));
  gdi::Rectangle(s.dc(), 0, 0, 20, 20);
  EXPECT_EQ(s.at(20, 16), kRed);  // the centre of the diamond
  EXPECT_EQ(s.at(20, 3), kRed);   // near the top corner
  EXPECT_EQ(s.at(3, 3), kWhite);
  EXPECT_EQ(s.at(36, 3), kWhite);
}

TEST(FarCoordinates, ClipQuicklyWithoutOverflow) {
  auto start = std::chrono::steady_clock::now();
  Surface s(16, 16);
  Tools t(s.dc(), nullptr, gdi::CreateSolidBrush(kRed));
  // The span from -kFar to kFar is 4,000,000,000, more than the 2,147,483,647 a 32-bit int can
  // hold, so a width computed in int would overflow.
  constexpr int kFar = 2'000'000'000;
  gdi::MoveToEx(s.dc(), -kFar, -kFar, nullptr);
  gdi::LineTo(s.dc(), kFar, kFar);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.at(i, i), kBlack) << i;
  gdi::Ellipse(s.dc(), -kFar, -kFar, kFar, kFar);
  EXPECT_EQ(s.at(8, 8), kRed);
  gdi::POINT far[] = {{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}};
  // The pixels of this polygon and the three shapes after it are not checked; the calls just have
  // to return in time. The rectangle also gets its corners in reverse order.
  gdi::Polygon(s.dc(), far, 3);
  gdi::RoundRect(s.dc(), -kFar, -kFar, kFar, kFar, kFar, kFar);
  gdi::Arc(s.dc(), -kFar, -kFar, kFar, kFar, 0, 0, 1, 1);
  gdi::Rectangle(s.dc(), kFar, kFar, -kFar, -kFar);
  gdi::HPEN wide = gdi::CreatePen(gdi::PS_SOLID, 1000, kBlue);
  gdi::SelectObject(s.dc(), wide);
  gdi::MoveToEx(s.dc(), -kFar, 8, nullptr);
  gdi::LineTo(s.dc(), kFar, 8);
  // A pen 1000 wide around row 8 reaches far past the surface on both sides, so it covers all 16
  // rows.
  EXPECT_EQ(s.at(3, 3), kBlue);
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::DeleteObject(wide);
  gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
  // Scaling by a million takes 2,000,000,000 to about 2e15, so transformed coordinates leave the
  // int range as well.
  gdi::XFORM big{1e6f, 0, 0, 1e6f, 0, 0};
  gdi::SetWorldTransform(s.dc(), big);
  gdi::Ellipse(s.dc(), -kFar, -kFar, kFar, kFar);
  gdi::HRGN r = gdi::CreateEllipticRgn(-kFar, -kFar, kFar, kFar);
  gdi::DeleteObject(r);
  // The limit guards against code that walks the whole span instead of the visible 16 pixels.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
}  // namespace

namespace {
TEST(WorldTransform, MarksAlongASegmentDrawInsideTheirTurnedBand) {
  // A segment from (10, 10) going straight down: the frame turned by 90 degrees
  // about its start, and a clip band around it given in device coordinates.
  Surface s(30, 40);
  gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
  float c = 0, sn = 1;
  float x1 = 10, y1 = 10;
  // The offsets keep the start point in place: here they are 20 and 0, so (x,y) goes to (20 - y,
  // x) and (10,10) stays at (10,10).
  gdi::XFORM turn{c, sn, -sn, c, x1 - c * x1 + sn * y1, y1 - sn * x1 - c * y1};
  ASSERT_TRUE(gdi::SetWorldTransform(s.dc(), turn));
  // Region corners are not transformed, although the turn is already active. The boxes drawn below
  // land on device columns 6 to 13, so the band trims their sides; it also cuts the box at 28 off
  // at row 30 and hides the one at 34.
  gdi::POINT band[] = {{8, 10}, {12, 10}, {12, 30}, {8, 30}};
  gdi::HRGN clip = gdi::CreatePolygonRgn(band, 4, gdi::ALTERNATE);
  gdi::SelectClipRgn(s.dc(), clip);
  gdi::DeleteObject(clip);
  Tools t(s.dc(), gdi::CreatePen(gdi::PS_NULL, 0, 0), gdi::CreateSolidBrush(kRed));
  // In the turned frame the segment runs along +x: marks are boxes laid along it.
  for (int pos = 10; pos < 40; pos += 6) gdi::Rectangle(s.dc(), pos, 7, pos + 4, 14);
  gdi::ModifyWorldTransform(s.dc(), nullptr, gdi::MWT_IDENTITY);
  gdi::SelectClipRgn(s.dc(), nullptr);
  int inside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 30; ++x) {
      if (s.at(x, y) != kRed) continue;
      EXPECT_TRUE(x >= 8 && x < 12 && y >= 10 && y < 30) << x << "," << y;
      ++inside;
    }
  // One mark covers at most 4 by 4 = 16 pixels inside the band, so more than 30 means that several
  // were drawn.
  EXPECT_GT(inside, 30);
  EXPECT_EQ(s.at(10, 12), kRed);   // the first mark, turned onto the segment
  EXPECT_EQ(s.at(10, 14), kWhite);  // the gap between the first two marks
}
}  // namespace

namespace {
TEST(Regions, FillOffsetCompareAndClipBox) {
  Surface s(10, 6);
  gdi::HRGN a = gdi::CreateRectRgn(0, 0, 3, 2);
  gdi::HRGN b = gdi::CreateRectRgn(0, 0, 3, 2);
  EXPECT_TRUE(gdi::EqualRgn(a, b));
  // The offset moves b to columns 5 to 7 and rows 3 and 4. It keeps its size, yet EqualRgn now
  // fails because position counts too.
  EXPECT_EQ(gdi::OffsetRgn(b, 5, 3), gdi::SIMPLEREGION);
  EXPECT_FALSE(gdi::EqualRgn(a, b));
  gdi::HRGN x = gdi::CreateRectRgn(0, 0, 0, 0);
  // The two rectangles no longer meet, so XOR keeps both whole, and two separate rectangles make a
  // complex region.
  EXPECT_EQ(gdi::CombineRgn(x, a, b, gdi::RGN_XOR), gdi::COMPLEXREGION);
  gdi::HBRUSH red = gdi::CreateSolidBrush(kRed);
  EXPECT_TRUE(gdi::FillRgn(s.dc(), x, red));
  EXPECT_EQ(s.Picture(), (Picture{"rrr.......", "rrr.......", "..........", ".....rrr..", ".....rrr..", ".........."}));
  gdi::RECT box;
  // With no clip region selected, the clip box is the whole surface.
  EXPECT_EQ(gdi::GetClipBox(s.dc(), &box), gdi::SIMPLEREGION);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 6);
  gdi::SelectClipRgn(s.dc(), x);
  EXPECT_EQ(gdi::GetClipBox(s.dc(), &box), gdi::COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 8);
  EXPECT_EQ(box.bottom, 5);
  // Subtracting a region from itself leaves it empty, which is reported as NULLREGION and is not
  // an error. A missing source is one.
  EXPECT_EQ(gdi::CombineRgn(x, a, a, gdi::RGN_DIFF), gdi::NULLREGION);
  EXPECT_EQ(gdi::CombineRgn(x, a, nullptr, gdi::RGN_OR), gdi::RGN_ERROR);
  for (gdi::HGDIOBJ o : {a, b, x, red}) gdi::DeleteObject(o);
}
}  // namespace

namespace {
TEST(WorldTransform, ClipRectanglesAreLogical) {
  Surface s(40, 30);
  gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
  gdi::SetWorldTransform(s.dc(), gdi::XFORM{1, 0, 0, 1, 10, 5});
  gdi::IntersectClipRect(s.dc(), 0, 0, 8, 6);  // device 10..18, 5..11
  gdi::RECT box;
  gdi::GetClipBox(s.dc(), &box);
  // GetClipBox converts back to logical coordinates, so the device box from (10,5) to (18,11) is
  // reported as 0,0,8,6.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 8);
  EXPECT_EQ(box.bottom, 6);
  gdi::HBRUSH red = gdi::CreateSolidBrush(kRed);
  gdi::FillRect(s.dc(), {-100, -100, 100, 100}, red);
  gdi::DeleteObject(red);
  // The oversized fill is cut down to the clip, 8 by 6 = 48 pixels.
  EXPECT_EQ(s.Count(kRed), 48);
  EXPECT_EQ(s.at(10, 5), kRed);
  EXPECT_EQ(s.at(17, 10), kRed);
  EXPECT_EQ(s.at(18, 10), kWhite);
}
}  // namespace
