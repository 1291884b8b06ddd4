#pragma once
// Web Mercator: tiles of 256 pixels, zoom z has 2^z tiles a side.
#include <cmath>
#include <cstdint>

namespace vorta {
constexpr int kTileSize = 256;
constexpr int kMaxZoom = 22;
// Metres per pixel at the equator at zoom 0.
constexpr double kEquatorMetresPerPixel = 156543.03392804097;
// Where the projection ends (beyond it y runs away).
constexpr double kMaxLatitude = 85.05112878;

inline bool ValidZoom(int z) { return z >= 0 && z <= kMaxZoom; }
inline int64_t TilesPerSide(int z) { return int64_t{1} << z; }
inline bool ValidTile(int z, int64_t x, int64_t y) {
  return ValidZoom(z) && x >= 0 && y >= 0 && x < TilesPerSide(z) && y < TilesPerSide(z);
}

// Global pixel of a point (north-positive latitude, degrees).
inline void GeoToPixel(double lat, double lon, int z, double& px, double& py) {
  if (!(lat == lat)) lat = 0;
  if (!(lon == lon)) lon = 0;
  lat = std::fmax(-kMaxLatitude, std::fmin(kMaxLatitude, lat));
  const double size = double(kTileSize) * double(TilesPerSide(z));
  const double s = std::sin(lat * M_PI / 180.0);
  px = (lon + 180.0) / 360.0 * size;
  py = (0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)) * size;
}

inline void PixelToGeo(double px, double py, int z, double& lat, double& lon) {
  const double size = double(kTileSize) * double(TilesPerSide(z));
  lon = px / size * 360.0 - 180.0;
  const double n = M_PI - 2.0 * M_PI * py / size;
  lat = 180.0 / M_PI * std::atan(std::sinh(n));
}

// Centimetres on the ground per pixel at that latitude and zoom: the unit of
// the caller's "discret" (metres per map unit x 100 per scale).
inline double CentimetresPerPixel(double lat, int z) {
  if (!(lat == lat)) lat = 0;
  lat = std::fmax(-kMaxLatitude, std::fmin(kMaxLatitude, lat));
  return kEquatorMetresPerPixel * std::cos(lat * M_PI / 180.0) / double(TilesPerSide(z)) * 100.0;
}
}  // namespace vorta
