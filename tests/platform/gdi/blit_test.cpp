/*
 * Checks the block transfers on surfaces of a few pixels, so that a whole result can be compared
 * as a drawing. A test paints a source, transfers it between device contexts with BitBlt,
 * StretchBlt, TransparentBlt or PatBlt, and reads the destination bitmap back. Surfaces start out
 * white, so a '.' in a picture usually means that a pixel was left alone or received white from
 * the source. Colours hold red in the lowest byte, which makes 0x0000FF red and 0xFF0000 blue.
 */
#include <gtest/gtest.h>

#include "tests/platform/gdi/RasterFixture.h"

using namespace rastertest;
using Picture = std::vector<std::string>;

namespace {
// A 4 x 2 source: red blue on the first row, blue red on the second, then white.
void PaintSource(Surface& s) {
  // The colours sit on opposite diagonals, so a mirror across either axis swaps them and shows up
  // in the picture.
  s.bitmap().SetPixel(0, 0, kRed);
  s.bitmap().SetPixel(1, 0, kBlue);
  s.bitmap().SetPixel(0, 1, kBlue);
  s.bitmap().SetPixel(1, 1, kRed);
}

TEST(Blits, RasterOperationsCombineSourceAndDestination) {
  struct Case {
    uint32_t rop;
    gdi::COLORREF src, dst, result;
  };
  // Two of the less obvious rows: SRCERASE keeps source bits that the inverted destination allows,
  // 0xFF & ~0x0F = 0xF0, and MERGEPAINT ORs the inverted source in, 0x0000FF | 0x0000F0 =
  // 0x0000FF. Inverted results must have a clear top byte, as in 0xEDCBA9.
  const Case cases[] = {
      {gdi::SRCCOPY, 0x123456, 0xABCDEF, 0x123456},   {gdi::SRCPAINT, 0x0000F0, 0x00000F, 0x0000FF},
      {gdi::SRCAND, 0x00FF0F, 0x0F0FFF, 0x000F0F},    {gdi::SRCINVERT, 0xFFFFFF, 0x123456, 0xEDCBA9},
      {gdi::DSTINVERT, 0x000000, 0x123456, 0xEDCBA9}, {gdi::NOTSRCCOPY, 0x123456, 0, 0xEDCBA9},
      {gdi::BLACKNESS, 0x123456, 0xABCDEF, 0},        {gdi::WHITENESS, 0x123456, 0xABCDEF, 0xFFFFFF},
      {gdi::SRCERASE, 0x0000FF, 0x00000F, 0x0000F0},  {gdi::MERGEPAINT, 0xFFFF00, 0x0000F0, 0x0000FF},
  };
  for (const Case& c : cases) {
    // The destination is one pixel larger than the block placed at (1, 1), so (0, 0) shows whether
    // the transfer spilled over its edge.
    Surface src(2, 2), dst(3, 3);
    src.Fill(c.src);
    dst.Fill(c.dst);
    EXPECT_TRUE(gdi::BitBlt(dst.dc(), 1, 1, 2, 2, src.dc(), 0, 0, c.rop));
    EXPECT_EQ(dst.at(1, 1), c.result) << std::hex << c.rop;
    EXPECT_EQ(dst.at(0, 0), c.dst) << std::hex << c.rop;
  }
}

TEST(Blits, PatternOperationsUseTheSelectedBrush) {
  Surface s(4, 2);
  s.Fill(0x00FF00);
  // The tools are declared after the surface and so are destroyed first, while its context still
  // exists to take the old brush back.
  Tools t(s.dc(), nullptr, gdi::CreateSolidBrush(0x0000FF));
  EXPECT_TRUE(gdi::PatBlt(s.dc(), 0, 0, 2, 2, gdi::PATCOPY));
  // XOR of the green ground with the red brush: 0x00FF00 ^ 0x0000FF = 0x00FFFF.
  EXPECT_TRUE(gdi::PatBlt(s.dc(), 2, 0, 2, 2, gdi::PATINVERT));
  EXPECT_EQ(s.at(0, 0), 0x0000FF);
  EXPECT_EQ(s.at(3, 1), 0x00FFFF);
  EXPECT_FALSE(gdi::PatBlt(s.dc(), 0, 0, 1, 1, gdi::SRCCOPY));  // needs a source
}

TEST(Blits, ClippedAtBothSurfacesAndAtTheClipRegion) {
  Surface src(4, 2), dst(4, 4);
  PaintSource(src);
  // Source column 0 falls off the left edge and source row 1 off the bottom. What remains of the
  // coloured pixels is the blue one from (1, 0), landing at (0, 3).
  gdi::BitBlt(dst.dc(), -1, 3, 4, 2, src.dc(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(dst.Picture(), (Picture{"....", "....", "....", "b..."}));
  // Right and bottom are exclusive, so this leaves just column 1 open. The next copy would cover
  // columns 0 and 1, but only its right half, blue over red, arrives.
  gdi::IntersectClipRect(dst.dc(), 1, 0, 2, 4);
  gdi::BitBlt(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(dst.Picture(), (Picture{".b..", ".r..", "....", "b..."}));
}

TEST(Blits, StretchIsNearestNeighbourAndNegativeSizesMirror) {
  Surface src(4, 2);
  PaintSource(src);
  struct Case {
    int x, y, w, h;
    Picture expected;
  };
  // Doubling repeats each source pixel in both directions. With width -4 the block runs leftwards
  // from x = 4, so the source's left column ends up on the right and "rb" becomes "bbrr".
  const Case cases[] = {
      {0, 0, 4, 4, {"rrbb", "rrbb", "bbrr", "bbrr"}},
      {4, 0, -4, 2, {"bbrr", "rrbb", "....", "...."}},  // mirrored: pixels 3 down to 0
  };
  for (const Case& c : cases) {
    Surface dst(4, 4);
    gdi::StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), 0, 0, 2, 2, gdi::SRCCOPY);
    EXPECT_EQ(dst.Picture(), c.expected) << c.w << "x" << c.h;
  }
  Surface flipped(2, 2);
  // Height -2 from y = 2 covers rows 1 and 0, so the first source row lands at the bottom.
  gdi::StretchBlt(flipped.dc(), 0, 2, 2, -2, src.dc(), 0, 0, 2, 2, gdi::SRCCOPY);
  EXPECT_EQ(flipped.Picture(), (Picture{"br", "rb"}));
  Surface shrunk(1, 1);
  gdi::StretchBlt(shrunk.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 2, gdi::SRCCOPY);
  EXPECT_EQ(shrunk.at(0, 0), kRed);  // samples the source at the cell's centre (1, 1)
}

TEST(Blits, OverlappingCopyWithinOneSurfaceReadsTheOldPixels) {
  Surface s(4, 1);
  s.bitmap().SetPixel(0, 0, kRed);
  s.bitmap().SetPixel(1, 0, kBlue);
  // The source is "rb.." and moves right by one. Copying in place from left to right would reread
  // the red just written and give "rrrr".
  gdi::BitBlt(s.dc(), 1, 0, 3, 1, s.dc(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(s.Picture()[0], "rrb.");
}

TEST(Blits, MonochromeBitmapsKeepTheirPaletteBothWays) {
  gdi::HBITMAP mono = gdi::CreateBitmap(2, 1, 1);
  // This points at the pixmap behind the handle, so later drawing through the context can be read
  // from it. It must not be used once the handle is deleted.
  gdi::TPixmap* bits = gdi::BitmapOf(mono);
  ASSERT_TRUE(bits->Monochrome());
  // White selects index 1 under the initial palette; the other pixel stays at index 0. Changing
  // the palette then recolours both without touching the stored bits.
  bits->SetPixel(0, 0, 0xFFFFFF);
  bits->SetPalette(kRed, kGreen);  // index 0 red, index 1 green
  EXPECT_EQ(bits->Pixel(0, 0), static_cast<vcl::TColor>(kGreen));
  EXPECT_EQ(bits->Pixel(1, 0), static_cast<vcl::TColor>(kRed));
  gdi::HDC mdc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(mdc, mono);
  Surface dst(2, 1);
  gdi::BitBlt(dst.dc(), 0, 0, 2, 1, mdc, 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(dst.Picture()[0], "gr");

  // Colour to monochrome: the source's background colour gives index 1, anything else index 0.
  Surface colour(2, 1);
  colour.bitmap().SetPixel(0, 0, kBlue);
  // Blue equals the background and becomes index 1, shown as green; the white pixel becomes index
  // 0, shown as red. The source colours themselves do not survive.
  gdi::SetBkColor(colour.dc(), kBlue);
  gdi::BitBlt(mdc, 0, 0, 2, 1, colour.dc(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(bits->Pixel(0, 0), static_cast<vcl::TColor>(kGreen));
  EXPECT_EQ(bits->Pixel(1, 0), static_cast<vcl::TColor>(kRed));
  // Drawing into it snaps to the nearer palette colour.
  gdi::SetPixel(mdc, 1, 0, 0x10F010);
  EXPECT_EQ(bits->Pixel(1, 0), static_cast<vcl::TColor>(kGreen));
  gdi::DeleteDC(mdc);
  gdi::DeleteObject(mono);
}

TEST(Blits, TransparentColourLeavesTheDestination) {
  Surface src(2, 2), dst(4, 4);
  PaintSource(src);
  dst.Fill(kGreen);
  // Blue is compared in the source and skipped, so the green ground shows in two of the doubled
  // quadrants.
  gdi::TransparentBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, kBlue);
  EXPECT_EQ(dst.Picture(), (Picture{"rrgg", "rrgg", "ggrr", "ggrr"}));
}

TEST(Blits, WorldTranslationMovesTheDestination) {
  Surface src(1, 1), dst(4, 4);
  src.Fill(kRed);
  // World transforms are accepted in the advanced mode, so it has to be set first.
  gdi::SetGraphicsMode(dst.dc(), gdi::GM_ADVANCED);
  gdi::SetWorldTransform(dst.dc(), gdi::XFORM{1, 0, 0, 1, 2, 3});
  gdi::BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(dst.at(2, 3), kRed);
}
}  // namespace

namespace {
// Cells painted in one colour over any background: OR a white-on-black mask,
// invert, OR the cells in the inverted colour, invert again.
TEST(Blits, TwoColourMasksPaintOnlyTheSetCells) {
  // Traced for a set cell: OR with white gives 0xFFFFFF, inverting gives 0, OR with 0xCC9933 keeps
  // that, and inverting yields 0x3366CC. For an unset cell both ORs add 0 and the two inversions
  // cancel, so the ground returns.
  const gdi::COLORREF colour = 0x3366CC;
  vcl::TBitmap cells(2, 2);
  cells.SetMonochrome(true);
  cells.SetPixel(0, 0, 0xFFFFFF);  // set cells: index 1
  cells.SetPixel(1, 1, 0xFFFFFF);
  Surface dst(4, 4);
  // A green row proves that the method restores more than a white ground.
  for (int x = 0; x < 4; ++x) dst.bitmap().SetPixel(x, 2, kGreen);
  gdi::HDC src = gdi::CreateSurfaceDC(&cells);
  gdi::StretchBlt(dst.dc(), 0, 0, 4, 4, src, 0, 0, 2, 2, gdi::SRCPAINT);
  gdi::PatBlt(dst.dc(), 0, 0, 4, 4, gdi::DSTINVERT);
  // The context reads the bitmap directly, so a new palette serves for the second pass without
  // selecting anything again.
  cells.SetPalette(0x000000, ~colour & 0xFFFFFF);
  gdi::StretchBlt(dst.dc(), 0, 0, 4, 4, src, 0, 0, 2, 2, gdi::SRCPAINT);
  gdi::PatBlt(dst.dc(), 0, 0, 4, 4, gdi::DSTINVERT);
  gdi::DeleteDC(src);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The set cells (0, 0) and (1, 1) are doubled, so they fill the top left and bottom right
      // quadrants, where both comparisons agree.
      bool set = (x < 2) == (y < 2);
      gdi::COLORREF under = y == 2 ? kGreen : kWhite;
      EXPECT_EQ(dst.at(x, y), set ? colour : under) << x << "," << y;
    }
}
}  // namespace
