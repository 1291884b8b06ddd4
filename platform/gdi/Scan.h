#pragma once
// Scan conversion of the shapes the device context draws. Everything is in
// device pixels; a pixel (x, y) is the point (x, y). All loops are bounded by
// the rows and columns the caller asks for, never by the shape's size.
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
  // Most lines lie wholly inside across the minor axis: no search then.
  const int64_t m0 = minor(lo), m1 = minor(hi - 1);
  const bool inside = m0 >= minLo && m0 < minHi && m1 >= minLo && m1 < minHi;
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
  int64_t q = (2 * lo * absMinor + n) / den, r = (2 * lo * absMinor + n) % den;
  const int64_t sign = dMinor < 0 ? -1 : 1;
  for (int64_t i = lo; i < hi; ++i) {
    const int64_t maj = major0 + step * i, mn = minor0 + sign * q;
    if (xMajor)
      plot(maj, mn, i);
    else
      plot(mn, maj, i);
    r += inc;
    if (r >= den) {
      r -= den;
      ++q;
    }
  }
}


// The outline a wide pen covers along a path: one quadrilateral per segment
// and a disc at every point (round joins and caps), all of one orientation so
// that a winding fill gives their union.
std::vector<TPolygonF> StrokePath(const std::vector<TPointF>& points, bool closed, double width);
// Points of the elliptic arc from angle a0 to a1 (radians, counter-clockwise
// on screen, y pointing down), centre (cx, cy), radii rx, ry.
TPolygonF EllipseArc(double cx, double cy, double rx, double ry, double a0, double a1);
}  // namespace gdi
