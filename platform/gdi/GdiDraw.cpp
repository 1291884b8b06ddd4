// Lines, outlines and fills of the device context, with the window system's
// edge rules: line end points are not drawn, boxes leave out their right and
// bottom edge, a one-pixel outline lies inside the box.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Painter.h"
#include "platform/gdi/Scan.h"

namespace gdi {
namespace {
// Turns the context's pen, brush, transform and raster operation into pixels on its surface. A
// drawing call resolves its handle with Drawable and builds a TDraw, which reads the state once
// into a map, a pen and a brush ink. While the map is a whole-pixel translation, boxes and
// ellipses are cut into rows by BoxShape. Under other transforms they become device polygons that
// Fill scans and Stroke outlines, the same route that polygon calls take. Between calls the code
// here keeps only the context's position and dash step, and the thread's scratch buffers, which
// are trimmed after use.
constexpr double kPi = std::numbers::pi;

// Logical to device coordinates.
struct TMap {
  bool simple = true;  // identity or a whole-pixel translation
  // Whole-pixel offset, filled in only while simple is true. The row code adds it to integer
  // boxes, so it must not be read for a general map.
  int64_t tx = 0, ty = 0;
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  // Square root of the absolute determinant, the mean stretch of a length; a 2 by 8 scaling gives
  // 4. Pen widths are multiplied by it.
  double scale = 1;

  TPointF Apply(double x, double y) const {
    if (simple) return {x + static_cast<double>(tx), y + static_cast<double>(ty)};
    return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy};
  }
};

// The world transform counts only in GM_ADVANCED; other modes get the identity. A fractional
// offset such as 0.5 also leaves the simple case, because the integer row code could not represent
// it.
TMap MapOf(const TDcState& s) {
  TMap m;
  if (s.GraphicsMode != GM_ADVANCED) return m;
  const XFORM& x = s.Xform;
  m.m11 = x.eM11, m.m12 = x.eM12, m.m21 = x.eM21, m.m22 = x.eM22, m.dx = x.eDx, m.dy = x.eDy;
  bool linearIdentity = x.eM11 == 1 && x.eM12 == 0 && x.eM21 == 0 && x.eM22 == 1;
  if (linearIdentity && std::nearbyint(m.dx) == m.dx && std::nearbyint(m.dy) == m.dy) {
    m.tx = static_cast<int64_t>(m.dx);
    m.ty = static_cast<int64_t>(m.dy);
    return m;
  }
  m.simple = false;
  m.scale = std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
  return m;
}

// The pen as it applies in device pixels. The defaults describe a missing or PS_NULL pen, so PenOf
// can return them untouched.
struct TPenInfo {
  bool none = true;
  bool cosmetic = true;
  bool insideFrame = false;
  int style = PS_SOLID;
  double width = 1;
  uint32_t color = 0;
};

TPenInfo PenOf(const TDcState& s, const TMap& m) {
  TPenInfo p;
  if (!s.Pen || s.Pen->Style == PS_NULL) return p;
  p.none = false;
  p.color = s.PenColor();
  p.width = s.Pen->Width * m.scale;
  // The scaled width decides: width 3 at scale 0.4 is 1.2 and draws as a one-pixel line, width 1
  // at scale 2 is a wide pen. Width 0 stays one pixel at any scale.
  p.cosmetic = s.Pen->Width == 0 || p.width < 1.5;
  if (p.cosmetic) p.width = 1;
  p.style = s.Pen->Style;
  // Noted before the style is reduced to PS_SOLID below, since BoxShape still has to know that the
  // wide outline stays inside the box.
  p.insideFrame = p.style == PS_INSIDEFRAME;
  // Styles only apply to one-pixel pens; wider ones draw solid.
  if (!p.cosmetic || p.insideFrame) p.style = PS_SOLID;
  return p;
}

// No ink means nothing is to be filled, which is not a failure. The raster operation is a
// parameter because shapes use the context's while FillRect, FrameRect and FillRgn force a plain
// copy.
std::optional<TInk> BrushInk(const TDcState& s, const TBrushObject* b, int rop2) {
  if (!b || b->Style == BS_NULL) return std::nullopt;
  TInk ink;
  ink.color = s.BrushColor(*b);
  ink.back = s.BkColor;
  ink.opaque = s.BkMode == OPAQUE;
  ink.orgX = s.BrushOrg.x;
  ink.orgY = s.BrushOrg.y;
  ink.rop2 = rop2;
  if (b->Style == BS_HATCHED) {
    ink.kind = TInk::Kind::Hatch;
    ink.hatch = b->Hatch;
  } else if (b->Style == BS_PATTERN) {
    ink.kind = TInk::Kind::Pattern;
    // A raw pointer into the brush object, so whoever holds the ink must keep the brush alive
    // until drawing is done. FillRect and its relatives do so with their local shared_ptr.
    ink.pattern = b->Pattern.get();
  }
  return ink;
}

// Run lengths in pixels, drawn and skipped by turns, starting with a drawn one. An empty span
// stands for a solid line.
std::span<const int> Dashes(int style) {
  static constexpr int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6},
                       kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return kDash;
    case PS_DOT: return kDot;
    case PS_DASHDOT: return kDashDot;
    case PS_DASHDOTDOT: return kDashDotDot;
  }
  return {};
}

