#include <gtest/gtest.h>

#include "platform/vcl/Graphics.h"
#include "tests/platform/gdi/RasterFixture.h"

using namespace rastertest;

namespace {
// Half-open bounds: r and b lie one past the last pixel, so r - l is the width. The start values
// lose to any real pixel; a single one at (3, 4) gives l 3, t 4, r 4, b 5.
struct Box {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  bool Empty() const { return r < 0; }
};

// Bounds of the pixels that differ from white.
Box Inked(Surface& s) {
  Box box;
  for (int y = 0; y < s.bitmap().Height(); ++y)
    for (int x = 0; x < s.bitmap().Width(); ++x) {
      if (s.at(x, y) == kWhite) continue;
      box.l = std::min(box.l, x), box.t = std::min(box.t, y);
      box.r = std::max(box.r, x + 1), box.b = std::max(box.b, y + 1);
    }
  return box;
}

// As in Win32, a negative height asks for the character height and a positive one for the cell
// height. Angles are in tenths of a degree, and the same value goes in twice, as escapement and
// orientation, so the glyphs turn along with their baseline.
gdi::HFONT Font(int height, int escapement = 0) {
  return gdi::CreateFont(height, 0, escapement, escapement, gdi::FW_NORMAL, false, false, false,
                         gdi::DEFAULT_CHARSET, 0, 0, 4, 0, "Arial");
}

TEST(Text, GlyphsStayInTheCellAndOpaqueModeFillsIt) {
  for (int mode : {gdi::TRANSPARENT, gdi::OPAQUE}) {
    Surface s(120, 40);
    gdi::HFONT f = Font(-16);
    gdi::SelectObject(s.dc(), f);
    gdi::SetBkMode(s.dc(), mode);
    gdi::SetBkColor(s.dc(), kGreen);
    gdi::SetTextColor(s.dc(), kBlack);
    ASSERT_TRUE(gdi::TextOut(s.dc(), 10, 5, "Hello"));
    gdi::SIZE size;
    gdi::GetTextExtentPoint32(s.dc(), "Hello", &size);
    EXPECT_GT(size.cx, 20);
    EXPECT_GT(size.cy, 14);
    Box box = Inked(s);
    ASSERT_FALSE(box.Empty());
    EXPECT_GE(box.l, 10);
    EXPECT_GE(box.t, 5);
    EXPECT_LE(box.r, 10 + size.cx + 1);
    EXPECT_LE(box.b, 5 + size.cy);
    EXPECT_GT(s.Count(kBlack), 20);
    if (mode == gdi::OPAQUE) {
      // Opposite corners of the cell: with an exclusive extent the last pixel is one short of
      // origin plus size.
      EXPECT_EQ(s.at(10, 5), kGreen);
      EXPECT_EQ(s.at(10 + size.cx - 1, 5 + size.cy - 1), kGreen);
    } else {
      // Green is the background colour in this pass too, so its absence shows that transparent
      // mode ignores it.
      EXPECT_EQ(s.Count(kGreen), 0);
    }
    gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
    gdi::DeleteObject(f);
  }
}

// A run whose glyphs overflow the glyph cache on the way draws what the same
// glyphs draw run by run: the cache is emptied between runs, never inside one.
TEST(Text, ARunLargerThanTheGlyphCacheDrawsAsItsParts) {
  std::string all;
  for (int c = 0x21; c <= 0xFF; ++c) all += static_cast<char>(c);
  const int height = -420;
  gdi::HFONT f = Font(height);
  int width = 0;
  {
    Surface probe(10, 10);
    gdi::SelectObject(probe.dc(), f);
    gdi::SIZE size;
    gdi::GetTextExtentPoint32(probe.dc(), all, &size);
    width = size.cx;
  }
  ASSERT_GT(width, 0);
  Surface whole(width + 20, 520), parts(width + 20, 520);
  for (Surface* s : {&whole, &parts}) {
    gdi::SelectObject(s->dc(), f);
    gdi::SetBkMode(s->dc(), gdi::TRANSPARENT);
    gdi::SetTextColor(s->dc(), kBlack);
  }
  ASSERT_TRUE(gdi::TextOut(whole.dc(), 10, 20, all));
  int x = 10;
  for (char c : all) {
    std::string one(1, c);
    ASSERT_TRUE(gdi::TextOut(parts.dc(), x, 20, one));
    gdi::SIZE size;
    gdi::GetTextExtentPoint32(parts.dc(), one, &size);
    x += size.cx;
  }
  int differing = 0;
  for (int y = 0; y < whole.bitmap().Height(); y += 2)
    for (int px = 0; px < whole.bitmap().Width(); px += 2) differing += whole.at(px, y) != parts.at(px, y);
  EXPECT_EQ(differing, 0);
}

TEST(Text, EscapementTurnsTheTextCounterClockwise) {
  Surface s(60, 120);
  gdi::HFONT f = Font(-16, 900);
  gdi::SelectObject(s.dc(), f);
  gdi::SetBkMode(s.dc(), gdi::TRANSPARENT);
  gdi::TextOut(s.dc(), 10, 110, "Hello");
  Box box = Inked(s);
  ASSERT_FALSE(box.Empty());
  EXPECT_LT(box.t, 90);  // runs upwards from (10, 110)
  EXPECT_LE(box.b, 111);
  EXPECT_GE(box.l, 9);
  EXPECT_LT(box.r - box.l, 30);
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
  gdi::DeleteObject(f);
}

TEST(Text, ExtentGrowsWithTheTextAndTheFont) {
  Surface s(4, 4);
  gdi::HFONT small = Font(-10), big = Font(-20);
  gdi::SIZE a, b, c, empty;
  gdi::SelectObject(s.dc(), small);
  gdi::GetTextExtentPoint32(s.dc(), "abc", &a);
  gdi::GetTextExtentPoint32(s.dc(), "abcabc", &b);
  gdi::GetTextExtentPoint32(s.dc(), "", &empty);
  gdi::SelectObject(s.dc(), big);
  gdi::GetTextExtentPoint32(s.dc(), "abc", &c);
  EXPECT_GT(b.cx, a.cx);
  EXPECT_GT(c.cx, a.cx);
  EXPECT_GT(c.cy, a.cy);
  EXPECT_EQ(empty.cx, 0);
  // Measured with the small font selected, so an empty string has no width but still the line
  // height of a, not of c.
  EXPECT_EQ(empty.cy, a.cy);
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
  gdi::DeleteObject(small);
  gdi::DeleteObject(big);
}

TEST(Text, LogsRecordWhatWasDrawnOnTheContextAndEverywhere) {
  Surface s(100, 100);
  gdi::TTextLog local, global;
  gdi::SetTextLog(s.dc(), &local);
  gdi::SetGlobalTextLog(&global);
  gdi::HFONT f = gdi::CreateFont(14, 0, 450, 450, gdi::FW_BOLD, false, false, false, gdi::RUSSIAN_CHARSET, 1, 0, 4,
                                 0, "Times New Roman");
  gdi::SelectObject(s.dc(), f);
  gdi::SetTextColor(s.dc(), kRed);
  gdi::TextOut(s.dc(), 7, 9, "\xCA\xE0\xE1\xE5\xEB\xFC");
  gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
  // Maps (x, y) to (50 + y, 60 - x): the origin lands on (50, 60) and the text runs upwards. The
  // turn adds 900 to the font's 450, hence the logged angle of 1350.
  gdi::SetWorldTransform(s.dc(), gdi::XFORM{0, -1, 1, 0, 50, 60});  // a quarter turn counter-clockwise
  gdi::TextOut(s.dc(), 0, 0, "turned");
  // The global log is a local of this test, so it must be detached before the test returns.
  gdi::SetGlobalTextLog(nullptr);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].Text, "\xCA\xE0\xE1\xE5\xEB\xFC");
  EXPECT_EQ(local[0].X, 7);
  EXPECT_EQ(local[0].Y, 9);
  EXPECT_EQ(local[0].Angle, 450);
  EXPECT_EQ(local[0].Height, 14);
  EXPECT_EQ(local[0].Color, kRed);
  EXPECT_EQ(local[0].Face, "Times New Roman");
  EXPECT_EQ(local[1].X, 50);
  EXPECT_EQ(local[1].Y, 60);
  EXPECT_EQ(local[1].Angle, 1350);
  EXPECT_EQ(global.size(), 2u);
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
  gdi::DeleteObject(f);
}

