/*
 * Checks the canvas, bitmap, brush and font classes that sit on top of the device context
 * functions. Tests set properties on a canvas's pen or brush, draw, and compare the bitmap with a
 * drawing of one letter per pixel. Much of it concerns state that has to stay in step: a canvas
 * with the context it draws through, a brush with a bitmap it does not own, and a bitmap's
 * identity with its pixels across copies and moves.
 */
#include <gtest/gtest.h>

#include "platform/vcl/Graphics.h"

using namespace vcl;
using Picture = std::vector<std::string>;

namespace {
// Colours outside the five named ones become '?', so an unexpected blend or system colour fails a
// comparison visibly.
Picture Draw(const TBitmap& b) {
  Picture rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int x = 0; x < b.Width(); ++x) {
      switch (b.Pixel(x, y)) {
        case clWhite: row += '.'; break;
        case clBlack: row += '#'; break;
        case clRed: row += 'r'; break;
        case clBlue: row += 'b'; break;
        case clLime: row += 'g'; break;
        default: row += '?';
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// Filling is needed because new pixels are black; the resize test shows this as '#'.
TBitmap White(int w, int h) {
  TBitmap b(w, h);
  b.Canvas().Brush().SetColor(clWhite);
  b.Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

TEST(Canvas, BitmapCanvasDrawsWithPenAndBrush) {
  TBitmap b = White(6, 5);
  TCanvas& c = b.Canvas();
  c.Pen().SetColor(clBlue);
  c.Brush().SetColor(clRed);
  // Right and bottom are exclusive, so these corners give a frame on the outermost pixels of the 6
  // x 5 bitmap.
  c.Rectangle(0, 0, 6, 5);
  EXPECT_EQ(Draw(b), (Picture{"bbbbbb", "brrrrb", "brrrrb", "brrrrb", "bbbbbb"}));
  // A clear brush draws the frame and leaves the inside alone, so the red from the first rectangle
  // must remain.
  c.Brush().SetStyle(bsClear);
  c.Pen().SetColor(clBlack);
  c.Rectangle(1, 1, 5, 4);
  EXPECT_EQ(Draw(b), (Picture{"bbbbbb", "b####b", "b#rr#b", "b####b", "bbbbbb"}));
  c.MoveTo(0, 4);
  // The end point is not painted: the line covers x = 0 to 5, while the pen position still moves
  // on to (6, 4).
  c.LineTo(6, 4);
  EXPECT_EQ(Draw(b)[4], "######");
  EXPECT_EQ(c.PenPos(), Point(6, 4));
}

TEST(Canvas, HatchedBrushLetsTheBackgroundThroughAndSolidPaintsIt) {
  TBitmap b = White(8, 2);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(clRed);
  // In these eight columns the hatch paints column 0 and leaves the other seven as they were.
  c.Brush().SetStyle(bsVertical);
  c.FillRect(Rect(0, 0, 8, 2));
  EXPECT_EQ(Draw(b), (Picture{"r.......", "r......."}));
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clLime);
  // Starting at x = 1 spares the hatch line, so the red pixel in front shows that the fill kept to
  // its rectangle.
  c.FillRect(Rect(1, 0, 8, 1));
  EXPECT_EQ(Draw(b)[0], "rggggggg");
}

TEST(Canvas, PenModesAndStylesReachTheContext) {
  TBitmap b = White(30, 2);
  TCanvas& c = b.Canvas();
  c.Pen().SetStyle(psDot);
  c.Brush().SetStyle(bsClear);  // transparent background: gaps stay white
  c.MoveTo(0, 0);
  c.LineTo(12, 0);
  EXPECT_EQ(Draw(b)[0].substr(0, 12), "###...###...");
  c.Pen().SetStyle(psSolid);
  // This mode inverts what is there and ignores the pen colour. The first line turns four white
  // pixels black; the second turns the first two back, leaving "..##".
  c.Pen().SetMode(pmNot);
  c.MoveTo(0, 1);
  c.LineTo(4, 1);
  c.MoveTo(0, 1);
  c.LineTo(2, 1);
  EXPECT_EQ(Draw(b)[1].substr(0, 5), "..##.");
}

TEST(Canvas, SystemColoursResolveThroughTheScheme) {
  EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(gdi::GetSysColor(15)));
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
  // Plain colours must pass through unchanged; system colours are looked up.
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  TBitmap b = White(2, 1);
  b.Canvas().Brush().SetColor(clBtnFace);
  b.Canvas().FillRect(Rect(0, 0, 1, 1));
  // The bitmap stores the resolved colour, not the symbolic constant given to the brush.
  EXPECT_EQ(b.Pixel(0, 0), ColorToRGB(clBtnFace));
}

TEST(Canvas, TransparentBitmapLeavesOutItsBottomLeftColour) {
  TBitmap glyph(2, 2);
  glyph.SetPixel(0, 0, clRed);
  glyph.SetPixel(1, 0, clLime);
  glyph.SetPixel(0, 1, clLime);  // bottom-left: the transparent colour
  glyph.SetPixel(1, 1, clBlue);
  TBitmap b = White(4, 2);
  b.Canvas().Draw(0, 0, glyph);
  EXPECT_EQ(Draw(b), (Picture{"rg..", "gb.."}));
  // From here the bottom left colour is left out, so both lime pixels are skipped and the white
  // ground stays at (3, 0) and (2, 1).
  glyph.SetTransparent(true);
  EXPECT_EQ(glyph.TransparentColor(), clLime);
  b.Canvas().Draw(2, 0, glyph);
  EXPECT_EQ(Draw(b), (Picture{"rgr.", "gb.b"}));
  // Naming a colour also switches the mode to fixed, so the corner no longer decides: lime is
  // painted again and red is left out.
  glyph.SetTransparentColor(clRed);
  EXPECT_EQ(glyph.TransparentMode(), TTransparentMode::tmFixed);
  TBitmap c = White(2, 2);
  c.Canvas().Draw(0, 0, glyph);
  EXPECT_EQ(Draw(c), (Picture{".g", "gb"}));
}

TEST(Canvas, StretchDrawAndCopyRect) {
  TBitmap src(2, 1);
  src.SetPixel(0, 0, clRed);
  src.SetPixel(1, 0, clBlue);
  TBitmap b = White(4, 2);
  b.Canvas().StretchDraw(Rect(0, 0, 4, 2), src);
  EXPECT_EQ(Draw(b), (Picture{"rrbb", "rrbb"}));
  TBitmap d = White(2, 2);
  // The source columns 1 and 2 straddle the border between the colours, so an offset error would
  // give "rr" or "bb".
  d.Canvas().CopyRect(Rect(0, 0, 2, 1), b.Canvas(), Rect(1, 0, 3, 1));
  EXPECT_EQ(Draw(d), (Picture{"rb", ".."}));
}

TEST(Canvas, PixelsReadMinusOneOutside) {
  TBitmap b = White(2, 2);
  b.Canvas().SetPixel(1, 1, clRed);
  EXPECT_EQ(b.Canvas().Pixel(1, 1), clRed);
  // Column 2 is the first one outside a width of 2, so this tests the exact edge.
  EXPECT_EQ(b.Canvas().Pixel(2, 0), -1);
  EXPECT_EQ(b.Canvas().Pixel(-1, 0), -1);
  b.Canvas().SetPixel(5, 5, clRed);  // ignored
}

TEST(Bitmaps, CopiesAreIndependentAndLinksExpire) {
  // The link holds a pointer to the bitmap and expires with it, which lets others notice that it
  // is gone without owning it.
  std::weak_ptr<TBitmap*> link;
  {
    TBitmap a = White(3, 3);
    link = a.Link();
    ASSERT_FALSE(link.expired());
    EXPECT_EQ(*link.lock(), &a);
    TBitmap copy(a);
    copy.Canvas().SetPixel(0, 0, clRed);
    EXPECT_EQ(a.Pixel(0, 0), clWhite);
    EXPECT_EQ(copy.Pixel(0, 0), clRed);
    // A copy has a link of its own; sharing one would tie observers to the wrong object's life.
    EXPECT_NE(copy.Link().lock(), link.lock());
  }
  EXPECT_TRUE(link.expired());
}

TEST(Bitmaps, ResizeKeepsPixelsAndTheCanvasFollows) {
  TBitmap b = White(2, 2);
  // The old pixels stay at the top left and the added area is black.
  b.SetSize(4, 3);
  EXPECT_EQ(Draw(b), (Picture{"..##", "..##", "####"}));
  b.Canvas().Brush().SetColor(clRed);
  b.Canvas().FillRect(Rect(0, 0, 4, 3));
  EXPECT_EQ(Draw(b)[2], "rrrr");
  // A negative side empties the bitmap rather than failing, and reads then give -1 as they do
  // outside the edges.
  b.SetSize(-1, 5);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Pixel(0, 0), -1);
}

TEST(Brushes, PatternBitmapThatDiesFallsBackToTheStyle) {
  TBitmap b = White(2, 1);
  TBrush& brush = b.Canvas().Brush();
  {
    TBitmap tile(1, 1);
    tile.SetPixel(0, 0, clBlue);
    brush.SetBitmap(&tile);
    EXPECT_EQ(brush.Bitmap(), &tile);
    b.Canvas().FillRect(Rect(0, 0, 1, 1));
    brush.SetColor(clRed);  // a change makes the brush again while the tile lives
  }
  // The brush refers to the tile without keeping it alive. Once the tile is destroyed the brush
  // reports no bitmap and paints with its own style and colour, here solid red.
  EXPECT_EQ(brush.Bitmap(), nullptr);
  b.Canvas().FillRect(Rect(1, 0, 2, 1));
  EXPECT_EQ(Draw(b)[0], "br");
}

TEST(Fonts, SizeAndHeightFollowEachOther) {
  TFont f;
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  f.SetSize(12);
  // At 96 pixels per inch, 12 points are 12 * 96 / 72 = 16 pixels, negative because it is an em
  // height. The default of 11 pixels gives 8.25 points, rounded to 8.
  EXPECT_EQ(f.Height(), -16);
  f.SetStyle({fsBold, fsItalic});
  gdi::TFontSpec s = f.Spec();
  EXPECT_EQ(s.Weight, 700);
  EXPECT_TRUE(s.Italic);
  EXPECT_FALSE(s.Underline);
  int changes = 0;
  f.OnChange = [&] { ++changes; };
  f.SetName("Arial");
  // Setting the same name again must not notify, so the count stays at 1.
  f.SetName("Arial");
  EXPECT_EQ(changes, 1);
}
}  // namespace