// Needs a non-empty pattern, as the period would otherwise be a zero divisor; CosmeticLine tests
// for that first. For PS_DASHDOT the period is 24, so position 40 becomes 16, passes the 9 and the
// 6, and falls at 1 into the drawn run of 3.
bool DashOn(std::span<const int> dashes, int64_t pos) {
  int period = 0;
  for (int d : dashes) period += d;
  int64_t m = pos % period;
  for (size_t i = 0; i < dashes.size(); ++i) {
    if (m < dashes[i]) return i % 2 == 0;
    m -= dashes[i];
  }
  return false;
}

// Clamps before rounding, since converting an out-of-range double to an integer is undefined. The
// limits are half the int64_t range so that the difference of two results still fits: 2^62 - 1
// minus -2^62 is 2^63 - 1.
int64_t ToPixel(double v) {
  if (!(v > -4.6e18)) return INT64_MIN / 2;  // NaN too
  if (v > 4.6e18) return INT64_MAX / 2;
  return RoundToPixel(v);
}

// What this thread's drawing calls keep from one to the next: most calls draw
// one small figure, where allocations would cost more than the figure. One
// thread-local for them all, reached once a call at most.
struct TDrawScratch {
  TPolygonF line;                      // a polyline's device points
  std::vector<TPolygonF> polygons;     // a polygon's
  std::vector<TPolygonF> outline;      // a wide pen's outline
  detail::TScanScratch scan;
};
[[gnu::noinline]] TDrawScratch& DrawScratch() {
  thread_local TDrawScratch scratch;
  return scratch;
}

// Kept only while small: a call with a huge figure gives its memory back.
void Trim(TPolygonF& p) {
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  if (p.capacity() > 64) TPolygonF().swap(p);
}
void Trim(detail::TScanScratch& scan) {
  constexpr size_t kKeep = 1 << 14;
  // The edge lists and next are released together, while first is judged by its own size below.
  if (scan.edges.size() > kKeep || scan.active.size() > kKeep) {
    std::vector<detail::TScanEdge>().swap(scan.edges);
    std::vector<detail::TScanEdge>().swap(scan.active);
    std::vector<int32_t>().swap(scan.next);
  }
  if (scan.first.size() > kKeep) std::vector<int32_t>().swap(scan.first);
}
void Trim(std::vector<TPolygonF>& polys) {
  // One oversized polygon is enough to drop the whole list, so what stays is at most 16 polygons
  // of up to 64 points capacity each.
  if (polys.size() > 16 ||
      !std::all_of(polys.begin(), polys.end(), [](const TPolygonF& q) { return q.capacity() <= 64; }))
    std::vector<TPolygonF>().swap(polys);
}

// One call's drawing: the context, its surface and what the pen and brush are.
class TDraw {
 public:
  // The surface is dereferenced here, so the context must come from Drawable. Members are
  // initialised in declaration order, and pen_ reads map_, so map_ has to stay declared before it.
  explicit TDraw(TDeviceContext& dc)
      : s_(dc.State),
        painter_(*dc.Surface(), s_.Clip ? &*s_.Clip : nullptr, dc.Limit()),
        map_(MapOf(s_)),
        pen_(PenOf(s_, map_)),
        brush_(BrushInk(s_, s_.Brush.get(), s_.Rop2)) {}

  const TMap& Map() const { return map_; }
  const TPenInfo& Pen() const { return pen_; }
  const std::optional<TInk>& Brush() const { return brush_; }
  TPainter& Painter() { return painter_; }
  const TDcState& State() const { return s_; }
  // Remembers the thread's buffers after the first request, so a call that needs none skips the
  // thread-local access. The reference ties a TDraw to the thread that draws with it.
  TDrawScratch& Scratch() {
    if (!scratch_) scratch_ = &DrawScratch();
    return *scratch_;
  }

  TInk PenInk(uint32_t color) const {
    TInk ink;
    ink.color = color;
    ink.rop2 = s_.Rop2;
    return ink;
  }

