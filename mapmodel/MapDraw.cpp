// Drawing routines shared by pages, objects, marks and lines.
#include "mapmodel/MapDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "mapmodel/MapMarks.h"
#include "mapmodel/MapPages.h"
#include "platform/vcl/Graphics.h"

namespace {
// Saturates instead of casting straight away, because converting a double outside the int32 range
// is undefined behaviour. NaN becomes 0, and the fraction is dropped toward zero, so callers that
// want rounding do it first.
int32_t Sat32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The angle goes in twice, as escapement and as orientation, so the glyphs turn together with
// their baseline. The caller owns the font handle it gets back.
gdi::HFONT CaptionFont(int32_t height, int32_t angle) {
  return gdi::CreateFont(height, 0, angle, angle, gdi::FW_BOLD, false, false, false, gdi::RUSSIAN_CHARSET, 1, 0, 4,
                         0, "Times New Roman");
}

// A sign of zero takes the positive letter. The degree sign is the single byte B0, so the text is
// in an ANSI code page and not UTF-8.
AnsiString DmsText(const TDMS& d, char positive, char negative) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d\xB0%d'%d\" %c", d.Degrees, d.Minutes, d.Seconds,
                d.Sign >= 0 ? positive : negative);
  return buf;
}
}  // namespace

// ---- background image

TBMP::TBMP() : bitmap_(std::make_unique<vcl::TBitmap>()) {}
// Defined here, where vcl::TBitmap is a complete type, as the unique_ptr needs in order to delete
// it.
TBMP::~TBMP() = default;
void TBMP::SetWidth(int w) { bitmap_->SetWidth(w); }
void TBMP::SetHeight(int h) { bitmap_->SetHeight(h); }
void TBMP::LoadFromFile(const AnsiString& fileName) { bitmap_->LoadFromFile(fileName); }
// The handle belongs to the bitmap's canvas, so it must not outlive this object.
gdi::HDC TBMP::GetCanvasHandle() { return bitmap_->Canvas().Handle(); }

// ---- numbers and texts