namespace {
TEST(Canvas, ModesSetOnTheHandleLastUntilTheToolChanges) {
  TBitmap b = White(30, 1);
  TCanvas& c = b.Canvas();
  c.Pen().SetStyle(psDot);
  c.Brush().SetColor(clRed);
  c.MoveTo(0, 0);
  c.LineTo(6, 0);  // solid brush: gaps painted in its colour
  EXPECT_EQ(Draw(b)[0].substr(0, 6), "###rrr");
  // This bypasses the canvas, which must not put its own background mode back merely because
  // another line is drawn.
  gdi::SetBkMode(c.Handle(), gdi::TRANSPARENT);
  c.MoveTo(12, 0);
  c.LineTo(18, 0);
  EXPECT_EQ(Draw(b)[0].substr(12, 6), "###...");
  c.Brush().SetColor(clBlue);  // a changed brush sets the background again
  c.MoveTo(24, 0);
  c.LineTo(30, 0);
  EXPECT_EQ(Draw(b)[0].substr(24, 6), "###bbb");
}
}  // namespace

namespace {
TEST(Bitmaps, MovesTakeThePixelsButNotTheIdentity) {
  TBitmap a = White(3, 2);
  a.SetTransparent(true);
  // The address and the link are taken before the move so that both can be shown to stay with the
  // emptied object.
  TCanvas* canvasOfA = &a.Canvas();
  auto linkOfA = a.Link();
  TBitmap b(std::move(a));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_TRUE(b.Transparent());
  EXPECT_EQ(b.Pixel(2, 1), clWhite);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(&a.Canvas(), canvasOfA);
  EXPECT_FALSE(linkOfA.expired());
  a.Canvas().Rectangle(0, 0, 3, 2);  // draws into nothing, harmlessly
  b.Canvas().SetPixel(0, 0, clRed);
  EXPECT_EQ(b.Pixel(0, 0), clRed);
  // Assigning into the emptied bitmap must also reconnect its canvas, which the blue pixel drawn
  // below proves.
  a = std::move(b);
  EXPECT_EQ(a.Pixel(0, 0), clRed);
  a.Canvas().SetPixel(1, 0, clBlue);
  EXPECT_EQ(a.Pixel(1, 0), clBlue);
}
}  // namespace

namespace {
TEST(Canvas, HandingTheContextOverAgainSelectsTheToolsAgain) {
  TBitmap surface = White(4, 2);
  gdi::HDC dc = gdi::CreateSurfaceDC(&surface);
  // Both canvases share one context, so whatever one selects replaces the other's tools without
  // the other knowing.
  TCanvas parent(dc), child(dc);
  parent.Pen().SetColor(clRed);
  parent.MoveTo(0, 0);
  parent.LineTo(4, 0);
  child.Pen().SetColor(clBlue);
  child.MoveTo(0, 1);
  child.LineTo(2, 1);
  // Passing the same handle still has to make the parent forget what it believes is selected.
  // Otherwise its next line would come out in the child's blue.
  parent.SetHandle(dc);  // the child's pen is still selected
  parent.MoveTo(2, 1);
  parent.LineTo(4, 1);
  EXPECT_EQ(Draw(surface), (Picture{"rrrr", "bbrr"}));
  gdi::DeleteDC(dc);
}
}  // namespace
