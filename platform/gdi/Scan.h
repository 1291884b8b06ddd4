#pragma once
// Scan conversion of the shapes the device context draws. Everything is in
// device pixels; a pixel (x, y) is the point (x, y). All loops are bounded by
// the rows and columns the caller asks for, never by the shape's size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace gdi {
struct TPointF {
  double x = 0;
  double y = 0;
};
using TPolygonF = std::vector<TPointF>;

enum class TFillRule { EvenOdd, Winding };

// Half-open spans [x0, x1) of the interior of the polygons on rows [rowFrom, rowTo),
// columns limited to [colFrom, colTo). A row's spans come in increasing x.
using TSpanSink = std::function<void(int64_t y, int64_t x0, int64_t x1)>;
void ScanPolygons(const std::vector<TPolygonF>& polygons, TFillRule rule, int64_t rowFrom, int64_t rowTo,
                  int64_t colFrom, int64_t colTo, const TSpanSink& emit);

namespace detail {
// An edge while rows are scanned: the rows it crosses, its line, and where it
// crosses the current row.
struct TScanEdge {
  double yTop = 0, yBottom = 0;  // rows yTop <= y < yBottom
  double x0 = 0, slope = 0;      // x at yTop and dx/dy
  double x = 0;
  int dir = 0;
};
struct TScanScratch {
  std::vector<TScanEdge> edges, active;
  size_t count = 0;  // of edges in use
  std::vector<int32_t> first, next;  // the edges that start on each row, as lists
};
// This thread's buffers: taken once a call (a thread-local of a shared
// library costs a call to reach).
TScanScratch& ScanScratch();
enum class TEdges { None, Finite, Other };
// The edges of the polygons that cross rows [rowFrom, rowTo) and the rows
// they span; Other where some slope is not a finite number or the edges are
// too many to count in 32 bits.
TEdges CollectEdges(const std::vector<TPolygonF>& polygons, int64_t rowFrom, int64_t rowTo, TScanScratch& s,
                    double& minY, double& maxY);
inline int64_t ClampToRange(double v, int64_t lo, int64_t hi) {
  if (!(v > static_cast<double>(lo))) return lo;  // NaN goes low
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}
inline int64_t CeilTo(double v, int64_t lo, int64_t hi) { return ClampToRange(std::ceil(v), lo, hi); }
}  // namespace detail

// The pixels ScanPolygons fills, with the sink inlined and a row's spans that
// touch joined into one: what painting calls per figure. Edges are listed by
// the row they start on rather than sorted, and rows keep their edges in the
// order of the row before, so sorting a row's crossings is mostly a pass over
// them. The rows asked for are held in memory, one int each: callers ask for
// the rows of a surface. With a slope that is not a finite number the
// crossings may not be ordered at all: ScanPolygons itself does those.
// s: the buffers to scan with, this thread's own.
template <class Emit>
void ScanPolygonsJoined(detail::TScanScratch& s, const std::vector<TPolygonF>& polygons, TFillRule rule,
                        int64_t rowFrom, int64_t rowTo, int64_t colFrom, int64_t colTo, Emit&& emit) {
  double minY = 0, maxY = 0;
  const detail::TEdges kind = detail::CollectEdges(polygons, rowFrom, rowTo, s, minY, maxY);
  if (kind == detail::TEdges::None || colFrom >= colTo) return;
  if (kind == detail::TEdges::Other) {
    ScanPolygons(polygons, rule, rowFrom, rowTo, colFrom, colTo,
                 [&](int64_t y, int64_t a, int64_t b) { emit(y, a, b); });
    return;
  }
  using detail::CeilTo;
  using detail::ClampToRange;
  const int64_t y0 = std::max(rowFrom, ClampToRange(std::ceil(minY), rowFrom, rowTo));
  const int64_t y1 = std::min(rowTo, ClampToRange(std::ceil(maxY), rowFrom, rowTo));
  if (y0 >= y1) return;
  const bool evenOdd = rule == TFillRule::EvenOdd;
  // An edge joins the rows at the first one its top is at or above.
  const detail::TScanEdge* const edges = s.edges.data();
  const size_t count = s.count;
  s.first.assign(static_cast<size_t>(y1 - y0), -1);
  s.next.resize(count);
  int32_t* const first = s.first.data();
  int32_t* const next = s.next.data();
  for (size_t k = 0; k < count; ++k) {
    const int64_t r = ClampToRange(std::ceil(edges[k].yTop), y0, y1);
    if (r >= y1) continue;
    next[k] = first[r - y0];
    first[r - y0] = static_cast<int32_t>(k);
  }
  if (s.active.size() < count) s.active.resize(count);
  detail::TScanEdge* const e = s.active.data();
  size_t n = 0;
  double nextEnd = INFINITY;  // the first row at which an active edge ends
  for (int64_t y = y0; y < y1; ++y) {
    const double fy = static_cast<double>(y);
    int32_t k = first[y - y0];
    if (k >= 0 || nextEnd <= fy) {
      for (; k >= 0; k = next[k]) e[n++] = edges[k];
      size_t kept = 0;
      nextEnd = INFINITY;
      for (size_t i = 0; i < n; ++i) {
        if (e[i].yBottom <= fy) continue;
        nextEnd = std::min(nextEnd, e[i].yBottom);
        if (kept != i) e[kept] = e[i];
        ++kept;
      }
      n = kept;
    }
    if (n < 2) continue;
    if (n == 2) {
      // One pair: inside between them under either rule.
      const double xa = e[0].x0 + (fy - e[0].yTop) * e[0].slope, xb = e[1].x0 + (fy - e[1].yTop) * e[1].slope;
      const int64_t a = CeilTo(std::min(xa, xb), colFrom, colTo), b = CeilTo(std::max(xa, xb), colFrom, colTo);
      if (a < b) emit(y, a, b);
      continue;
    }
    for (size_t i = 0; i < n; ++i) e[i].x = e[i].x0 + (fy - e[i].yTop) * e[i].slope;
    // Equal crossings may come in any order: the spans between them are empty.
    for (size_t i = 1; i < n; ++i) {
      if (!(e[i].x < e[i - 1].x)) continue;
      const detail::TScanEdge t = e[i];
      size_t j = i;
      for (; j > 0 && t.x < e[j - 1].x; --j) e[j] = e[j - 1];
      e[j] = t;
    }
    int winding = 0;
    int64_t from = 0, to = 0;  // the span being joined; empty while to <= from
    for (size_t i = 0; i + 1 < n; ++i) {
      winding += evenOdd ? 1 : e[i].dir;
      if (evenOdd ? !(winding & 1) : winding == 0) continue;
      const int64_t a = CeilTo(e[i].x, colFrom, colTo), b = CeilTo(e[i + 1].x, colFrom, colTo);
      if (a >= b) continue;
      if (a == to) {
        to = b;
        continue;
      }
      if (from < to) emit(y, from, to);
      from = a;
      to = b;
    }
    if (from < to) emit(y, from, to);
  }
}

