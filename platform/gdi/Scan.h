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

// The outline a wide pen covers along a path: one quadrilateral per segment
// and a disc at every point (round joins and caps), all of one orientation so
// that a winding fill gives their union.
std::vector<TPolygonF> StrokePath(const std::vector<TPointF>& points, bool closed, double width);
// Points of the elliptic arc from angle a0 to a1 (radians, counter-clockwise
// on screen, y pointing down), centre (cx, cy), radii rx, ry.
TPolygonF EllipseArc(double cx, double cy, double rx, double ry, double a0, double a1);
}  // namespace gdi
