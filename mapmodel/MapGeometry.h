#pragma once
// Point-in-region tests with the platform's region rules: rectangles hold
// their left and top edges but not their right and bottom ones, and a pixel
// belongs to an ellipse or polygon when its centre lies inside.
#include <cstdint>
#include <span>

namespace mapgeo {
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

bool InRect(int64_t l, int64_t t, int64_t r, int64_t b, int64_t x, int64_t y);
// The square from -3 to +3 around a handle point.
bool InHandle(int64_t cx, int64_t cy, int64_t x, int64_t y);
bool InEllipse(int64_t l, int64_t t, int64_t r, int64_t b, int64_t x, int64_t y);
// Alternate (even-odd) fill rule.
bool InPolygon(std::span<const TPoint> points, int64_t x, int64_t y);
// The band of half width hw around each segment (used by polylines and lines).
bool InSegmentBands(std::span<const TPoint> points, int32_t hw, int64_t x, int64_t y);
}  // namespace mapgeo
