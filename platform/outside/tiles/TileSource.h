#pragma once
// Where tiles come from: the cache first, then the tile server named in the
// settings. A tile that fails any check is neither drawn nor kept.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/Bitmap.h"

namespace vorta {
class TTileCache;

struct TProxy {
  std::string Host;
  int Port = 80;
  std::string User;
  std::string Password;
};
// "host:port:user:password"; the password keeps any further colons; a port
// that is missing or no number in 1..65535 is 80.
TProxy ParseProxy(const char* text);

struct TFetchSettings {
  std::string UrlTemplate;  // {z}, {x}, {y}; empty: nothing is downloaded
  TProxy Proxy;
  int ConnectTimeoutMs = 5000;
  int ReadTimeoutMs = 10000;
};
// The template of the settings (registry), "" when unset.
std::string ConfiguredUrlTemplate();
// The address of one tile; "" for a template that is not http(s) or a tile
// outside its zoom's range.
std::string TileUrl(const std::string& urlTemplate, int z, int64_t x, int64_t y);

// True when bytes start with the PNG signature.
bool LooksLikePng(const std::string& bytes);
// Decodes one tile; false for anything that is no PNG of at most 1024 x 1024.
bool DecodeTile(const std::string& bytes, vcl::TBitmap& out);

// One GET: status 200, a PNG signature and at most kMaxTileBytes, in the time
// the settings allow.
bool FetchTile(const TFetchSettings& settings, int z, int64_t x, int64_t y, std::string& bytes);

// Bytes of tile z/x/y from wherever they are found; false for none.
using TTileBytes = std::function<bool(int z, int64_t x, int64_t y, std::string& bytes)>;
// Cache, then server (kept in the cache when given one and useCache).
TTileBytes CachedSource(TTileCache* cache, bool useCache, const TFetchSettings& settings);

// Draws the rectangle whose top-left corner is global pixel (px, py) of zoom
// z into out (width x height pixels), each output pixel covering step source
// pixels. Missing tiles leave their pixels as they were. The tiles drawn.
int ComposeRectangle(const TTileBytes& source, double px, double py, int z, double step, int width, int height,
                     vcl::TBitmap& out);
// The most tiles one rectangle fetches.
constexpr int kMaxTilesPerRectangle = 1024;
}  // namespace vorta