  // Walks one segment of a one-pixel pen within the visible rectangle. styleStep goes in as the
  // dash position of the first pixel and comes out as that of the next segment.
  void CosmeticLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t& styleStep) {
    TRect32 v = painter_.Visible();
    std::span<const int> dashes = Dashes(pen_.style);
    int64_t base = styleStep;
    // A solid pen with a plain copy needs neither dash test nor raster operation, so the colour is
    // converted once for the whole line.
    if (dashes.empty() && s_.Rop2 == R2_COPYPEN) {
      const uint32_t c = painter_.StoreColor(pen_.color);
      WalkLinePixels(x0, y0, x1, y1, {v.left, v.top, v.right, v.bottom},
                     [&](int64_t x, int64_t y, int64_t) { painter_.PutVisible(x, y, c); });
      styleStep = base + LineSteps(x0, y0, x1, y1);
      return;
    }
    WalkLine(x0, y0, x1, y1, {v.left, v.top, v.right, v.bottom}, [&](int64_t x, int64_t y, int64_t step) {
      if (dashes.empty() || DashOn(dashes, base + step))
        painter_.Plot(x, y, pen_.color, s_.Rop2);
      else if (s_.BkMode == OPAQUE)
        painter_.Plot(x, y, s_.BkColor, s_.Rop2);
    });
    // Advances by the length of the whole segment, not of its visible part, so clipping does not
    // shift the dashes of what follows.
    styleStep = base + LineSteps(x0, y0, x1, y1);
  }

  // A path of device points drawn with the pen.
  void Stroke(const std::vector<TPointF>& pts, bool closed, int64_t& styleStep) {
    if (pen_.none || pts.empty()) return;
    if (!pen_.cosmetic) {
      // The outline polygons of this thread's last stroke are reused while they are few.
      std::vector<TPolygonF>& outline = Scratch().outline;
      // A wide pen is turned into polygons and filled with the pen colour. The winding rule keeps
      // places where pieces of equal direction overlap from becoming holes. The dash step is left
      // alone, as wide pens have no dashes.
      StrokePath(pts, closed, pen_.width, outline);
      Fill(outline, TFillRule::Winding, PenInk(pen_.color));
      Trim(outline);
      return;
    }
    size_t n = pts.size();
    // The early return on an empty path keeps n - 1 from wrapping around. A closed path has one
    // segment more, which leads back to the first point. As each segment leaves out its end pixel
    // and the next starts there, joints are drawn once, which matters for XOR-like operations.
    size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
      const TPointF& a = pts[i];
      const TPointF& b = pts[i + 1 < n ? i + 1 : 0];
      CosmeticLine(ToPixel(a.x), ToPixel(a.y), ToPixel(b.x), ToPixel(b.y), styleStep);
    }
  }
  // Starts the dash pattern afresh for each figure; LineTo uses the other overload to carry it
  // across calls.
  void Stroke(const std::vector<TPointF>& pts, bool closed) {
    int64_t step = 0;
    Stroke(pts, closed, step);
  }

  // All polygons are scanned together, so the rule acts between them too: with EvenOdd, a polygon
  // inside another cuts a hole. Solid copies take a shorter path with the colour converted in
  // advance.
  void Fill(const std::vector<TPolygonF>& polys, TFillRule rule, const TInk& ink) {
    TRect32 v = painter_.Visible();
    if (ink.kind == TInk::Kind::Solid && ink.rop2 == R2_COPYPEN) {
      const uint32_t c = painter_.StoreColor(ink.color);
      ScanPolygonsJoined(Scratch().scan, polys, rule, v.top, v.bottom, v.left, v.right,
                         [&](int64_t y, int64_t a, int64_t b) { painter_.SpanStored(y, a, b, c); });
      Trim(Scratch().scan);
      return;
    }
    ScanPolygonsJoined(Scratch().scan, polys, rule, v.top, v.bottom, v.left, v.right,
                       [&](int64_t y, int64_t a, int64_t b) { painter_.Span(y, a, b, ink); });
    Trim(Scratch().scan);
  }

  std::vector<TPointF> ToDevice(const std::vector<TPointF>& logical) const {
    std::vector<TPointF> out;
    out.reserve(logical.size());
    for (const TPointF& p : logical) out.push_back(map_.Apply(p.x, p.y));
    return out;
  }

 private:
  const TDcState& s_;
  TPainter painter_;
  TMap map_;
  TPenInfo pen_;
  std::optional<TInk> brush_;
  TDrawScratch* scratch_ = nullptr;
};

// Gives null both for an unknown handle and for a context without a surface; LineTo is the caller
// that tells the two apart.
TDeviceContext* Drawable(HDC dc) {
  TDeviceContext* d = LookupDC(dc);
  return d && d->Surface() ? d : nullptr;
}

// ----- Box shapes drawn by rows -----

using TRowFn = std::function<bool(const TBox&, int64_t y, int64_t& x0, int64_t& x1)>;
using TSink = std::function<void(int64_t y, int64_t x0, int64_t x1)>;  // [x0, x1)

// Row functions report the first and last covered pixel, both inclusive, and return false for an
// empty row. Sinks take a half-open range, hence the + 1 wherever a row is passed on.
bool RectRow(const TBox& b, int64_t y, int64_t& x0, int64_t& x1) {
  if (b.r <= b.l || y < b.t || y >= b.b) return false;
  x0 = b.l;
  x1 = b.r - 1;
  return true;
}

