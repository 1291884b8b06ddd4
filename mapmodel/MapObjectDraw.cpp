// Drawing of map objects and communication lines into a page's off-screen
// context.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDraw.h"
#include "mapmodel/MapMarks.h"
#include "mapmodel/MapObjects.h"

namespace {
using mapdraw::TSelected;

// Symbols drawing symbols: a type layer whose symbols name each other in a
// ring would never end.
constexpr int kMaxSymbolDepth = 8;
// Counted per thread, so symbols nested on one thread do not use up the depth allowed to another.
// DrawSymbol raises it before the nested DrawAt and lowers it after.
thread_local int symbolDepth = 0;

// Drops the fraction toward zero, so -2.7 gives -2. NaN becomes 0 and anything beyond 4e18 either
// way, infinities included, is held at that limit, because casting a double that does not fit an
// int64_t is undefined.
int64_t Trunc64(double v) {
  if (!(v == v)) return 0;
  constexpr double kLimit = 4e18;
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

// The top byte of an object's colour can hold a picture index, so it is masked off before GDI
// reads the value.
gdi::COLORREF Rgb(int32_t c) { return gdi::COLORREF(c) & 0xFFFFFF; }

// Sets the background mode for one scope and puts the former mode back at its end, on early
// returns too.
struct TBkMode {
  TBkMode(gdi::HDC dc, int mode) : dc_(dc), old_(gdi::SetBkMode(dc, mode)) {}
  ~TBkMode() { gdi::SetBkMode(dc_, old_); }
  gdi::HDC dc_;
  int old_;
};

// Frames a selected object in pixels. A COLORREF keeps blue in its high byte, so 0xFF0000 is blue,
// and the null brush leaves what was drawn inside visible.
void Outline(gdi::HDC dc, int64_t l, int64_t t, int64_t w, int64_t h) {
  TSelected pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, 0xFF0000));
  TSelected brush(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  mapdraw::Rectangle(dc, l, t, l + w, t + h);
}

// Resets the clip to the view after a mark run clipped to its bands.
void ClipToView(gdi::HDC dc, int32_t width, int32_t height) {
  gdi::HRGN view = gdi::CreateRectRgn(0, 0, width, height);
  gdi::SelectClipRgn(dc, view);
  // SelectClipRgn works on a copy of the region, so this handle still has to be deleted here.
  gdi::DeleteObject(view);
}

// Computes a * b / d with a 128-bit product, so large coordinates cannot overflow on the way. The
// result is cut toward zero, and a zero divisor gives 0.
int64_t Mul(int64_t a, int64_t b, int64_t d) {
  return d == 0 ? 0 : static_cast<int64_t>(static_cast<__int128>(a) * b / d);
}
}  // namespace

// ---- map objects

int TMapObject::Draw(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height, float scale) {
  return DrawAt(dc, ox, oy, width, height, scale);
}

