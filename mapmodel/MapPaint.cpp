// Page painting: the off-screen bitmap, the background, layers, line levels,
// the selection frame, the paint hook, the grid and the compass; and the
// figures of vector marks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapDraw.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

namespace {
using mapdraw::TSelected;

// Saturates instead of wrapping, so a sum such as ViewX plus a width near the 32-bit limit stays
// at that limit and does not turn negative.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// NaN becomes 0; other values are cut toward zero after clamping to 4e18, which lies below the
// int64_t maximum of about 9.2e18, so the cast is defined and a few pixels can still be added.
int64_t Trunc64(double v) {
  if (!(v == v)) return 0;
  constexpr double kLimit = 4e18;
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

gdi::COLORREF Rgb(int32_t c) { return gdi::COLORREF(c) & 0xFFFFFF; }

// The compass: five polylines drawn at the view's bottom-right corner.
struct TCompassLine {
  // Entries of points beyond count are zero-filled and must not be drawn. DrawCompass copies into
  // a buffer of 13 as well, so a longer polyline needs both sizes raised.
  int count;
  gdi::POINT points[13];
};
constexpr TCompassLine kCompass[] = {
    {13,
     {{23, 8}, {20, 20}, {8, 23}, {20, 26}, {23, 38}, {26, 26}, {38, 23}, {26, 20}, {23, 8}, {23, 38}, {23, 23},
      {8, 23}, {38, 23}}},
    {4, {{21, 5}, {21, 0}, {25, 5}, {25, -1}}},
    {12,
     {{26, 42}, {25, 41}, {23, 41}, {22, 42}, {22, 43}, {23, 44}, {25, 44}, {26, 45}, {26, 46}, {25, 47}, {23, 47},
      {22, 45}}},
    {5, {{0, 21}, {2, 27}, {3, 23}, {4, 27}, {6, 20}}},
    {8, {{42, 20}, {42, 25}, {43, 26}, {45, 26}, {46, 25}, {46, 20}, {45, 19}, {42, 19}}},
};
}  // namespace

// ---- marks

void TMapMark::DrawEx(gdi::HDC dc, int64_t ox, int64_t oy, float scale, int lineFlag) const {
  if (!(scale > 0)) return;
  const double f = double(scale) * 0.01;
  // The offset is added in map units before scaling, and scale is a percentage: offset 100, point
  // 50 and scale 200 give (100 + 50) * 2 = 300.
  auto mx = [&](int32_t px) { return Trunc64((double(ox) + px) * f); };
  auto my = [&](int32_t py) { return Trunc64((double(oy) + py) * f); };
  for (size_t i = 0; i < figures_.size(); ++i) {
    const TMapFigure& fig = figures_[i];
    const int32_t w = mapdraw::ClampPenWidth(std::trunc(double(fig.PenWidth) * f), dc);
    gdi::HPEN pen = nullptr;
    // GDI draws a pen of width 0 one pixel wide, so a line that has shrunk to nothing needs the
    // null pen to vanish when lineFlag is 1. With another flag, or for other figure types, it
    // stays as a hairline.
    if (fig.PenColor == -1 || (w <= 0 && fig.Type == ftLine && lineFlag == 1))
      pen = gdi::GetStockObject(gdi::NULL_PEN);
    else
      pen = gdi::CreatePen(gdi::PS_SOLID, w, Rgb(fig.PenColor));
    gdi::HBRUSH brush = fig.FillColor == -1 ? gdi::GetStockObject(gdi::NULL_BRUSH)
                                            : gdi::CreateSolidBrush(Rgb(fig.FillColor));
    TSelected p(dc, pen), b(dc, brush);
    const int64_t x1 = mx(fig.X1), y1 = my(fig.Y1), x2 = mx(fig.X2), y2 = my(fig.Y2);
    const int64_t x3 = mx(fig.X3), y3 = my(fig.Y3), x4 = mx(fig.X4), y4 = my(fig.Y4);
    switch (fig.Type) {
      case ftLine:
        mapdraw::Line(dc, double(x1), double(y1), double(x2), double(y2));
        break;
      case ftRectangle:
        mapdraw::Rectangle(dc, x1, y1, x2, y2);
        break;
      case ftEllipse:
        mapdraw::Ellipse(dc, x1, y1, x2, y2);
        break;
      case ftQuad: {
        const TPixelPoint q[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
        mapdraw::Polygon(dc, q);
        break;
      }
      case ftTriangle: {
        const TPixelPoint t[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
        mapdraw::Polygon(dc, t);
        break;
      }
      case ftArc:
        mapdraw::Arc(dc, x1, y1, x2, y2, x3, y3, x4, y4);
        break;
      default:
        break;
    }
    // Handles are drawn right after their own figure, so figures later in the list can cover them.
    // A SelectedFigure that matches no index gives none.
    if (int(i) != SelectedFigure) continue;
    // COLORREF keeps red in the low byte, so this is a blue outline with a red fill.
    TSelected hp(dc, gdi::CreatePen(gdi::PS_SOLID, 1, 0xFF0000)), hb(dc, gdi::CreateSolidBrush(0x0000FF));
    auto handle = [&](int64_t x, int64_t y) { mapdraw::Rectangle(dc, x - 3, y - 3, x + 3, y + 3); };
    handle(x1, y1);
    handle(x2, y2);
    if (fig.Type == ftQuad || fig.Type == ftTriangle || fig.Type == ftArc) handle(x3, y3);
    if (fig.Type == ftQuad || fig.Type == ftArc) handle(x4, y4);
  }
}

// ---- line levels

void TMapCommLevels::Draw(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height, int32_t scale) const {
  for (const auto& level : levels_) {
    if (!level->Visible || level->Hidden) continue;
    for (int i = 0; i < level->GetCount(); ++i) level->GetComm(i)->Draw(dc, ox, oy, width, height, float(scale));
  }
}

// ---- pages

void TMapPage::Paint() {
  if (!window_ || viewPixelWidth_ <= 0 || viewPixelHeight_ <= 0) return;
  // A view larger than any bitmap can hold shows nothing rather than failing.
  if (int64_t(viewPixelWidth_) * viewPixelHeight_ > vcl::TBitmap::kMaxPixels) return;
  vcl::TWinControl* control = vcl::FindControl(window_);
  if (!control) return;
  gdi::HDC windowDC = control->Canvas().Handle();
  if (!windowDC) return;
  gdi::HDC mem = gdi::CreateCompatibleDC(windowDC);
  // Made to match the window's DC: a new memory DC holds a one-pixel monochrome bitmap, and
  // matching that would lose the colours.
  gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(windowDC, viewPixelWidth_, viewPixelHeight_);
  gdi::HGDIOBJ old = gdi::SelectObject(mem, bitmap);
  PaintInto(mem);
  gdi::BitBlt(windowDC, viewLeft_, viewTop_, viewPixelWidth_, viewPixelHeight_, mem, 0, 0, gdi::SRCCOPY);
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // into a DC.
  gdi::SelectObject(mem, old);
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(mem);
}

void TMapPage::PaintInto(gdi::HDC dc) {
  // The order of the calls is the stacking: the hook paints over the map but under the grid and
  // the compass.
  DrawContent(dc, ViewX, ViewY, viewPixelWidth_, viewPixelHeight_);
  if (document_ && document_->PaintHook) {
    // The hook gets the origin in map units and the size in pixels, as it always did.
    const TMapRect view{ViewX, ViewY, Clamp32(int64_t(ViewX) + viewPixelWidth_),
                        Clamp32(int64_t(ViewY) + viewPixelHeight_)};
    document_->PaintHook(dc, this, view);
  }
  // DrawGrid divides by the step and advances its loops by it, so it must not run with a step of
  // zero or less.
  if (GridStep > 0) DrawGrid(dc);
  DrawCompass(dc);
}

void TMapPage::DrawContent(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height) {
  {
    gdi::HBRUSH bg = gdi::CreateSolidBrush(Rgb(bgColor_));
    gdi::FillRect(dc, gdi::RECT{0, 0, width, height}, bg);
    gdi::DeleteObject(bg);
  }
  vcl::TBitmap& image = bmp_->Bitmap();
  if (!image.Empty() && bmp_->Visible && bmp_->Scale > 0 && scale_ > 0 && width > 0 && height > 0) {
    // The part of the map the view shows, in image pixels; only the part the
    // image covers is copied, the rest keeps the background colour.
    const double sx = double(int64_t(ox) - bmp_->X) * bmp_->Scale / 100;
    const double sy = double(int64_t(oy) - bmp_->Y) * bmp_->Scale / 100;
    // Image pixels under the view's width: image scale 50, width 800 and page scale 200 give 200.
    // If sx is -100, the image starts at ix0 = 0 and dx0 becomes 100 * 800 / 200 = 400, so the
    // left half stays background.
    const double sw = double(int64_t(bmp_->Scale) * width / scale_);
    const double sh = double(int64_t(bmp_->Scale) * height / scale_);
    const double ix0 = std::max(sx, 0.0), iy0 = std::max(sy, 0.0);
    const double ix1 = std::min(sx + sw, double(image.Width())), iy1 = std::min(sy + sh, double(image.Height()));
    // Far zoomed in, the integer divisions above can give 0, and sw and sh are divisors below.
    if (sw > 0 && sh > 0 && ix1 > ix0 && iy1 > iy0) {
      const int32_t dx0 = int32_t(std::lround((ix0 - sx) * width / sw));
      const int32_t dy0 = int32_t(std::lround((iy0 - sy) * height / sh));
      const int32_t dx1 = int32_t(std::lround((ix1 - sx) * width / sw));
      const int32_t dy1 = int32_t(std::lround((iy1 - sy) * height / sh));
      const int32_t srcX = int32_t(std::floor(ix0)), srcY = int32_t(std::floor(iy0));
      const int32_t srcW = std::max(1, int32_t(std::ceil(ix1)) - srcX);
      const int32_t srcH = std::max(1, int32_t(std::ceil(iy1)) - srcY);
      if (dx1 > dx0 && dy1 > dy0)
        gdi::StretchBlt(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, bmp_->GetCanvasHandle(), srcX, srcY, srcW, srcH,
                        gdi::SRCCOPY);
    }
  }
  for (const auto& layer : layers_) {
    if (!layer->Visible) continue;
    std::vector<TMapObject*>& drawn = layer->DrawnObjects();
    // Rebuilt on each drawing, in paint order, from the objects whose Draw reported true.
    drawn.clear();
    for (int i = 0; i < layer->GetCount(); ++i) {
      TMapObject* o = layer->GetObject(i);
      if (o->Draw(dc, ox, oy, width, height, float(scale_))) drawn.push_back(o);
    }
  }
  levels_->Draw(dc, ox, oy, width, height, scale_);

  const TMapRect& fr = SelectionFrame;
  // A zero extent means no selection; a frame dragged backwards, with Left greater than Right, is
  // still drawn.
  if (fr.Left == fr.Right || fr.Top == fr.Bottom) return;
  auto sx = [&](int32_t x) { return int64_t(scale_) * (int64_t(x) - ox) / 100; };
  auto sy = [&](int32_t y) { return int64_t(scale_) * (int64_t(y) - oy) / 100; };
  const int64_t l = sx(fr.Left), t = sy(fr.Top), r = sx(fr.Right), b = sy(fr.Bottom);
  TSelected pen(dc, gdi::CreatePen(gdi::PS_DASH, 1, 0xCFCFCF));
  TSelected brush(dc, gdi::CreateSolidBrush(Rgb(bgColor_)));
  const int oldMode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const TPixelPoint outline[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  mapdraw::Polyline(dc, outline);
  if (!RubberBand) {
    for (int k = 0; k < 4; ++k) {
      const TPixelPoint& c = outline[k];
      mapdraw::Rectangle(dc, c.X - 3, c.Y - 3, c.X + 3, c.Y + 3);
    }
  }
  gdi::SetBkMode(dc, oldMode);
}

void TMapPage::DrawGrid(gdi::HDC dc) {
  if (scale_ <= 0) return;
  TSelected pen(dc, gdi::CreatePen(gdi::PS_DOT, 1, 0));
  // With a black background colour, opaque mode fills the gaps between the dots, so each tenth
  // line looks solid while the others stay dotted.
  gdi::SetBkColor(dc, 0);
  // The low byte switches the labels on; the next byte picks their text: 0x100 for longitude and
  // latitude, 0 for distances, anything else an empty label.
  const int32_t kind = GridFlags & 0xFF00;
  const bool labels = (GridFlags & 0xFF) != 0;
  const int64_t step = GridStep, step10 = int64_t(GridStep) * 10;
  const int32_t w = viewPixelWidth_, h = viewPixelHeight_;
  auto label = [&](int64_t x, int64_t y, const AnsiString& text) {
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    // Tested in 64 bits before the coordinates are narrowed. Text that begins left of or above the
    // view can still reach into it, so the lower bounds lie well outside.
    if (x > w || y > h || x < -int64_t(w) * 4 - 4096 || y < -int64_t(h) * 4 - 4096) return;
    gdi::TextOut(dc, int32_t(x), int32_t(y), text);
  };
  // Vertical lines.
  for (int64_t x = ViewX; x < int64_t(ViewX) + ViewWidth + step; x += step) {
    // Snaps x to a multiple of the step and makes it relative to the view: ViewX 250 and step 100
    // turn x = 1050 into g = 750. g10 is 750 too, so this is a tenth line.
    const int64_t g = x / step * step - ViewX, g10 = x / step10 * step10 - ViewX;
    gdi::SetBkMode(dc, g != g10 ? gdi::TRANSPARENT : gdi::OPAQUE);
    if (scale_ < 100 && g != g10) continue;
    const int64_t px = int64_t(scale_) * g / 100;
    mapdraw::Line(dc, double(px), 0, double(px), double(h));
    if (!labels) continue;
    const int32_t mx = Clamp32(int64_t(ViewX) + g);
    label(px + 3, 3, kind == 0x100 ? LongitudeText(*this, mx, ViewY) : kind == 0 ? DistanceText(*this, mx) : "");
  }
  // Horizontal lines.
  for (int64_t y = ViewY; y < int64_t(ViewY) + ViewHeight + step; y += step) {
    const int64_t g = y / step * step - ViewY, g10 = y / step10 * step10 - ViewY;
    // Set again for each line, because label leaves the mode transparent.
    gdi::SetBkMode(dc, g != g10 ? gdi::TRANSPARENT : gdi::OPAQUE);
    if (scale_ < 100 && g != g10) continue;
    const int64_t py = int64_t(scale_) * g / 100;
    mapdraw::Line(dc, 0, double(py), double(w), double(py));
    if (!labels) continue;
    const int32_t my = Clamp32(int64_t(ViewY) + g);
    label(3, py + 3, kind == 0x100 ? LatitudeText(*this, my) : kind == 0 ? DistanceText(*this, my) : "");
  }
}

void TMapPage::DrawCompass(gdi::HDC dc) {
  double lon = 0, lat = 0;
  // The latitude of the view's bottom edge picks the colour: red from the equator northwards, blue
  // south of it.
  LinearToGeo(0, Clamp32(int64_t(ViewY) + ViewHeight), 1.0, 1.0, lon, lat);
  TSelected pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, lat >= 0 ? 0x0000FF : 0xFF0000));
  // The points run from -1 to 47, so a view of at least 53 pixels each way holds the whole figure.
  // Its size ignores the page scale.
  const int32_t bx = viewPixelWidth_ - 52, by = viewPixelHeight_ - 52;
  for (const TCompassLine& line : kCompass) {
    gdi::POINT pts[13];
    for (int i = 0; i < line.count; ++i) pts[i] = {line.points[i].x + bx, line.points[i].y + by};
    gdi::Polyline(dc, pts, line.count);
  }
}