// Emits the outline (what the pen covers) and the interior (what the brush
// fills, never under the outline) of a shape inscribed in a box.
void BoxShape(const TBox& box, const TRowFn& row, const TPenInfo& pen, const TRect32& rows, const TSink& outline,
              const TSink& interior) {
  // Sends the row a0..a1 without the hole h0..h1, all inclusive. Row 10..20 with hole 13..17 gives
  // [10, 13) and [18, 21). Without a hole the whole row is outline.
  auto emitMinus = [&](int64_t y, int64_t a0, int64_t a1, bool hole, int64_t h0, int64_t h1) {
    if (!hole || h0 > h1) {
      outline(y, a0, a1 + 1);
      return;
    }
    if (a0 < h0) outline(y, a0, std::min(h0, a1 + 1));
    if (h1 < a1) outline(y, std::max(h1 + 1, a0), a1 + 1);
  };
  if (pen.none || pen.cosmetic) {
    // Without a pen the box loses one more pixel at the right and bottom: a box of 0, 0, 10, 10
    // fills columns 0 to 8.
    TBox b = pen.none ? TBox{box.l, box.t, box.r - 1, box.b - 1} : box;
    for (int64_t y = std::max<int64_t>(b.t, rows.top); y < std::min<int64_t>(b.b, rows.bottom); ++y) {
      int64_t x0, x1;
      if (!row(b, y, x0, x1)) continue;
      if (pen.none) {
        interior(y, x0, x1 + 1);
        continue;
      }
      int64_t u0 = 0, u1 = -1, d0 = 0, d1 = -1, i0 = 0, i1 = -1;
      // A pixel is interior when its left, right, upper and lower neighbours all lie in the shape.
      // Row 4..15 between rows 6..13 and 3..16 has interior 6..13, leaving 4..5 and 14..15 to the
      // outline. A missing neighbour row makes the whole row outline, which gives the top and
      // bottom edges.
      bool inner = row(b, y - 1, u0, u1) && row(b, y + 1, d0, d1);
      if (inner) {
        i0 = std::max({x0 + 1, u0, d0});
        i1 = std::min({x1 - 1, u1, d1});
      }
      if (inner && i0 <= i1) interior(y, i0, i1 + 1);
      emitMinus(y, x0, x1, inner, i0, i1);
    }
    return;
  }
  int64_t w = static_cast<int64_t>(std::lround(pen.width));
  // The wide outline straddles the box edge, and the odd pixel goes inside: width 5 reaches 2 out
  // and 3 in. With insideFrame the full width goes inward.
  TBox outer = pen.insideFrame ? box : box.Inflated(w / 2);
  TBox inner = pen.insideFrame ? box.Deflated(w) : box.Deflated(w - w / 2);
  for (int64_t y = std::max<int64_t>(outer.t, rows.top); y < std::min<int64_t>(outer.b, rows.bottom); ++y) {
    int64_t x0, x1, i0 = 0, i1 = -1;
    if (!row(outer, y, x0, x1)) continue;
    // Where the pen has eaten up the inner box there is no hole, and the row is all outline.
    bool hole = row(inner, y, i0, i1);
    if (hole) interior(y, i0, i1 + 1);
    emitMinus(y, x0, x1, hole, i0, i1);
  }
}

// Angle of a device point about a centre, counter-clockwise on screen, in [0, 2pi).
double AngleAbout(double cx, double cy, double x, double y) {
  // Device y grows downwards, so it is negated to make angles grow counter-clockwise as seen.
  double a = std::atan2(-(y - cy), x - cx);
  return a < 0 ? a + 2 * kPi : a;
}

// An arc of directions, running counter-clockwise from its start; the default covers the full
// circle.
struct TSweep {
  double from = 0, extent = 2 * kPi;
  bool Contains(double a) const {
    // The difference is brought into [0, 2pi) so that a sweep may cross angle 0: from 350 degrees
    // over 40, the direction 10 gives -340, then 20, and is inside. The small tolerance keeps the
    // end direction in despite rounding.
    double d = a - from;
    while (d < 0) d += 2 * kPi;
    while (d >= 2 * kPi) d -= 2 * kPi;
    return d <= extent + 1e-12;
  }
};

TSweep SweepOf(double cx, double cy, double xs, double ys, double xe, double ye) {
  TSweep s;
  s.from = AngleAbout(cx, cy, xs, ys);
  double to = AngleAbout(cx, cy, xe, ye);
  double e = to - s.from;
  // From 300 to 30 degrees the difference -270 becomes 90. Equal directions give 0 and so become a
  // full turn, not an empty arc.
  if (e <= 0) e += 2 * kPi;
  s.extent = e;
  return s;
}

// The closed outline of a rectangle with elliptic corners (radii rx, ry) whose
// extreme points are x0..x1, y0..y1.
std::vector<TPointF> RoundedPath(double x0, double y0, double x1, double y1, double rx, double ry) {
  // Radii are capped at half the extent so opposite corners cannot overlap. At exactly half in
  // both directions the four corners meet and form an ellipse, which is how callers draw one.
  rx = std::clamp(rx, 0.0, (x1 - x0) / 2);
  ry = std::clamp(ry, 0.0, (y1 - y0) / 2);
  if (rx <= 0 || ry <= 0) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  std::vector<TPointF> p;
  auto corner = [&](double cx, double cy, double a) {
    TPolygonF arc = EllipseArc(cx, cy, rx, ry, a, a + kPi / 2);
    p.insert(p.end(), arc.begin(), arc.end());
  };
  // Each corner starts where the previous one ends in counter-clockwise order; the straight sides
  // arise from joining the arcs, so the order matters.
  corner(x1 - rx, y0 + ry, 0);
  corner(x0 + rx, y0 + ry, kPi / 2);
  corner(x0 + rx, y1 - ry, kPi);
  corner(x1 - rx, y1 - ry, 3 * kPi / 2);
  return p;
}