// Takes a 64-bit origin because DrawSymbol passes one shifted by the instance's position, which
// may not fit 32 bits. Returns 0 when the object is passed over and 1 once its body has been
// handled, even if the caption is then left out.
int TMapObject::DrawAt(gdi::HDC dc, int64_t ox, int64_t oy, int32_t width, int32_t height, float scale) {
  if (!(scale > 0)) return 0;
  const double f = double(scale) * 0.01;
  auto sc = [&](int64_t v) { return Trunc64(double(v) * f); };
  // The view's size in map units: 800 pixels at a scale of 50 percent show 1600 units.
  const int64_t vw = Trunc64(double(width) * 100 / scale), vh = Trunc64(double(height) * 100 / scale);
  const int64_t dx = int64_t(X) - ox, dy = int64_t(Y) - oy;
  // Only the object's own box is tested, in map units, so a caption placed outside the box goes
  // with it.
  if (dx > vw || dy > vh || dx + Width < 0 || dy + Height < 0) return 0;
  // A symbol instance without its symbol still shows its caption, whatever its size.
  const bool captionOnly = type_ == otSymbol && !Symbol();
  if (!captionOnly && double(Width) * f < 2 && double(Height) * f < 2) return 0;
  // The scaled top-left of a picture kept at 100% around the object's centre.
  const int64_t cx = Trunc64(double(dx + Width / 2) * f - Width / 2);
  // Scaling the centre and then taking off half the unscaled height keeps the picture centred.
  // With dy 100, Height 40 and f 0.5 the centre falls on pixel 60 and the top edge on 40.
  const int64_t cy = Trunc64(double(dy + Height / 2) * f - Height / 2);

  switch (type_) {
    case otCells:
      DrawCells(dc, sc(dx), sc(dy), sc(Width), sc(Height));
      if (Selected) Outline(dc, sc(dx), sc(dy), sc(Width), sc(Height));
      break;
    case otPolyline:
      if (tops_.size() < 2) return 0;
      // A true result means marks were drawn along the line and the clip was narrowed, so it is
      // widened again before the caption is written.
      if (DrawPolyline(dc, ox, oy, f, scale)) ClipToView(dc, width, height);
      break;
    case otSymbol:
      // Leaves the switch rather than the method, so the caption code below still runs.
      if (captionOnly) break;
      DrawSymbol(dc, ox, oy, width, height, scale);
      if (Selected) {
        if (ConstSize)
          Outline(dc, cx, cy, Width, Height);
        else
          Outline(dc, sc(dx), sc(dy), sc(Width), sc(Height));
      }
      break;
    case otPictures:
      if (const TMapMark* picture = pictures_->GetMark(PictIndex)) {
        // At constant size the pixel position goes in with a scale of 100. Otherwise the mark gets
        // the unscaled offset together with the scale.
        if (ConstSize)
          picture->Draw(dc, cx, cy, 100);
        else
          picture->Draw(dc, dx, dy, scale);
      }
      if (Selected) {
        if (ConstSize)
          Outline(dc, cx, cy, Width, Height);
        else
          Outline(dc, sc(dx), sc(dy), sc(Width), sc(Height));
      }
      break;
    default:
      return 0;
  }

  // Text too small or too large to be drawn leaves the caption unread: most
  // objects of a page seen whole are in that case.
  const int64_t th = ConstSize ? int64_t(CaptionSize) : Trunc64(double(CaptionSize) * f);
  if (th < 5 || th > kMaxTextHeight) return 1;
  // Value 2 is the built-in Caption parameter that TMapObjects::AddBuiltIns registers.
  const AnsiString caption = values_->GetValue(2);
  if (!caption.empty()) {
    TBkMode mode(dc, gdi::TRANSPARENT);
    if (ConstSize)
      DrawCaptionText(dc, cx + CaptionX, cy + CaptionY, CaptionAngle, captionColor_, 0, CaptionSize, caption);
    else
      DrawCaptionText(dc, sc(dx + CaptionX), sc(dy + CaptionY), CaptionAngle, captionColor_, 0, th, caption);
  }
  return 1;
}

// Maps each pixel back to the cell under it. Pixel rows that fall on the same cell row share one
// list of runs and are painted as tall rectangles: 10 cell rows over 30 pixels need 10 rounds of
// fills, not 30.
void TMapObject::DrawCells(gdi::HDC dc, int64_t left, int64_t top, int64_t w, int64_t h) const {
  if (w <= 0 || h <= 0 || Width <= 0 || Height <= 0 || cells_.empty()) return;
  // The grid stretched onto the rectangle as a nearest-neighbour blit would,
  // walking only the pixels the surface shows.
  const mapdraw::TGuard g = mapdraw::GuardOf(dc, 1);
  const int64_t y0 = std::max<int64_t>(top, Trunc64(std::floor(g.Top)));
  const int64_t y1 = std::min<int64_t>(top + h, Trunc64(std::ceil(g.Bottom)));
  const int64_t x0 = std::max<int64_t>(left, Trunc64(std::floor(g.Left)));
  const int64_t x1 = std::min<int64_t>(left + w, Trunc64(std::ceil(g.Right)));
  if (y0 >= y1 || x0 >= x1) return;
  gdi::HBRUSH brush = gdi::CreateSolidBrush(Rgb(color_));
  std::vector<std::pair<int32_t, int32_t>> runs;
  int64_t rowCell = -1, rowStart = y0;
  auto flush = [&](int64_t rowEnd) {
    for (const auto& [a, b] : runs)
      gdi::FillRect(dc, gdi::RECT{a, int32_t(rowStart), b, int32_t(rowEnd)}, brush);
  };
  for (int64_t py = y0; py <= y1; ++py) {
    // The extra pass at y1 yields -2, which matches no cell row, so the last band is flushed like
    // the others before the loop ends.
    const int64_t cy = py < y1 ? Mul(py - top, Height, h) : -2;
    if (cy == rowCell) continue;
    flush(py);
    if (py == y1) break;
    rowCell = cy;
    rowStart = py;
    runs.clear();
    int64_t runStart = -1;
    for (int64_t px = x0; px < x1; ++px) {
      const bool on = GetCell(int32_t(Mul(px - left, Width, w)), int32_t(cy));
      if (on && runStart < 0) runStart = px;
      if (!on && runStart >= 0) {
        runs.emplace_back(int32_t(runStart), int32_t(px));
        runStart = -1;
      }
    }
    // A run that reaches the right edge meets no unset cell to close it.
    if (runStart >= 0) runs.emplace_back(int32_t(runStart), int32_t(x1));
  }
  gdi::DeleteObject(brush);
}

