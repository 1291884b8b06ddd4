/*
 * Decides whether an integer point falls inside a rectangle, ellipse, polygon or the band along a
 * path. The functions share no state: InHandle reduces to InRect, and InSegmentBands to InPolygon.
 * Box corners may come in either order, and shapes without area contain no point.
 */
#include "mapmodel/MapGeometry.h"

#include <algorithm>
#include <cmath>

#include "mapmodel/MapStream.h"

namespace mapgeo {
bool InRect(int64_t l, int64_t t, int64_t r, int64_t b, int64_t x, int64_t y) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return x >= l && x < r && y >= t && y < b;
}

bool InHandle(int64_t cx, int64_t cy, int64_t x, int64_t y) { return InRect(cx - 3, cy - 3, cx + 3, cy + 3, x, y); }

bool InEllipse(int64_t l, int64_t t, int64_t r, int64_t b, int64_t x, int64_t y) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const double rx = double(r - l) / 2, ry = double(b - t) / 2;
  if (rx <= 0 || ry <= 0) return false;
  // In a box from 0 to 10, pixel 0 gives (0.5 - 5) / 5 = -0.9 and can be inside, while pixel 10
  // gives 1.1 and cannot.
  const double dx = (double(x) + 0.5 - (double(l) + rx)) / rx;
  const double dy = (double(y) + 0.5 - (double(t) + ry)) / ry;
  return dx * dx + dy * dy <= 1.0;
}

bool InPolygon(std::span<const TPoint> points, int64_t x, int64_t y) {
  if (points.size() < 3) return false;
  const double px = double(x) + 0.5, py = double(y) + 0.5;
  bool inside = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const double xi = points[i].X, yi = points[i].Y, xj = points[j].X, yj = points[j].Y;
    // The first test passes only when yi and yj differ, so the division is never by zero.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

bool InSegmentBands(std::span<const TPoint> points, int32_t hw, int64_t x, int64_t y) {
  for (size_t i = 1; i < points.size(); ++i) {
    const TPoint p1 = points[i - 1], p2 = points[i];
    const float dx = float(p2.X) - float(p1.X), dy = float(p2.Y) - float(p1.Y);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0) || !std::isfinite(len)) continue;
    // (a, -b) is the segment's normal, hw long. From (0,0) to (10,0) with hw 2 the corners are
    // (0,-2), (0,2), (10,2) and (10,-2), so the band ends flat at both points.
    const float a = float(hw) * dy / len, b = float(hw) * dx / len;
    const TPoint quad[4] = {
        {mapio::TruncToInt(double(p1.X) + a), mapio::TruncToInt(double(p1.Y) - b)},
        {mapio::TruncToInt(double(p1.X) - a), mapio::TruncToInt(double(p1.Y) + b)},
        {mapio::TruncToInt(double(p2.X) - a), mapio::TruncToInt(double(p2.Y) + b)},
        {mapio::TruncToInt(double(p2.X) + a), mapio::TruncToInt(double(p2.Y) - b)},
    };
    if (InPolygon(quad, x, y)) return true;
  }
  return false;
}
}  // namespace mapgeo