// Parameter of the ellipse point that lies on the ray at geometric angle theta.
double ParamOf(double theta, double rx, double ry) {
  return std::atan2(std::sin(theta) * std::max(rx, 1e-9), std::cos(theta) * std::max(ry, 1e-9));
}

enum class TShape { Rect, RoundRect, Ellipse, Arc, Pie };

struct TShapeArgs {
  TShape kind;
  TBox box;
  // Full width and height of the corner ellipse; the path code halves them.
  int64_t ew = 0, eh = 0;
  double xs = 0, ys = 0, xe = 0, ye = 0;  // radial points, logical
};

// Shapes under a rotating or scaling world transform become polygons.
void DrawShapeAsPolygons(TDraw& c, const TShapeArgs& a) {
  const TBox& b = a.box;
  double l = static_cast<double>(b.l), t = static_cast<double>(b.t), r = static_cast<double>(b.r),
         bb = static_cast<double>(b.b);
  // Pixel positions run from l to r - 1, so centre and radii are taken from that span: a box 10
  // wide has radius 4.5. This is also why half a pixel is subtracted from the corner radii below.
  double cx = (l + r - 1) / 2, cy = (t + bb - 1) / 2, rx = (r - l - 1) / 2, ry = (bb - t - 1) / 2;
  std::vector<TPointF> area, outline;
  bool closed = true;
  switch (a.kind) {
    // The brush fills up to the middle of the outline, so nothing shows beyond a one-pixel pen.
    case TShape::Rect: outline = RoundedPath(l, t, r - 1, bb - 1, 0, 0); break;
    case TShape::RoundRect: outline = RoundedPath(l, t, r - 1, bb - 1, a.ew / 2.0 - 0.5, a.eh / 2.0 - 0.5); break;
    case TShape::Ellipse: outline = RoundedPath(l, t, r - 1, bb - 1, rx, ry); break;
    case TShape::Arc:
    case TShape::Pie: {
      // Box and radial points are both still logical here, so the angles are measured before the
      // transform; ToDevice then carries the finished path over.
      TSweep sw = SweepOf(cx, cy, a.xs, a.ys, a.xe, a.ye);
      double p0 = ParamOf(sw.from, rx, ry), p1 = ParamOf(sw.from + sw.extent, rx, ry);
      while (p1 <= p0) p1 += 2 * kPi;
      outline = EllipseArc(cx, cy, rx, ry, p0, p1);
      if (a.kind == TShape::Arc) {
        closed = false;
        break;
      }
      // With the centre as first point of a closed path, the fill becomes a wedge and the stroke
      // draws both radii along with the arc.
      outline.insert(outline.begin(), {cx, cy});
      break;
    }
  }
  if (a.kind != TShape::Arc) area = outline;
  // The fill comes first so that the outline is drawn over its edge.
  if (c.Brush() && !area.empty()) c.Fill({c.ToDevice(area)}, TFillRule::EvenOdd, *c.Brush());
  c.Stroke(c.ToDevice(outline), closed);
}