template <class Emit>
void ScanPolygonsJoined(const std::vector<TPolygonF>& polygons, TFillRule rule, int64_t rowFrom, int64_t rowTo,
                        int64_t colFrom, int64_t colTo, Emit&& emit) {
  ScanPolygonsJoined(detail::ScanScratch(), polygons, rule, rowFrom, rowTo, colFrom, colTo, emit);
}

// A box as the device context takes it: left and top inside, right and bottom outside.
struct TBox {
  int64_t l = 0, t = 0, r = 0, b = 0;
  TBox Inflated(int64_t d) const { return {l - d, t - d, r + d, b + d}; }
  TBox Deflated(int64_t d) const { return {l + d, t + d, r - d, b - d}; }
};
TBox Normalized(TBox box);

// Pixels x0..x1 (inclusive) of row y inside the ellipse inscribed in the box.
bool EllipseRow(const TBox& box, int64_t y, int64_t& x0, int64_t& x1);
// The same for a rectangle with corners rounded by ellipses ew wide and eh high.
bool RoundRectRow(const TBox& box, int64_t ew, int64_t eh, int64_t y, int64_t& x0, int64_t& x1);

// Pixels of a one-pixel line from (x0, y0) towards (x1, y1), the end point
// left out, limited to the clip rectangle. step counts pixels from the start.
struct TClipRect {
  int64_t l = 0, t = 0, r = 0, b = 0;  // r, b outside
};
void WalkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const TClipRect& clip,
              const std::function<void(int64_t x, int64_t y, int64_t step)>& plot);
inline int64_t LineSteps(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
  int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
  return dx > dy ? dx : dy;
}

// std::llround for |v| < 2^63, without the call: what truncation leaves is
// exact, and halves go away from zero.
inline int64_t RoundToPixel(double v) {
  const int64_t i = static_cast<int64_t>(v);
  const double rest = v - static_cast<double>(i);
  return i + (rest >= 0.5) - (rest <= -0.5);
}

namespace detail {
inline int64_t FloorDiv128(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int64_t>(q);
}
}  // namespace detail