TEST(CanvasText, TextRectClipsAndFillsWithTheBrush) {
  vcl::TBitmap b(80, 30);
  vcl::TCanvas& c = b.Canvas();
  c.Brush().SetColor(vcl::clWhite);
  c.FillRect(vcl::Rect(0, 0, 80, 30));
  c.Font().SetName("Arial");
  c.Font().SetHeight(-16);
  c.Font().SetColor(vcl::clBlack);
  c.Brush().SetColor(vcl::clLime);
  c.StartTextLog();
  c.TextRect(vcl::Rect(10, 5, 30, 25), 12, 6, "WWWWWWWW");
  int outside = 0, inked = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      bool in = x >= 10 && x < 30 && y >= 5 && y < 25;
      vcl::TColor p = b.Pixel(x, y);
      if (!in) outside += p != vcl::clWhite;
      if (in) inked += p != vcl::clLime;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inked, 10);
  EXPECT_EQ(b.Pixel(29, 24), vcl::clLime);
  ASSERT_EQ(c.TextLog().size(), 1u);
  EXPECT_EQ(c.TextLog()[0].Text, "WWWWWWWW");
  EXPECT_EQ(c.TextLog()[0].Face, "Arial");
  EXPECT_EQ(c.TextLog()[0].Height, -16);
}