void DrawShape(TDeviceContext& d, TShapeArgs a) {
  TDraw c(d);
  // Swapped corners are put in order before either route, since the row functions and radii expect
  // left before right and top before bottom.
  a.box = Normalized(a.box);
  if (!c.Map().simple) {
    DrawShapeAsPolygons(c, a);
    return;
  }
  const TMap& m = c.Map();
  a.box = {a.box.l + m.tx, a.box.t + m.ty, a.box.r + m.tx, a.box.b + m.ty};
  // The radial points must move with the box, or their angles about the translated centre would
  // change.
  a.xs += static_cast<double>(m.tx), a.xe += static_cast<double>(m.tx);
  a.ys += static_cast<double>(m.ty), a.ye += static_cast<double>(m.ty);
  const TBox& b = a.box;
  TRowFn row;
  switch (a.kind) {
    case TShape::Rect: row = RectRow; break;
    case TShape::RoundRect:
      row = [ew = a.ew, eh = a.eh](const TBox& bx, int64_t y, int64_t& x0, int64_t& x1) {
        return RoundRectRow(bx, ew, eh, y, x0, x1);
      };
      break;
    default: row = EllipseRow; break;
  }
  // Arcs and pies use the ellipse's rows and keep only pixels whose direction from the centre lies
  // in the sweep.
  bool sector = a.kind == TShape::Arc || a.kind == TShape::Pie;
  double cx = (static_cast<double>(b.l) + static_cast<double>(b.r) - 1) / 2;
  double cy = (static_cast<double>(b.t) + static_cast<double>(b.b) - 1) / 2;
  TSweep sweep = sector ? SweepOf(cx, cy, a.xs, a.ys, a.xe, a.ye) : TSweep{};
  TPainter& p = c.Painter();
  const TPenInfo& pen = c.Pen();
  bool styled = !pen.none && pen.style != PS_SOLID;
  TInk penInk = c.PenInk(pen.color);
  std::optional<TInk> brush = a.kind == TShape::Arc ? std::nullopt : c.Brush();

  TRect32 visible = p.Visible();
  auto perPixel = [&](int64_t y, int64_t x0, int64_t x1, const TInk& ink) {
    // Clipping before the loop saves computing an angle for pixels that cannot be seen.
    x0 = std::max<int64_t>(x0, visible.left);
    x1 = std::min<int64_t>(x1, visible.right);
    for (int64_t x = x0; x < x1; ++x)
      if (sweep.Contains(AngleAbout(cx, cy, static_cast<double>(x), static_cast<double>(y)))) p.Span(y, x, x + 1, ink);
  };
  TSink outline = [&](int64_t y, int64_t x0, int64_t x1) {
    // Dashes need a position along the path, which rows cannot give. BoxShape still runs for the
    // interior.
    if (styled) return;  // drawn along the path below
    if (sector)
      perPixel(y, x0, x1, penInk);
    else
      p.Span(y, x0, x1, penInk);
  };
  TSink interior = [&](int64_t y, int64_t x0, int64_t x1) {
    if (!brush) return;
    if (sector)
      perPixel(y, x0, x1, *brush);
    else
      p.Span(y, x0, x1, *brush);
  };
  if (a.kind == TShape::Arc && pen.none) return;
  BoxShape(b, row, pen, visible, outline, interior);

  double rx = (static_cast<double>(b.r) - static_cast<double>(b.l) - 1) / 2;
  double ry = (static_cast<double>(b.b) - static_cast<double>(b.t) - 1) / 2;
  if (styled) {
    std::vector<TPointF> path;
    switch (a.kind) {
      case TShape::Rect:
        path = RoundedPath(static_cast<double>(b.l), static_cast<double>(b.t), static_cast<double>(b.r - 1),
                           static_cast<double>(b.b - 1), 0, 0);
        break;
      case TShape::RoundRect:
        path = RoundedPath(static_cast<double>(b.l), static_cast<double>(b.t), static_cast<double>(b.r - 1),
                           static_cast<double>(b.b - 1), a.ew / 2.0 - 0.5, a.eh / 2.0 - 0.5);
        break;
      case TShape::Ellipse:
        path = RoundedPath(static_cast<double>(b.l), static_cast<double>(b.t), static_cast<double>(b.r - 1),
                           static_cast<double>(b.b - 1), rx, ry);
        break;
      default: {
        double p0 = ParamOf(sweep.from, rx, ry), p1 = ParamOf(sweep.from + sweep.extent, rx, ry);
        while (p1 <= p0) p1 += 2 * kPi;
        path = EllipseArc(cx, cy, rx, ry, p0, p1);
      }
    }
    // Whole shapes close their path; an arc stays open, and a pie's radii are stroked separately
    // below.
    c.Stroke(path, a.kind != TShape::Arc && a.kind != TShape::Pie);
  }
  if (a.kind != TShape::Pie || pen.none) return;
  // The two radii of a pie, from the centre to where each radial meets the ellipse.
  auto rim = [&](double theta) {
    double ex = std::cos(theta), ey = -std::sin(theta);
    // Distance from the centre to the ellipse along the unit direction. For radii 20 and 10 at 45
    // degrees it is about 12.65, an offset of 8.94 each way, the same point ParamOf leads to. The
    // lower bound of 0.5 avoids dividing by zero for a box one pixel wide.
    double k = 1 / std::sqrt(std::pow(ex / std::max(rx, 0.5), 2) + std::pow(ey / std::max(ry, 0.5), 2));
    return TPointF{cx + ex * k, cy + ey * k};
  };
  TPointF centre{cx, cy};
  // Joining both radii in one open path lets a one-pixel pen draw the centre pixel once, as the
  // start of the second segment.
  c.Stroke({rim(sweep.from), centre, rim(sweep.from + sweep.extent)}, false);
}