// WalkLine with the plot inlined: the raster's own lines call it per pixel.
template <class Plot>
void WalkLinePixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const TClipRect& clip, Plot&& plot) {
  int64_t n = LineSteps(x0, y0, x1, y1);
  if (n == 0 || clip.l >= clip.r || clip.t >= clip.b) return;
  bool xMajor = (x1 > x0 ? x1 - x0 : x0 - x1) >= (y1 > y0 ? y1 - y0 : y0 - y1);
  int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
  int64_t step = (xMajor ? x1 - x0 : y1 - y0) >= 0 ? 1 : -1;
  int64_t dMinor = xMajor ? y1 - y0 : x1 - x0;
  int64_t majLo = xMajor ? clip.l : clip.t, majHi = xMajor ? clip.r : clip.b;
  int64_t minLo = xMajor ? clip.t : clip.l, minHi = xMajor ? clip.b : clip.r;
  int64_t absMinor = dMinor < 0 ? -dMinor : dMinor;
  // Short lines stay in 64 bits; only far-flung ones need the wide division.
  bool narrow = n < (int64_t{1} << 30);
  auto minor = [&](int64_t i) {
    int64_t off = narrow ? (2 * i * absMinor + n) / (2 * n)
                         : detail::FloorDiv128(static_cast<__int128>(2) * i * absMinor + n, static_cast<__int128>(2) * n);
    return dMinor < 0 ? minor0 - off : minor0 + off;
  };
  int64_t lo = 0, hi = n;
  if (step > 0) {
    lo = std::max(lo, majLo - major0);
    hi = std::min(hi, majHi - major0);
  } else {
    lo = std::max(lo, major0 - majHi + 1);
    hi = std::min(hi, major0 - majLo + 1);
  }
  if (lo >= hi) return;
  // The minor coordinate is monotonic in the step: find where it is inside.
  auto firstWhere = [&](int64_t a, int64_t b, auto pred) {
    while (a < b) {
      int64_t m = a + (b - a) / 2;
      if (pred(minor(m)))
        b = m;
      else
        a = m + 1;
    }
    return a;
  };
  // Most lines lie wholly inside across the minor axis: no search then. The
  // minor coordinate runs from one end's to the other's, so where both ends
  // are inside no division is needed to know.
  const int64_t minorEnd = xMajor ? y1 : x1;
  bool inside = minor0 >= minLo && minor0 < minHi && minorEnd >= minLo && minorEnd < minHi;
  if (!inside) {
    const int64_t m0 = minor(lo), m1 = minor(hi - 1);
    inside = m0 >= minLo && m0 < minHi && m1 >= minLo && m1 < minHi;
  }
  if (!inside && dMinor >= 0) {
    lo = firstWhere(lo, hi, [&](int64_t v) { return v >= minLo; });
    hi = firstWhere(lo, hi, [&](int64_t v) { return v >= minHi; });
  } else if (!inside) {
    lo = firstWhere(lo, hi, [&](int64_t v) { return v < minHi; });
    hi = firstWhere(lo, hi, [&](int64_t v) { return v < minLo; });
  }
  if (lo >= hi) return;
  if (!narrow) {
    for (int64_t i = lo; i < hi; ++i) {
      int64_t maj = major0 + step * i, mn = minor(i);
      if (xMajor)
        plot(maj, mn, i);
      else
        plot(mn, maj, i);
    }
    return;
  }
  // The minor offset (2 i |dMinor| + n) / 2n carried from step to step as a
  // quotient and remainder: each step adds at most one to the quotient.
  const int64_t den = 2 * n, inc = 2 * absMinor;
  // A line that starts in view starts at quotient 0, remainder n.
  int64_t q = lo == 0 ? 0 : (2 * lo * absMinor + n) / den, r = lo == 0 ? n : (2 * lo * absMinor + n) % den;
  const int64_t sign = dMinor < 0 ? -1 : 1;
  for (int64_t i = lo; i < hi; ++i) {
    const int64_t maj = major0 + step * i, mn = minor0 + sign * q;
    if (xMajor)
      plot(maj, mn, i);
    else
      plot(mn, maj, i);
    r += inc;
    // Without a branch: on a slanted line the carry comes as it likes.
    const int64_t carry = r >= den;
    r -= den & -carry;
    q += carry;
  }
}


// The outline a wide pen covers along a path: one quadrilateral per segment
// and a disc at every point (round joins and caps), all of one orientation so
// that a winding fill gives their union.
std::vector<TPolygonF> StrokePath(const std::vector<TPointF>& points, bool closed, double width);
// The same into out, whose polygons are reused.
void StrokePath(const std::vector<TPointF>& points, bool closed, double width, std::vector<TPolygonF>& out);
// Points of the elliptic arc from angle a0 to a1 (radians, counter-clockwise
// on screen, y pointing down), centre (cx, cy), radii rx, ry.
TPolygonF EllipseArc(double cx, double cy, double rx, double ry, double a0, double a1);
}  // namespace gdi