TEST(CanvasText, TextOutMovesThePenAndClearBrushKeepsTheBackground) {
  vcl::TBitmap b(80, 20);
  vcl::TCanvas& c = b.Canvas();
  c.Brush().SetColor(vcl::clWhite);
  c.FillRect(vcl::Rect(0, 0, 80, 20));
  c.Brush().SetStyle(vcl::bsClear);
  c.Font().SetColor(vcl::clRed);
  c.TextOut(3, 2, "Menu");
  int width = c.TextWidth("Menu");
  EXPECT_GT(width, 10);
  EXPECT_GT(c.TextHeight("Menu"), 8);
  EXPECT_EQ(c.PenPos(), vcl::Point(3 + width, 2));
  // The corner of the text cell keeps the canvas colour, as the clear brush paints nothing behind
  // the glyphs.
  EXPECT_EQ(b.Pixel(3, 2), vcl::clWhite);
  int red = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x) red += b.Pixel(x, y) == vcl::clRed;
  EXPECT_GT(red, 5);
}
}  // namespace

namespace {
TEST(CanvasText, EmptyTextRectStillFillsAndClearBrushFillsNothing) {
  vcl::TBitmap b(10, 10);
  vcl::TCanvas& c = b.Canvas();
  c.Brush().SetColor(vcl::clRed);
  // Covers x 2 to 5 and y 2 to 4, so (5, 4) is the last filled pixel and (6, 4) the first outside.
  c.TextRect(vcl::Rect(2, 2, 6, 5), 2, 2, "");
  EXPECT_EQ(b.Pixel(2, 2), vcl::clRed);
  EXPECT_EQ(b.Pixel(5, 4), vcl::clRed);
  EXPECT_EQ(b.Pixel(6, 4), vcl::clBlack);
  c.Brush().SetStyle(vcl::bsClear);
  c.TextRect(vcl::Rect(0, 6, 10, 10), 0, 6, "");
  EXPECT_EQ(b.Pixel(0, 6), vcl::clBlack);
}

TEST(Text, ClipRegionCutsGlyphs) {
  Surface s(60, 20);
  gdi::HFONT f = Font(-16);
  gdi::SelectObject(s.dc(), f);
  gdi::SetBkMode(s.dc(), gdi::TRANSPARENT);
  gdi::HRGN left = gdi::CreateRectRgn(0, 0, 15, 20);
  gdi::SelectClipRgn(s.dc(), left);
  // The region can go at once, since SelectClipRgn works on a copy of it.
  gdi::DeleteObject(left);
  gdi::TextOut(s.dc(), 2, 2, "WWWWWW");
  Box box = Inked(s);
  ASSERT_FALSE(box.Empty());
  EXPECT_LE(box.r, 15);
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
  gdi::DeleteObject(f);
}
}  // namespace