// Uses the box edges themselves, without the r - 1 of pen shapes: here they bound an area and are
// not the middle of an outline.
void FillBoxWith(TDraw& c, const RECT& r, const TInk& ink, bool frameOnly) {
  TBox b = Normalized({r.left, r.top, r.right, r.bottom});
  if (!c.Map().simple) {
    std::vector<TPointF> area = RoundedPath(static_cast<double>(b.l), static_cast<double>(b.t),
                                            static_cast<double>(b.r), static_cast<double>(b.b), 0, 0);
    if (!frameOnly) {
      c.Fill({c.ToDevice(area)}, TFillRule::EvenOdd, ink);
      return;
    }
    std::vector<TPointF> hole = RoundedPath(static_cast<double>(b.l + 1), static_cast<double>(b.t + 1),
                                            static_cast<double>(b.r - 1), static_cast<double>(b.b - 1), 0, 0);
    // The even-odd rule leaves just the ring between the two rectangles. Its thickness is one
    // logical unit, so it scales with the transform.
    c.Fill({c.ToDevice(area), c.ToDevice(hole)}, TFillRule::EvenOdd, ink);
    return;
  }
  b = {b.l + c.Map().tx, b.t + c.Map().ty, b.r + c.Map().tx, b.b + c.Map().ty};
  TRect32 v = c.Painter().Visible();
  const int64_t rows = std::min<int64_t>(b.b, v.bottom) - std::max<int64_t>(b.t, v.top);
  const int64_t columns = std::min<int64_t>(b.r, v.right) - std::max<int64_t>(b.l, v.left);
  // Both extents are tested on their own because two negative ones, from a box off the surface
  // both ways, would multiply to a large positive area.
  const bool stream = !frameOnly && c.Painter().SharedSurface() && rows > 0 && columns > 0 &&
                      rows * columns >= TPainter::kStreamPixels;
  // Switched off again after the loop, so a return added in between would leave the painter in
  // this mode.
  if (stream) c.Painter().StreamSolidSpans(true);
  for (int64_t y = std::max<int64_t>(b.t, v.top); y < std::min<int64_t>(b.b, v.bottom); ++y) {
    bool edgeRow = y == b.t || y == b.b - 1;
    if (!frameOnly || edgeRow) {
      c.Painter().Span(y, b.l, b.r, ink);
      continue;
    }
    c.Painter().Span(y, b.l, b.l + 1, ink);
    // A frame one pixel wide has the same left and right column, which is then painted once.
    if (b.r - 1 > b.l) c.Painter().Span(y, b.r - 1, b.r, ink);
  }
  if (stream) c.Painter().StreamSolidSpans(false);
}

}  // namespace

bool LineTo(HDC dc, int x, int y) {
  TDeviceContext* d = Drawable(dc);
  if (!d) {
    // A context without a surface still moves its position, although the call reports failure.
    if (TDeviceContext* any = LookupDC(dc)) any->State.Position = {x, y};
    return d != nullptr;
  }
  TDraw c(*d);
  POINT from = d->State.Position;
  std::vector<TPointF> path = c.ToDevice({{static_cast<double>(from.x), static_cast<double>(from.y)},
                                          {static_cast<double>(x), static_cast<double>(y)}});
  // Passing the context's own step lets dashes run on through consecutive LineTo calls. The start
  // was read beforehand, and the position moves only after the stroke.
  c.Stroke(path, false, d->StyleStep);
  d->State.Position = {x, y};
  return true;
}

bool Polyline(HDC dc, const POINT* points, int count) {
  TDeviceContext* d = Drawable(dc);
  if (!d || !points || count < 2) return false;
  TDraw c(*d);
  // As for polygons: the thread's device points are reused while they are few.
  TPolygonF& device = c.Scratch().line;
  device.clear();
  for (int i = 0; i < count; ++i)
    device.push_back(c.Map().Apply(static_cast<double>(points[i].x), static_cast<double>(points[i].y)));
  c.Stroke(device, false);
  Trim(device);
  return true;
}

bool PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons) {
  TDeviceContext* d = Drawable(dc);
  if (!d || !points || !counts || polygons < 1) return false;
  // The counts are checked before anything is drawn, so one bad entry leaves the surface
  // untouched.
  for (int i = 0; i < polygons; ++i)
    if (counts[i] < 2) return false;
  TDraw c(*d);
  // The device polygons of this thread's last call are reused.
  std::vector<TPolygonF>& device = c.Scratch().polygons;
  device.resize(static_cast<size_t>(polygons));
  const POINT* p = points;
  for (int i = 0; i < polygons; ++i) {
    TPolygonF& poly = device[static_cast<size_t>(i)];
    // resize keeps the polygons of the previous call with their points, so each must be emptied
    // before refilling.
    poly.clear();
    for (int k = 0; k < counts[i]; ++k)
      poly.push_back(c.Map().Apply(static_cast<double>(p[k].x), static_cast<double>(p[k].y)));
    // The points of all polygons lie one after another; the pointer moves on by each count.
    p += counts[i];
  }
  // One fill for all polygons, followed by the outlines on top, each with its dashes starting
  // anew.
  if (c.Brush()) c.Fill(device, d->State.FillMode == WINDING ? TFillRule::Winding : TFillRule::EvenOdd, *c.Brush());
  for (const auto& poly : device) c.Stroke(poly, true);
  // Only a few small polygons are kept for the next call.
  if (device.size() > 4) std::vector<TPolygonF>().swap(device);
  Trim(device);
  return true;
}

bool Polygon(HDC dc, const POINT* points, int count) {
  // A count below 2 or null points are turned down by PolyPolygon.
  int counts[] = {count};
  return PolyPolygon(dc, points, counts, 1);
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  TDeviceContext* d = Drawable(dc);
  if (!d) return false;
  DrawShape(*d, {TShape::Rect, {left, top, right, bottom}});
  return true;
}