// A line width of 0 means a filled area and any other width a line. Returns true only when marks
// were drawn along the line, which tells DrawAt to reset the clip.
bool TMapObject::DrawPolyline(gdi::HDC dc, int64_t ox, int64_t oy, double f, float scale) const {
  // Most polylines have a few tops: their pixels stay on the stack.
  TPixelPoint few[8];
  std::vector<TPixelPoint> many(tops_.size() > std::size(few) ? tops_.size() : 0);
  const std::span<TPixelPoint> pts(many.empty() ? few : many.data(), tops_.size());
  for (size_t i = 0; i < tops_.size(); ++i)
    pts[i] = {Trunc64(double(int64_t(tops_[i].X) - ox) * f), Trunc64(double(int64_t(tops_[i].Y) - oy) * f)};
  const int32_t lw = LineWidth();
  const gdi::COLORREF colour = Rgb(GetColor());
  mapdraw::TSolidPen pen(dc, mapdraw::ClampPenWidth(std::trunc(lw * f), dc), colour);
  TBkMode mode(dc, gdi::TRANSPARENT);
  const TMapObject* symbol = Symbol();
  bool marks = false;
  if (lw == 0) {
    gdi::HBRUSH brush = nullptr;
    // The hatch of a selected area takes precedence over the symbol's cell pattern.
    if (Selected) {
      brush = gdi::CreateHatchBrush(gdi::HS_DIAGCROSS, colour);
    } else if (symbol && symbol->Type() == otCells) {
      vcl::TBitmap cells = symbol->CreateCellBitmap(Rgb(ColorA), colour);
      // CreateCellBitmap returns an empty bitmap for a grid without cells or with too many. The
      // brush then stays null and the area is filled with the plain colour.
      if (!cells.Empty()) {
        // The brush keeps its own copy: the handle over the local bitmap goes at once.
        gdi::HBITMAP bits = gdi::BitmapHandle(&cells);
        brush = gdi::CreatePatternBrush(bits);
        gdi::DeleteObject(bits);
        // The pattern repeats, so the origin only matters modulo its size.
        const int64_t bw = cells.Width(), bh = cells.Height();
        // Ties the pattern to the first top, so it travels with the area when the view moves. The
        // second modulo keeps the origin from going negative: -3 with a width of 8 gives 5.
        gdi::SetBrushOrgEx(dc, int32_t((pts[0].X % bw + bw) % bw), int32_t((pts[0].Y % bh + bh) % bh), nullptr);
      }
    }
    if (brush) {
      TSelected b(dc, brush);
      mapdraw::Polygon(dc, pts);
    } else {
      mapdraw::TSolidBrush b(dc, colour);
      mapdraw::Polygon(dc, pts);
    }
  } else {
    const TMapMark* picture =
        symbol && symbol->Type() == otPictures ? symbol->Pictures()->GetMark(0) : nullptr;
    int32_t pw = 0, ph = 0;
    if (picture) picture->GetSize(pw, ph);
    // A mark scaled to two pixels or less in height gives way to a plain line, unless its symbol
    // keeps a constant size.
    marks = picture && (double(ph) * f > 2 || symbol->ConstSize);
    if (marks)
      DrawMarkAlongPolyline(dc, pts, *picture, scale, symbol->ConstSize ? 2 : 1);
    else
      mapdraw::Polyline(dc, pts);
  }
  if (!Selected) return marks;
  // In a COLORREF 0x0000FF is red, and these discs show where the tops of a selected polyline lie.
  mapdraw::TSolidPen red(dc, 1, 0x0000FF);
  mapdraw::TSolidBrush fill(dc, 0x0000FF);
  for (const TPixelPoint& p : pts) mapdraw::Ellipse(dc, p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
  return marks;
}

// Draws the shared symbol object in place of this instance by changing it for the length of the
// call, so nothing else may use that symbol meanwhile. An instance without a symbol, one naming
// itself, or one nested too deep draws nothing.
void TMapObject::DrawSymbol(gdi::HDC dc, int64_t ox, int64_t oy, int32_t width, int32_t height, float scale) {
  TMapObject* s = Symbol();
  if (!s || s == this || symbolDepth >= kMaxSymbolDepth) return;
  // The symbol takes this object's size flag and colour for the call; every
  // field that SetColor touches comes back as it was.
  const int32_t color = s->color_, pict = s->PictIndex, w = s->Width, h = s->Height;
  const uint8_t constSize = s->ConstSize;
  s->ConstSize = ConstSize;
  s->LendColor(color_);
  ++symbolDepth;
  if (ConstSize) {
    const double f = double(scale) * 0.01;
    const int64_t cx = Trunc64((double(X) + Width / 2) * f - Width / 2);
    const int64_t cy = Trunc64((double(Y) + Height / 2) * f - Height / 2);
    // At a scale of 100 the symbol's own coordinates are pixels, so the origin is chosen to put
    // its zero point at the instance's corner. With X 100, Width 40, ox 0 and a scale of 50, cx is
    // 40 and the origin -40, so a symbol at 0 starts at pixel 40.
    s->DrawAt(dc, Trunc64(double(ox) * f - double(cx)), Trunc64(double(oy) * f - double(cy)), width, height, 100);
  } else {
    // Shifting the origin places the symbol's coordinates relative to the instance: ox 50 and X
    // 200 give -150, so the symbol's zero point lies 150 units into the view.
    s->DrawAt(dc, ox - X, oy - Y, width, height, scale);
  }
  // The lent fields are put back by plain statements, so no return may be added between the
  // lending and this point.
  --symbolDepth;
  s->color_ = color;
  s->PictIndex = pict;
  s->Width = w;
  s->Height = h;
  s->ConstSize = constSize;
}

// ---- communication lines

void TMapComm::Draw(gdi::HDC dc, int32_t ox, int32_t oy, int32_t width, int32_t height, float scale) const {
  if (!(scale > 0) || nodes_.empty()) return;
  const double f = double(scale) * 0.01;
  auto sc = [&](int64_t v) { return Trunc64(double(v) * f); };
  const int64_t vw = Trunc64(double(width) * 100 / scale), vh = Trunc64(double(height) * 100 / scale);
  const int64_t bx = int64_t(X) - ox, by = int64_t(Y) - oy;
  if (bx > vw || by > vh || bx + Width < 0 || by + Height < 0) return;
  const TMapMark* mark = Mark();
  // A mark index that names no mark of the library leaves the line without a picture.
  if (IsSymbol() && !mark) return;
  if (!IsSymbol() && nodes_.size() < 2) return;

  TPixelPoint few[8];
  std::vector<TPixelPoint> many(nodes_.size() > std::size(few) ? nodes_.size() : 0);
  const std::span<TPixelPoint> pts(many.empty() ? few : many.data(), nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) pts[i] = {sc(int64_t(nodes_[i]->X) - ox), sc(int64_t(nodes_[i]->Y) - oy)};

  if (IsSymbol()) {
    mark->DrawEx(dc, int64_t(nodes_[0]->X) - ox, int64_t(nodes_[0]->Y) - oy, scale, 0);
  } else {
    const TMapMarks* marks = Marks();
    const TMapMark* fill = marks ? marks->GetMark(FillMarkIndex) : nullptr;
    int32_t fw = 0, fh = 0;
    if (fill) fill->GetSize(fw, fh);
    if (fill && double(fh) * f > 4) {
      DrawMarkAlongPolyline(dc, pts, *fill, scale, 0);
      ClipToView(dc, width, height);
    } else {
      mapdraw::TSolidPen pen(dc, mapdraw::ClampPenWidth(std::trunc(width_ * f), dc), Rgb(Color));
      mapdraw::Polyline(dc, pts);
    }
  }

  {
    mapdraw::TSolidPen pen(dc, 1, Rgb(Color));
    auto circle = [&](const TPixelPoint& p, int r, gdi::COLORREF fillColour, bool ownPen) {
      mapdraw::TSolidBrush brush(dc, fillColour);
      if (ownPen) {
        mapdraw::TSolidPen marker(dc, 1, fillColour);
        mapdraw::Ellipse(dc, p.X - r, p.Y - r, p.X + r, p.Y + r);
      } else {
        mapdraw::Ellipse(dc, p.X - r, p.Y - r, p.X + r, p.Y + r);
      }
    };
    if (Selected) {
      // Node 0 of a symbol is where its mark stands, so handles start at node 1. Nodes with links
      // are green and those without are magenta.
      for (size_t i = IsSymbol() ? 1 : 0; i < nodes_.size(); ++i)
        circle(pts[i], 3, nodes_[i]->GetLinksCount() > 0 ? 0x00FF00 : 0xFF00FF, true);
    } else if (!IsSymbol()) {
      for (size_t i = 0; i < nodes_.size(); ++i) {
        const TMapCommNode& n = *nodes_[i];
        const bool active = (n.Flags() & nfActive) != 0;
        // A source node is shown as red even if it is also bound. The darker shade of either
        // colour means the node is not active.
        if (n.Flags() & nfSource)
          circle(pts[i], 5, active ? 0x0000FF : 0x00005F, false);
        else if ((n.Flags() & nfBound) && n.ObjectLink().Layer == -1)
          circle(pts[i], 5, active ? 0x00FF00 : 0x005F00, false);
      }
    }
  }

  const AnsiString caption = values_->GetValue(2);
  if (caption.empty()) return;
  int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (IsSymbol()) {
    const int64_t w = sc(Width), h = sc(Height);
    x1 = pts[0].X;
    y1 = pts[0].Y;
    // For a symbol the caption runs along a middle line of its box: left to right for node 0, top
    // to bottom for any other value.
    if (textAttrs_.Node == 0) {
      y1 += h / 2;
      x2 = x1 + w;
      y2 = y1;
    } else {
      x1 += w / 2;
      x2 = x1;
      y2 = y1 + h;
    }
  } else {
    const size_t k = textAttrs_.Node;
    // A caption node with no segment after it names nowhere to write.
    if (k + 1 >= pts.size()) return;
    TPixelPoint a = pts[k], b = pts[k + 1];
    // Orders the ends so that text reads from left to right. A vertical segment from (10,0) to
    // (10,50) is swapped too and reads upward.
    if (a.X >= b.X) std::swap(a, b);
    x1 = a.X;
    y1 = a.Y;
    x2 = b.X;
    y2 = b.Y;
  }
  const int64_t dx = x2 - x1, dy = y2 - y1;
  const int64_t L = Trunc64(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)));
  if (L <= 0) return;
  // The angle is in tenths of a degree and negated because y grows downward: dy 30 over a length
  // of 60 gives -300.
  const int32_t angle =
      -int32_t(std::trunc(std::asin(std::clamp(double(dy) / double(L), -1.0, 1.0)) * 1800 / std::numbers::pi));
  const int32_t size = textAttrs_.Size;
  const int64_t th = Trunc64(size * f);
  if (th < 5) return;
  const int64_t tw = TextExtent(dc, th, caption).cx;
  int64_t o = 0;
  // The low two bits place the text along the line: 0 centres it, 2 ends it at the far end, the
  // rest start at the near end. A length of 100 and a text of 40 centre at 30.
  switch (textAttrs_.Align & 3) {
    case 0:
      o = (L - tw) / 2;
      break;
    case 2:
      o = L - tw;
      break;
    default:
      break;
  }
  x1 += Mul(dx, o, L);
  y1 += Mul(dy, o, L);
  const int32_t half = IsSymbol() ? Height / 2 : width_ / 2;
  // Moves the start at right angles to the line by d map units. On a horizontal line a positive
  // sign moves it up: d 10 at f 0.5 takes 5 from y1.
  auto offset = [&](int64_t d, int sign) {
    const int64_t n = Mul(d, dy, L), m = Mul(d, dx, L);
    x1 = Trunc64(double(x1) + sign * double(n) * f);
    y1 = Trunc64(double(y1) - sign * double(m) * f);
  };
  // The next two bits place the text across the line: 0 raises it by half its size, 1 by its full
  // size plus half the line's thickness, 2 lowers it by that half, and 3 leaves it on the line.
  switch ((textAttrs_.Align >> 2) & 3) {
    case 0:
      offset(size / 2 + 2, 1);
      break;
    case 1:
      offset(int64_t(size) + half + 2, 1);
      break;
    case 2:
      offset(half, -1);
      break;
    default:
      break;
  }
  TBkMode mode(dc, gdi::TRANSPARENT);
  DrawCaptionText(dc, x1, y1, angle, textAttrs_.Color, 0, th, caption);
}