int32_t RoundToInt(double v) {
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and values beyond int32
  // stop at its limits.
  if (!(v == v)) return 0;
  return Sat32(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// The smallest value stays as it is, as the two's complement negation leaves it.
int32_t IntAbs(int32_t v) { return v < 0 ? int32_t(0u - uint32_t(v)) : v; }

// The product is taken in 64 bits and the division by 100 truncates. With a Discret of 100, v =
// 12045 gives d = 12045, shown as "12 045". For -12045 the sign stays on the thousands and is
// taken off the remainder, giving "-12 045"; below one thousand the remainder keeps its own sign.
AnsiString DistanceText(const TMapPage& page, int64_t v) {
  const int64_t d = int64_t(page.Discret()) * v / 100;
  const int64_t k = d / 1000, m = d % 1000;
  char buf[48];
  if (k != 0)
    std::snprintf(buf, sizeof buf, "%lld %03lld", static_cast<long long>(k), static_cast<long long>(m < 0 ? -m : m));
  else
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(m));
  return buf;
}

AnsiString LatitudeText(const TMapPage& page, int32_t y) { return DmsText(page.GetLatitudeDMS(y), 'S', 'N'); }

AnsiString LongitudeText(const TMapPage& page, int32_t x, int32_t y) {
  return DmsText(page.GetLongitudeDMS(x, y), 'O', 'W');
}

void DrawCaptionText(gdi::HDC dc, int64_t x, int64_t y, int32_t angle, int32_t textColor, int32_t bkColor,
                     int64_t height, const AnsiString& text) {
  // Besides skipping unreadable sizes, this keeps the height within what the cast to int32_t below
  // can hold.
  if (height < 5 || height > kMaxTextHeight) return;
  // A caption whose corner lies this far away cannot reach the surface.
  const double reach = std::min(double(height) * (double(text.size()) + 2), double(1 << 28));
  // The guard is in logical coordinates, like x and y, so the test also holds under a world
  // transform.
  const mapdraw::TGuard g = mapdraw::GuardOf(dc, reach);
  if (!g.Contains(double(x), double(y))) return;
  const gdi::COLORREF oldBk = gdi::SetBkColor(dc, gdi::COLORREF(bkColor) & 0xFFFFFF);
  const gdi::COLORREF oldText = gdi::SetTextColor(dc, gdi::COLORREF(textColor) & 0xFFFFFF);
  {
    // The inner block ends the life of the font selection before the colours are put back.
    mapdraw::TSelected font(dc, CaptionFont(int32_t(height), angle));
    gdi::TextOut(dc, int32_t(x), int32_t(y), text);
  }
  gdi::SetTextColor(dc, oldText);
  gdi::SetBkColor(dc, oldBk);
}

// Measures the unrotated text, whatever angle it is drawn at later. Heights from 1 to 4 are
// measured here although DrawCaptionText draws nothing for them; a height outside the range
// returns the size as it was constructed.
gdi::SIZE TextExtent(gdi::HDC dc, int64_t height, const AnsiString& text) {
  gdi::SIZE size;
  if (height <= 0 || height > kMaxTextHeight) return size;
  mapdraw::TSelected font(dc, CaptionFont(int32_t(height), 0));
  gdi::GetTextExtentPoint32(dc, text, &size);
  return size;
}

// ---- a mark along a polyline

void DrawMarkAlongPolyline(gdi::HDC dc, std::span<const TPixelPoint> points, const TMapMark& mark, double scale,
                           int mode) {
  // Written as a negated comparison so that a NaN scale is turned away too; the scale is a divisor
  // further down.
  if (points.size() < 2 || !(scale > 0)) return;
  int32_t ew = 0, eh = 0;
  mark.GetExtent(ew, eh);
  int64_t w = ew, h = eh;
  // Mode 2 keeps the mark's own extent in pixels; other modes treat scale as a percentage, so an
  // extent of 40 at scale 150 gives w = 60.
  if (mode != 2) {
    w = RoundToInt(double(ew) * scale * 0.01);
    h = RoundToInt(double(eh) * scale * 0.01);
  }
  // A mark that rounds to no width would never move on.
  w = std::max<int64_t>(w, 1);
  // Truncated, not rounded: scale 150 gives a = 1 and b = 3. The band reaches past each segment
  // end by a, and with h = 20 its half height is (20 + 3) / 2 = 11.
  const int64_t a = int64_t(scale * 0.01), b = int64_t(2 * scale * 0.01);
  const int64_t halfBand = (h + b) / 2;
  const double halfH = double(h / 2);

  gdi::TPixmap* surface = gdi::SurfaceOf(dc);
  if (!surface) return;
  const double sw = surface->Width(), sh = surface->Height();
  // How far a mark's figures reach along the segment from its position.
  const double fs = mode == 2 ? 1.0 : scale * 0.01;
  // Figures may stick out of the mark's extent, so the reach starts as 0..w and widens to take in
  // every figure's X values. The widest pen and two spare pixels are then added on both sides.
  double reachLo = 0, reachHi = double(w), pen = 0;
  for (int k = 0; k < mark.GetFiguresCount(); ++k) {
    const TMapFigure& fig = *mark.GetFigure(k);
    for (int32_t x : {fig.X1, fig.X2, fig.X3, fig.X4}) {
      reachLo = std::min(reachLo, double(x) * fs);
      reachHi = std::max(reachHi, double(x) * fs);
    }
    pen = std::max(pen, double(fig.PenWidth) * fs);
  }
  reachLo -= pen + 2;
  reachHi += pen + 2;
  // World transforms can be read and set only in advanced mode, so this comes before the base
  // transform is fetched.
  const int oldMode = gdi::SetGraphicsMode(dc, gdi::GM_ADVANCED);
  gdi::XFORM base;
  gdi::GetWorldTransform(dc, &base);
  const double det = double(base.eM11) * base.eM22 - double(base.eM12) * base.eM21;

  // Where the next segment's first mark starts. After a measured segment it lies between -w and
  // -1, so a mark cut off at a corner continues on the next segment.
  int64_t carry = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const double x1 = double(points[i].X), y1 = double(points[i].Y);
    const double dx = double(points[i + 1].X) - x1, dy = double(points[i + 1].Y) - y1;
    const double L = std::sqrt(dx * dx + dy * dy);
    // Repeated points have no direction to divide by. Such a segment is left out with carry
    // untouched, so the pattern runs on as if it were not there.
    if (!(L > 0) || !std::isfinite(L)) continue;
    const double c = dx / L, s = dy / L;
    const int64_t end = L < 2147483647.0 ? RoundToInt(L) : int64_t(std::llround(L));
    const int64_t first = carry;  // positions count from x1 along the segment
    // The surface's corners (in the base transform's logical space) in the
    // segment's frame: along it (lo..hi) and across it (vlo..vhi).
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, vlo = lo, vhi = -lo;
    const double corners[4][2] = {{0, 0}, {sw, 0}, {sw, sh}, {0, sh}};
    for (const auto& p : corners) {
      double lx = p[0], ly = p[1];
      // Device corners go back through the inverse of the base transform. A zero determinant has
      // no inverse, and the corners are then used as they are.
      if (det != 0) {
        const double px = p[0] - base.eDx, py = p[1] - base.eDy;
        lx = (px * base.eM22 - py * base.eM21) / det;
        ly = (py * base.eM11 - px * base.eM12) / det;
      }
      // The dot product with the unit direction (c, s) gives the distance along the segment, the
      // cross product the distance across it.
      const double t = (lx - x1) * c + (ly - y1) * s, v = (ly - y1) * c - (lx - x1) * s;
      lo = std::min(lo, t);
      hi = std::max(hi, t);
      vlo = std::min(vlo, v);
      vhi = std::max(vhi, v);
    }
    // The last position the whole run reaches decides the next segment's carry.
    const int64_t steps = first < end ? (end - first + w - 1) / w : 0;
    const int64_t last = first + steps * w;
    carry = std::abs(end - last) - w;
    // Only the marks that can reach the surface are drawn.
    const double tmin = lo - reachHi, tmax = std::min(double(end) - 1, hi - reachLo);
    const double v0 = std::max(-double(halfBand), vlo - 2), v1 = std::min(double(halfBand), vhi + 2);
    // Comes after carry is worked out, so segments out of view still pass the right phase on.
    if (steps == 0 || tmax < tmin || v1 <= v0) continue;
    int64_t from = first;
    // Skips whole steps of w to keep the pattern in phase. Truncation stops at or before tmin:
    // with first = 0, w = 30 and tmin = 100, drawing starts at 90.
    if (double(from) < tmin) from = first + int64_t((tmin - double(first)) / double(w)) * w;
    if (double(from) > tmax) continue;
    // The frame is anchored at the first mark drawn, so that far positions
    // keep single-precision transforms exact near the view.
    const double ax = x1 + c * double(from), ay = y1 + s * double(from);
    gdi::XFORM m;
    m.eM11 = float(c);
    m.eM12 = float(s);
    m.eM21 = float(-s);
    m.eM22 = float(c);
    m.eDx = float(ax);
    m.eDy = float(ay);
    // Each segment starts again from the base, otherwise the rotations would pile up. The left
    // multiply applies the segment's frame first and the caller's transform after it.
    gdi::SetWorldTransform(dc, base);
    gdi::ModifyWorldTransform(dc, &m, gdi::MWT_LEFTMULTIPLY);
    gdi::XFORM full;
    gdi::GetWorldTransform(dc, &full);
    // The segment's band, trimmed to the part near the surface, in device pixels.
    const double u0 = std::max(-double(a), lo - 2) - double(from);
    const double u1 = std::min(double(end + a), hi + 2) - double(from);
    const double band[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    gdi::POINT region[4];
    for (int k = 0; k < 4; ++k) {
      // Clip regions are in device pixels and ignore the world transform, so the corners are
      // transformed by hand. A polygon is needed because the band may be rotated.
      const double px = band[k][0], py = band[k][1];
      region[k].x = Sat32(std::round(px * full.eM11 + py * full.eM21 + full.eDx));
      region[k].y = Sat32(std::round(px * full.eM12 + py * full.eM22 + full.eDy));
    }
    gdi::HRGN clip = gdi::CreatePolygonRgn(region, 4, gdi::ALTERNATE);
    gdi::SelectClipRgn(dc, clip);
    // Marks at least a pixel apart cross the surface at most (width + height)
    // times; a hostile mark (figures far outside its extent) could ask for
    // endless overlapping copies that each cover the whole surface.
    const int64_t most = int64_t(sw + sh) + 64;
    int64_t drawn = 0;
    for (int64_t pos = from; double(pos) <= tmax && drawn < most; pos += w, ++drawn) {
      const double u = double(pos - from);
      if (mode == 2)
        mark.DrawEx(dc, RoundToInt(u), RoundToInt(-halfH), 100, 0);
      else
        mark.DrawEx(dc, RoundToInt(u * 100 / scale), RoundToInt(-halfH * 100 / scale), float(scale), mode);
    }
    gdi::SelectClipRgn(dc, nullptr);
    gdi::DeleteObject(clip);
  }
  gdi::SetWorldTransform(dc, base);
  // GDI refuses to leave advanced mode while the world transform is not the identity, so that is
  // set first.
  if (oldMode != gdi::GM_ADVANCED) {
    gdi::ModifyWorldTransform(dc, nullptr, gdi::MWT_IDENTITY);
    gdi::SetGraphicsMode(dc, oldMode);
  }
}

// ---- clipped primitives

namespace mapdraw {
namespace {
// Clipping is done in doubles; rounding to device integers waits until the coordinates are near
// the view.
struct TPt {
  double x, y;
};

// Rounds first and saturates after, so coordinates too large for int32 do not wrap around.
int32_t I(double v) { return Sat32(std::round(v)); }

// Liang-Barsky; false when nothing of the segment is inside.
bool ClipSegment(const TGuard& g, TPt& p, TPt& q) {
  double t0 = 0, t1 = 1;
  const double dx = q.x - p.x, dy = q.y - p.y;
  // One entry per edge in the order left, right, top, bottom. A negative pp means the segment
  // enters across that edge, a positive one that it leaves; qq is the start point's distance
  // inside the edge.
  const double pp[4] = {-dx, dx, -dy, dy};
  const double qq[4] = {p.x - g.Left, g.Right - p.x, p.y - g.Top, g.Bottom - p.y};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: either wholly outside it, or not limited by it.
    if (pp[i] == 0) {
      if (qq[i] < 0) return false;
      continue;
    }
    // The fraction of the segment at which it meets the edge. From x = -10 to 30 with Left = 0, pp
    // is -40 and qq is -10, so r = 0.25 and the new start lies at x = 0.
    const double r = qq[i] / pp[i];
    if (pp[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  // Both ends are computed before p is overwritten, since each depends on the original start.
  const TPt a{p.x + t0 * dx, p.y + t0 * dy}, b{p.x + t1 * dx, p.y + t1 * dy};
  p = a;
  q = b;
  return true;
}

// One Sutherland-Hodgman pass against a single edge. Points inside are kept and a crossing is
// added wherever two neighbours lie on different sides; a polygon wholly outside comes back empty.
template <class Inside, class Cross>
std::vector<TPt> ClipEdge(const std::vector<TPt>& in, Inside inside, Cross cross) {
  std::vector<TPt> out;
  if (in.empty()) return out;
  out.reserve(in.size() + 4);
  // Starting from the last point makes the closing side part of the walk.
  TPt prev = in.back();
  bool prevIn = inside(prev);
  for (const TPt& cur : in) {
    const bool curIn = inside(cur);
    // The crossing goes in before the current point, which keeps the outline in order.
    if (curIn != prevIn) out.push_back(cross(prev, cur));
    if (curIn) out.push_back(cur);
    prev = cur;
    prevIn = curIn;
  }
  return out;
}

// Runs the four edges one after another, each on the output of the one before. The divisions in
// atX and atY cannot meet a zero, because the crossing is asked for only when a and b lie on
// different sides of the edge.
std::vector<TPt> ClipPolygon(const TGuard& g, std::vector<TPt> poly) {
  auto atX = [](const TPt& a, const TPt& b, double x) {
    return TPt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
  };
  auto atY = [](const TPt& a, const TPt& b, double y) {
    return TPt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
  };
  poly = ClipEdge(poly, [&](const TPt& p) { return p.x >= g.Left; },
                  [&](const TPt& a, const TPt& b) { return atX(a, b, g.Left); });
  poly = ClipEdge(poly, [&](const TPt& p) { return p.x <= g.Right; },
                  [&](const TPt& a, const TPt& b) { return atX(a, b, g.Right); });
  poly = ClipEdge(poly, [&](const TPt& p) { return p.y >= g.Top; },
                  [&](const TPt& a, const TPt& b) { return atY(a, b, g.Top); });
  poly = ClipEdge(poly, [&](const TPt& p) { return p.y <= g.Bottom; },
                  [&](const TPt& a, const TPt& b) { return atY(a, b, g.Bottom); });
  return poly;
}

// Two opposite corners are enough, in either order, because both the box and the guard are
// axis-aligned.
bool Fits(const TGuard& g, double l, double t, double r, double b) {
  return g.Contains(l, t) && g.Contains(r, b);
}

void DrawPolygon(gdi::HDC dc, const TGuard& g, std::vector<TPt> poly) {
  poly = ClipPolygon(g, std::move(poly));
  if (poly.size() < 2) return;
  std::vector<gdi::POINT> pts;
  pts.reserve(poly.size());
  for (const TPt& p : poly) pts.push_back({I(p.x), I(p.y)});
  gdi::Polygon(dc, pts.data(), int(pts.size()));
}

void DrawPolyline(gdi::HDC dc, const TGuard& g, std::span<const TPt> line) {
  // Kept for the thread's next line: most are a few points, drawn by the thousand.
  thread_local std::vector<gdi::POINT> run;
  run.clear();
  // A run of fewer than two points is dropped, as it holds no line.
  auto flush = [&] {
    if (run.size() >= 2) gdi::Polyline(dc, run.data(), int(run.size()));
    run.clear();
  };
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    TPt p = line[i], q = line[i + 1];
    if (!ClipSegment(g, p, q)) {
      flush();
      continue;
    }
    const gdi::POINT a{I(p.x), I(p.y)}, b{I(q.x), I(q.y)};
    // Joined segments share one Polyline call. A new run starts where clipping moved the segment's
    // start away from the last point; the comparison uses rounded values, as those are what gets
    // drawn.
    if (run.empty() || run.back().x != a.x || run.back().y != a.y) {
      flush();
      run.push_back(a);
    }
    run.push_back(b);
  }
  flush();
  if (run.capacity() > 4096) std::vector<gdi::POINT>().swap(run);  // a long line's buffer is not kept
}

// The ellipse in the box as a polygon: only for boxes too large for the raster.
std::vector<TPt> EllipsePoints(double l, double t, double r, double b, double from, double sweep, int n) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
  std::vector<TPt> pts;
  pts.reserve(size_t(n) + 1);
  // Gives n + 1 points, so both ends of the sweep are included.
  for (int i = 0; i <= n; ++i) {
    const double a = from + sweep * i / n;
    // The sine is subtracted because y grows downward, so rising angles run counterclockwise on
    // the screen.
    pts.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return pts;
}
}  // namespace

// Widens the surface by margin in device pixels and returns the box around it in logical
// coordinates. At a plain scale of 2, a surface 100 wide with margin 10 spans -10..110 and gives
// -5..55. Under rotation the box is larger than the surface, so it may let extra through but cuts
// nothing visible.
TGuard GuardOf(gdi::HDC dc, double margin) {
  gdi::TPixmap* surface = gdi::SurfaceOf(dc);
  const double w = surface ? surface->Width() : 0, h = surface ? surface->Height() : 0;
  const double dl = -margin, dt = -margin, dr = w + margin, db = h + margin;
  gdi::XFORM m;
  if (gdi::GetGraphicsMode(dc) == gdi::GM_ADVANCED) gdi::GetWorldTransform(dc, &m);
  const double det = double(m.eM11) * m.eM22 - double(m.eM12) * m.eM21;
  // A transform that cannot be inverted falls back to the device box itself.
  if (det == 0 || !std::isfinite(det)) return {dl, dt, dr, db};
  TGuard g{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  const double corners[4][2] = {{dl, dt}, {dr, dt}, {dr, db}, {dl, db}};
  for (const auto& p : corners) {
    const double px = p[0] - m.eDx, py = p[1] - m.eDy;
    const double lx = (px * m.eM22 - py * m.eM21) / det, ly = (py * m.eM11 - px * m.eM12) / det;
    g.Left = std::min(g.Left, lx);
    g.Right = std::max(g.Right, lx);
    g.Top = std::min(g.Top, ly);
    g.Bottom = std::max(g.Bottom, ly);
  }
  return g;
}

// Wider pens cover any view they come near; the margin of the cut keeps every
// pen up to that width whole.
constexpr double kPenLimit = double(1 << 22);

// Selects the pen for the object's lifetime. Thin pens reuse the stock DC pen and change only its
// colour, which avoids creating a GDI object; made_ records which way was taken for the
// destructor.
TSolidPen::TSolidPen(gdi::HDC dc, int32_t width, gdi::COLORREF colour) : dc_(dc) {
  // A one-pixel pen is cosmetic too unless a transform scales it.
  if (width <= 0 || (width == 1 && gdi::GetGraphicsMode(dc) != gdi::GM_ADVANCED)) {
    oldColour_ = gdi::SetDCPenColor(dc, colour);
    old_ = gdi::SelectObject(dc, gdi::GetStockObject(gdi::DC_PEN));
    return;
  }
  made_ = gdi::CreatePen(gdi::PS_SOLID, width, colour);
  old_ = gdi::SelectObject(dc, made_);
}

TSolidPen::~TSolidPen() {
  // The old pen goes back first, since a pen must not be deleted while it is selected.
  gdi::SelectObject(dc_, old_);
  if (made_)
    gdi::DeleteObject(made_);
  else
    gdi::SetDCPenColor(dc_, oldColour_);
}

// The stock brush is recoloured, so nothing has to be deleted. The former colour and brush are
// both kept, which lets these objects nest as long as they end in reverse order.
TSolidBrush::TSolidBrush(gdi::HDC dc, gdi::COLORREF colour)
    : dc_(dc), old_(nullptr), oldColour_(gdi::SetDCBrushColor(dc, colour)) {
  old_ = gdi::SelectObject(dc, gdi::GetStockObject(gdi::DC_BRUSH));
}

TSolidBrush::~TSolidBrush() {
  gdi::SelectObject(dc_, old_);
  gdi::SetDCBrushColor(dc_, oldColour_);
}

// NaN, zero and negative widths give 0, and so does a fraction below one; TSolidPen draws those
// with the stock pen.
int32_t ClampPenWidth(double w, gdi::HDC /*dc*/) {
  if (!(w > 0)) return 0;
  return int32_t(std::min(w, kPenLimit));
}

namespace {
// Half the widest pen is how far a stroke reaches from its centre line; the rest keeps cut ends
// well off the surface. For 800 by 600 that is 2097152 + 2800 + 64 = 2100016.
double MarginOf(gdi::HDC dc) {
  gdi::TPixmap* surface = gdi::SurfaceOf(dc);
  const double size = surface ? double(surface->Width()) + surface->Height() : 0;
  return kPenLimit / 2 + 2 * size + 64;
}
}  // namespace

// Moves the device context's current position, as LineTo leaves it at the clipped end.
void Line(gdi::HDC dc, double x1, double y1, double x2, double y2) {
  const TGuard g = GuardOf(dc, MarginOf(dc));
  TPt p{x1, y1}, q{x2, y2};
  if (!ClipSegment(g, p, q)) return;
  gdi::MoveToEx(dc, I(p.x), I(p.y), nullptr);
  gdi::LineTo(dc, I(q.x), I(q.y));
}

void Polyline(gdi::HDC dc, std::span<const TPixelPoint> points) {
  // Up to eight points stay on the stack; the vector is then empty and allocates nothing.
  TPt few[8];
  std::vector<TPt> many(points.size() > std::size(few) ? points.size() : 0);
  TPt* line = many.empty() ? few : many.data();
  for (size_t i = 0; i < points.size(); ++i) line[i] = {double(points[i].X), double(points[i].Y)};
  DrawPolyline(dc, GuardOf(dc, MarginOf(dc)), std::span<const TPt>(line, points.size()));
}

void Polygon(gdi::HDC dc, std::span<const TPixelPoint> points) {
  if (points.size() < 2) return;
  const TGuard g = GuardOf(dc, MarginOf(dc));
  // With every point inside the guard there is nothing to cut, and the coordinates are small
  // enough to round directly.
  bool inside = true;
  for (const TPixelPoint& p : points) inside = inside && g.Contains(double(p.X), double(p.Y));
  if (inside) {
    // The common small figure goes to the raster without a copy on the heap.
    gdi::POINT few[8];
    std::vector<gdi::POINT> many(points.size() > std::size(few) ? points.size() : 0);
    gdi::POINT* pts = many.empty() ? few : many.data();
    for (size_t i = 0; i < points.size(); ++i) pts[i] = {I(double(points[i].X)), I(double(points[i].Y))};
    gdi::Polygon(dc, pts, int(points.size()));
    return;
  }
  std::vector<TPt> poly;
  poly.reserve(points.size());
  for (const TPixelPoint& p : points) poly.push_back({double(p.X), double(p.Y)});
  DrawPolygon(dc, g, std::move(poly));
}

void Rectangle(gdi::HDC dc, int64_t l, int64_t t, int64_t r, int64_t b) {
  const TGuard g = GuardOf(dc, MarginOf(dc));
  // Clamping is enough for a rectangle: a side moved onto the guard's border was out of view and
  // still is, and the visible sides stay put.
  auto cx = [&](int64_t v) { return I(std::clamp(double(v), g.Left, g.Right)); };
  auto cy = [&](int64_t v) { return I(std::clamp(double(v), g.Top, g.Bottom)); };
  if (std::max(l, r) < g.Left || std::min(l, r) > g.Right || std::max(t, b) < g.Top || std::min(t, b) > g.Bottom)
    return;
  gdi::Rectangle(dc, cx(l), cy(t), cx(r), cy(b));
}

void Ellipse(gdi::HDC dc, int64_t l, int64_t t, int64_t r, int64_t b) {
  const TGuard g = GuardOf(dc, MarginOf(dc));
  if (std::max(l, r) < g.Left || std::min(l, r) > g.Right || std::max(t, b) < g.Top || std::min(t, b) > g.Bottom)
    return;
  // Clamping the box would change the curve, so an ellipse that does not fit becomes a polygon of
  // 2048 sides, which can be cut without bending it.
  if (Fits(g, double(l), double(t), double(r), double(b))) {
    gdi::Ellipse(dc, int32_t(l), int32_t(t), int32_t(r), int32_t(b));
    return;
  }
  std::vector<TPt> poly = EllipsePoints(double(l), double(t), double(r), double(b), 0, 2 * std::numbers::pi, 2048);
  // A full turn ends on its first point again, and the polygon closes by itself.
  poly.pop_back();
  DrawPolygon(dc, g, std::move(poly));
}

void Arc(gdi::HDC dc, int64_t l, int64_t t, int64_t r, int64_t b, int64_t x3, int64_t y3, int64_t x4, int64_t y4) {
  const TGuard g = GuardOf(dc, MarginOf(dc));
  if (std::max(l, r) < g.Left || std::min(l, r) > g.Right || std::max(t, b) < g.Top || std::min(t, b) > g.Bottom)
    return;
  // The two end points must fit as well, since they are also narrowed to int32_t in the direct
  // call.
  if (Fits(g, double(l), double(t), double(r), double(b)) && g.Contains(double(x3), double(y3)) &&
      g.Contains(double(x4), double(y4))) {
    gdi::Arc(dc, int32_t(l), int32_t(t), int32_t(r), int32_t(b), int32_t(x3), int32_t(y3), int32_t(x4),
             int32_t(y4));
    return;
  }
  const double cx = (double(l) + double(r)) / 2, cy = (double(t) + double(b)) / 2;
  // The y difference is negated to match the angle direction of EllipsePoints.
  const double a0 = std::atan2(-(double(y3) - cy), double(x3) - cx);
  double a1 = std::atan2(-(double(y4) - cy), double(x4) - cx);
  // Keeps the sweep counterclockwise and above zero. From a quarter turn to angle 0, the end
  // becomes a full turn and the sweep three quarters; equal angles give the whole ellipse.
  if (a1 <= a0) a1 += 2 * std::numbers::pi;
  DrawPolyline(dc, g, EllipsePoints(double(l), double(t), double(r), double(b), a0, a1 - a0, 2048));
}
}  // namespace mapdraw