bool RoundRect(HDC dc, int left, int top, int right, int bottom, int ew, int eh) {
  TDeviceContext* d = Drawable(dc);
  if (!d) return false;
  TShapeArgs a{TShape::RoundRect, {left, top, right, bottom}};
  a.ew = ew;
  a.eh = eh;
  DrawShape(*d, a);
  return true;
}

bool Ellipse(HDC dc, int left, int top, int right, int bottom) {
  TDeviceContext* d = Drawable(dc);
  if (!d) return false;
  DrawShape(*d, {TShape::Ellipse, {left, top, right, bottom}});
  return true;
}

namespace {
// The sweep runs counter-clockwise from the ray through (xs, ys) to the ray through (xe, ye). Only
// the directions count; the points need not lie on the ellipse.
bool Sector(HDC dc, TShape kind, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  TDeviceContext* d = Drawable(dc);
  if (!d) return false;
  TShapeArgs a{kind, {left, top, right, bottom}};
  a.xs = xs, a.ys = ys, a.xe = xe, a.ye = ye;
  DrawShape(*d, a);
  return true;
}
}  // namespace

bool Arc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  return Sector(dc, TShape::Arc, left, top, right, bottom, xs, ys, xe, ye);
}

bool Pie(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
  return Sector(dc, TShape::Pie, left, top, right, bottom, xs, ys, xe, ye);
}

int FillRect(HDC dc, const RECT& rect, HBRUSH brush) {
  TDeviceContext* d = Drawable(dc);
  std::shared_ptr<TBrushObject> b = LookupAs<TBrushObject>(brush, OBJ_BRUSH);
  if (!d || !b) return 0;
  TDraw c(*d);
  // A plain copy, whatever raster operation the context has. A BS_NULL brush yields no ink, so
  // nothing is painted and the call still returns 1.
  std::optional<TInk> ink = BrushInk(d->State, b.get(), R2_COPYPEN);
  if (ink) FillBoxWith(c, rect, *ink, false);
  return 1;
}

int FrameRect(HDC dc, const RECT& rect, HBRUSH brush) {
  TDeviceContext* d = Drawable(dc);
  std::shared_ptr<TBrushObject> b = LookupAs<TBrushObject>(brush, OBJ_BRUSH);
  if (!d || !b) return 0;
  TDraw c(*d);
  std::optional<TInk> ink = BrushInk(d->State, b.get(), R2_COPYPEN);
  // The frame is painted with the brush, one unit thick; the context's pen plays no part.
  if (ink) FillBoxWith(c, rect, *ink, true);
  return 1;
}

bool FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  TDeviceContext* d = Drawable(dc);
  std::shared_ptr<TBrushObject> b = LookupAs<TBrushObject>(brush, OBJ_BRUSH);
  std::shared_ptr<TRegionObject> r = LookupAs<TRegionObject>(region, OBJ_REGION);
  if (!d || !b || !r) return false;
  TDraw c(*d);
  std::optional<TInk> ink = BrushInk(d->State, b.get(), R2_COPYPEN);
  if (!ink) return true;
  TRect32 v = c.Painter().Visible();
  // Only visible rows are looked up, so a tall region costs no more than the surface area in view.
  for (int64_t y = v.top; y < v.bottom; ++y)
    if (const std::vector<TSpan>* row = r->Region.Row(y))
      for (const TSpan& s : *row) c.Painter().Span(y, s.x0, s.x1, *ink);
  return true;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  TDeviceContext* d = Drawable(dc);
  if (!d) return CLR_INVALID;
  TPointF p = MapOf(d->State).Apply(x, y);
  // floor picks the pixel that contains the point, where rounding could pick its neighbour.
  // ToPixel then handles NaN and huge values: NaN becomes a large negative number and fails the
  // range test.
  int64_t px = ToPixel(std::floor(p.x)), py = ToPixel(std::floor(p.y));
  const TRegion* clip = d->State.Clip ? &*d->State.Clip : nullptr;
  TPixmap* s = d->Surface();
  if (px < 0 || py < 0 || px >= s->Width() || py >= s->Height() || (clip && !clip->Contains(px, py)))
    return CLR_INVALID;
  // Pixels beyond a band belong to another thread's band.
  if (const TRect32* band = d->Limit(); band && (px < band->left || py < band->top || px >= band->right || py >= band->bottom))
    return CLR_INVALID;
  // The range test above makes the narrowing to int lossless.
  return static_cast<COLORREF>(s->Pixel(static_cast<int>(px), static_cast<int>(py)));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  TDeviceContext* d = Drawable(dc);
  if (!d) return CLR_INVALID;
  TDraw c(*d);
  TPointF p = c.Map().Apply(x, y);
  int64_t px = ToPixel(std::floor(p.x)), py = ToPixel(std::floor(p.y));
  // Must precede both the plot and the read below, which narrows the coordinates to int.
  if (!c.Painter().Inside(px, py)) return CLR_INVALID;
  c.Painter().Plot(px, py, color & 0x00FFFFFF, R2_COPYPEN);
  // Returns the pixel as read back from the surface, not the colour passed in.
  return static_cast<COLORREF>(d->Surface()->Pixel(static_cast<int>(px), static_cast<int>(py)));
}
}  // namespace gdi
