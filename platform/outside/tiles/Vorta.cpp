// The online-map tile module: slippy-map tiles (Web Mercator z/x/y PNG) from
// the tile server named in the settings, kept in an MBTiles cache, composed
// into the rectangle a caller asks for. Its callers hand in bare buffers and
// handles, so every text written is capped, and every handle is checked
// against the ones this module gave out before it is used.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include <mutex>
#include <set>
#include <string>

#include "platform/outside/tiles/TileCache.h"
#include "platform/outside/tiles/TileMath.h"
#include "platform/outside/tiles/TileSource.h"
#include "platform/outside/tiles/VortaApi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Lists.h"
#include "platform/win/Paths.h"

#define VORTA_EXPORT extern "C" __attribute__((visibility("default")))

namespace vorta {
namespace {
constexpr const char* kVersion = "Vorta tiles 1.0 (slippy map, MBTiles cache)";

// One mutex guards the handle sets, the buffer map and the journal. It is not recursive, so a
// function that holds it must not call Note, CacheOf or NavigatorOf. As a local static it is built
// on first use, which makes it ready however early an export is called.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
// Handles this module gave out and has not taken back.
std::set<void*>& Caches() {
  static std::set<void*> s;
  return s;
}
// Kept apart from Caches() although both hold TTileCache objects: a navigator handle given to a
// cache call is not found there, and the reverse.
std::set<void*>& Navigators() {
  static std::set<void*> s;
  return s;
}
// Raw tile buffers handed out by the EX calls.
std::map<void*, std::unique_ptr<std::vector<uint8_t>>>& Buffers() {
  // Keyed by the address the caller received, which is the vector's first byte. Owning the vector
  // through a pointer leaves that address unchanged when the entry is moved into the map.
  static std::map<void*, std::unique_ptr<std::vector<uint8_t>>> s;
  return s;
}

// The handle is looked up by its address alone and is dereferenced only after it was found, so
// null, closed or foreign pointers give nullptr. The cast is valid because the stored pointer was
// a TTileCache* when it was registered.
TTileCache* CacheOf(void* handle) {
  std::lock_guard<std::mutex> g(Lock());
  return Caches().count(handle) ? static_cast<TTileCache*>(handle) : nullptr;
}
TTileCache* NavigatorOf(void* handle) {
  std::lock_guard<std::mutex> g(Lock());
  return Navigators().count(handle) ? static_cast<TTileCache*>(handle) : nullptr;
}

std::string Text(const char* s) { return s ? std::string(s, ::strnlen(s, 4096)) : std::string(); }

void CopyOut(char* buffer, const std::string& s) {
  if (!buffer) return;
  // One byte is left for the NUL: with kTextSize 256, a text of 300 bytes is cut to 255 and the
  // NUL goes to buffer[255].
  size_t n = std::min(s.size(), size_t(kTextSize - 1));
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
}

// A cache path that is a folder keeps its tiles in a file inside it.
std::string CacheFile(const char* path) {
  std::string p = Text(path);
  if (p.empty()) return {};
  // With an existing folder C:\Maps this names tiles.mbtiles inside it; the delimiter is added
  // only if the path lacks one. Any other path is taken as the cache file itself.
  if (win::DirectoryExists(p)) return win::ToNativePath(std::string(win::IncludeTrailingPathDelimiter(p)) + "tiles.mbtiles");
  return win::ToNativePath(p);
}

TFetchSettings Settings(const char* proxy) {
  TFetchSettings s;
  s.UrlTemplate = ConfiguredUrlTemplate();
  s.Proxy = ParseProxy(proxy);
  return s;
}

// The cache a call works with: the handle when it is ours, else the file the
// path names, open for this call only.
struct TCallCache {
  // A handle of ours wins and is used even when useCache is 0; the path is opened only without
  // one. If there is no path or Open fails, cache stays null and the call goes on without a cache.
  TCallCache(void* handle, const char* path, bool useCache) : cache(CacheOf(handle)) {
    if (!cache && useCache) {
      const std::string file = CacheFile(path);
      if (!file.empty()) {
        own = TTileCache::Open(file);
        cache = own.get();
      }
    }
  }
  TTileCache* cache;
  std::unique_ptr<TTileCache> own;
};

bool Finite(float v) { return std::isfinite(v); }

// The journal of calls, for whoever tests the callers.
std::string& Journal() {
  static std::string j;
  return j;
}
void Note(const std::string& line) {
  std::lock_guard<std::mutex> g(Lock());
  // The size is tested before the append, so the journal may pass 1 MiB by one line and then takes
  // no more until VortaJournal empties it.
  if (Journal().size() < (1u << 20)) Journal() += line + "\n";
}
// The proxy text without its password: the journal keeps no secret.
std::string Masked(const char* proxy) {
  const TProxy p = ParseProxy(proxy);
  return p.Host + ":" + std::to_string(p.Port) + ":" + p.User + ":" + (p.Password.empty() ? "" : "***");
}
std::string F(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}
}  // namespace
}  // namespace vorta

using namespace vorta;

VORTA_EXPORT void _vortadllinfo(char* buffer) { CopyOut(buffer, kVersion); }

VORTA_EXPORT int32_t _GetBitmapCoord(int32_t* px, int32_t* py, float lat, float lon, int32_t zoom) {
  if (!px || !py || !ValidZoom(zoom) || !Finite(lat) || !Finite(lon)) return -1;
  double x = 0, y = 0;
  // Both results are capped at 2147483647 before the cast, because converting a larger double to
  // int32_t is undefined. floor picks the pixel that contains the point.
  GeoToPixel(lat, lon, zoom, x, y);
  *px = int32_t(std::floor(std::fmin(x, 2147483647.0)));
  *py = int32_t(std::floor(std::fmin(y, 2147483647.0)));
  return 0;
}

VORTA_EXPORT int32_t _GetAngleCoord(float* lat, float* lon, int32_t px, int32_t py, int32_t zoom) {
  if (!lat || !lon || !ValidZoom(zoom)) return -1;
  double la = 0, lo = 0;
  PixelToGeo(px, py, zoom, la, lo);
  *lat = float(la);
  *lon = float(lo);
  return 0;
}

VORTA_EXPORT int32_t _GetDiscret(float lat, float lon, int32_t zoom) {
  Note("GetDiscret " + F(lat) + " " + F(lon) + " " + std::to_string(zoom));
  if (!ValidZoom(zoom)) return 0;
  return int32_t(std::lround(CentimetresPerPixel(Finite(lat) ? lat : 0, zoom)));
}

VORTA_EXPORT int32_t _GetBlockNum(int32_t* tx, int32_t* ty, int32_t* ox, int32_t* oy, int32_t px, int32_t py,
                                  int32_t zoom) {
  // Negative pixels are refused because integer division rounds toward zero: -1 / kTileSize would
  // be tile 0 with the offset -1.
  if (!tx || !ty || !ox || !oy || !ValidZoom(zoom) || px < 0 || py < 0) return -1;
  *tx = px / kTileSize;
  *ty = py / kTileSize;
  *ox = px % kTileSize;
  *oy = py % kTileSize;
  return ValidTile(zoom, *tx, *ty) ? 0 : -1;
}

VORTA_EXPORT int32_t _GetBlockName(int32_t x, int32_t y, int32_t zoom, char* buffer) {
  if (!ValidTile(zoom, x, y)) {
    CopyOut(buffer, "");
    return -1;
  }
  CopyOut(buffer, std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y));
  return 0;
}

namespace {
// One tile's bytes from the cache or the server.
bool TileBytes(int32_t x, int32_t y, int32_t zoom, const char* cachePath, uint8_t useCache, const char* proxy,
               std::string& bytes) {
  if (!ValidTile(zoom, x, y)) return false;
  // No handle is passed, so a cache comes from cachePath alone. It is opened and closed within
  // this call and has to outlive the source, which is given the raw pointer.
  TCallCache c(nullptr, cachePath, useCache != 0);
  return CachedSource(c.cache, useCache != 0, Settings(proxy))(zoom, x, y, bytes);
}
}  // namespace

VORTA_EXPORT int32_t _GetBlockImageFromHTTP(int32_t x, int32_t y, int32_t zoom, char* cachePath, int32_t,
                                            uint8_t, uint8_t useCache, char* proxy, int32_t) {
  std::string bytes;
  return TileBytes(x, y, zoom, cachePath, useCache, proxy, bytes) ? int32_t(bytes.size()) : -1;
}

// *data receives a buffer: a 32-bit length, then the PNG bytes; CloseHTTP frees it.
VORTA_EXPORT int32_t _GetBlockImageFromHTTPEX(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath,
                                              int32_t, uint8_t, uint8_t useCache, char* proxy, int32_t) {
  if (!data) return -1;
  *data = nullptr;
  std::string bytes;
  if (!TileBytes(x, y, zoom, cachePath, useCache, proxy, bytes)) return -1;
  // Room for the 4-byte length in front; it is copied in the machine's own byte order. A 1000-byte
  // PNG makes a buffer of 1004 bytes, and the call returns 1000.
  auto buffer = std::make_unique<std::vector<uint8_t>>(4 + bytes.size());
  const uint32_t n = uint32_t(bytes.size());
  std::memcpy(buffer->data(), &n, 4);
  std::memcpy(buffer->data() + 4, bytes.data(), bytes.size());
  *data = buffer->data();
  std::lock_guard<std::mutex> g(Lock());
  // From here the map owns the buffer, which lives until _CloseHTTP gets the same address.
  Buffers()[*data] = std::move(buffer);
  return int32_t(n);
}

VORTA_EXPORT int32_t _GetBlockMapFromHTTPEX(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath,
                                            int32_t kind, uint8_t flag, uint8_t useCache, char* proxy,
                                            int32_t timeout) {
  return _GetBlockImageFromHTTPEX(data, x, y, zoom, cachePath, kind, flag, useCache, proxy, timeout);
}

VORTA_EXPORT int32_t _CloseHTTP(void** data) {
  if (!data || !*data) return -1;
  std::lock_guard<std::mutex> g(Lock());
  // Only an address found in the map is freed; erasing the entry destroys the vector. The caller's
  // pointer is then nulled, so closing the same variable again returns -1.
  auto it = Buffers().find(*data);
  if (it == Buffers().end()) return -1;
  Buffers().erase(it);
  *data = nullptr;
  return 0;
}

namespace {
int32_t Render(double px, double py, int32_t width, int32_t height, int32_t zoom, double step, void* cache,
               const char* cachePath, void* bitmap, uint8_t useCache, const char* proxy) {
  if (!bitmap || width <= 0 || height <= 0 || !ValidZoom(zoom)) return -1;
  // The product is taken in 64 bits: 50000 x 50000 is 2500000000, more than an int32_t holds.
  if (int64_t(width) * height > gdi::TPixmap::kMaxPixels) return -2;
  // Callers bind plain C functions, so no exception may leave here; whatever is thrown while
  // composing becomes -2. Otherwise the result is the number of tiles drawn, which may be 0.
  try {
    TCallCache c(cache, cachePath, useCache != 0);
    auto& out = *static_cast<vcl::TBitmap*>(bitmap);
    return ComposeRectangle(CachedSource(c.cache, useCache != 0, Settings(proxy)), px, py, zoom, step, width,
                            height, out);
  } catch (...) {
    return -2;
  }
}
}  // namespace

VORTA_EXPORT int32_t _CreateRectangleBitmap(int32_t px, int32_t py, int32_t width, int32_t height, int32_t zoom,
                                            void* cache, char* cachePath, int32_t, void* bitmap, uint8_t,
                                            uint8_t useCache, char* proxy) {
  return Render(px, py, width, height, zoom, 1.0, cache, cachePath, bitmap, useCache, proxy);
}

// The rectangle whose top-left corner is (lat, lon), one output pixel per
// discret centimetres, from the tiles of zoom.
VORTA_EXPORT int32_t _CreateRectangleBitmapDiscret(float lat, float lon, int32_t width, int32_t height,
                                                   int32_t discret, int32_t zoom, void* cache, char* cachePath,
                                                   int32_t kind, void* bitmap, uint8_t flag, uint8_t useCache,
                                                   char* proxy) {
  // The texts are built before Note takes the lock, so CacheOf can lock and unlock on its own
  // here. The line is written before the arguments are checked, and refused calls are recorded
  // too.
  Note("CreateRectangleBitmapDiscret " + F(lat) + " " + F(lon) + " " + std::to_string(width) + " " +
       std::to_string(height) + " " + std::to_string(discret) + " " + std::to_string(zoom) + " " +
       (CacheOf(cache) ? "cache" : cache ? "foreign" : "null") + " " + Text(cachePath) + " " +
       std::to_string(kind) + " " + std::to_string(flag) + " " + std::to_string(useCache) + " " + Masked(proxy));
  if (!ValidZoom(zoom) || !Finite(lat) || !Finite(lon) || discret <= 0) return -1;
  double px = 0, py = 0;
  GeoToPixel(lat, lon, zoom, px, py);
  const double native = CentimetresPerPixel(lat, zoom);
  // discret and native are both centimetres per pixel: discret 500 over tiles of 250 gives step 2,
  // so an output pixel covers two source pixels each way.
  const double step = native > 0 ? double(discret) / native : 1.0;
  return Render(px, py, width, height, zoom, step, cache, cachePath, bitmap, useCache, proxy);
}

VORTA_EXPORT int32_t _CreateCompactCashe(char* path, char* name) {
  auto cache = TTileCache::Open(CacheFile(path));
  if (!cache) return -1;
  (void)name;
  return 0;
}

VORTA_EXPORT void* _ConnectToCashe(char* path) {
  Note("ConnectToCashe " + Text(path));
  auto cache = TTileCache::Open(CacheFile(path));
  if (!cache) return nullptr;
  std::lock_guard<std::mutex> g(Lock());
  // release() hands the object over to the handle set; from now on only _DisconnectCashe deletes
  // it.
  void* h = cache.release();
  Caches().insert(h);
  return h;
}

VORTA_EXPORT int32_t _DisconnectCashe(void* handle) {
  // Note locks the mutex itself, so it has to run before the guard below is taken.
  Note(std::string("DisconnectCashe ") + (handle ? "handle" : "null"));
  std::lock_guard<std::mutex> g(Lock());
  // Unregistering comes first and decides: an unknown, null or already closed handle returns -1
  // and nothing is deleted.
  if (!Caches().erase(handle)) return -1;
  delete static_cast<TTileCache*>(handle);
  return 0;
}

VORTA_EXPORT void* _NavigateOpen(char* path) {
  auto file = TTileCache::Open(CacheFile(path));
  if (!file) return nullptr;
  std::lock_guard<std::mutex> g(Lock());
  void* h = file.release();
  Navigators().insert(h);
  return h;
}

VORTA_EXPORT int32_t _NavigateClose(void* handle) {
  std::lock_guard<std::mutex> g(Lock());
  if (!Navigators().erase(handle)) return -1;
  delete static_cast<TTileCache*>(handle);
  return 0;
}

VORTA_EXPORT int32_t _AddNavigateBookmark(void* handle, int32_t zoom, float lat, float lon, char* name) {
  TTileCache* n = NavigatorOf(handle);
  if (!n || !ValidZoom(zoom) || !Finite(lat) || !Finite(lon)) return -1;
  return n->AddBookmark({zoom, lat, lon, Text(name)}) ? 0 : -1;
}

VORTA_EXPORT int32_t _DeleteNavigateBookmark(void* handle, int32_t index) {
  TTileCache* n = NavigatorOf(handle);
  return n && n->DeleteBookmark(index) ? 0 : -1;
}

// The zoom of bookmark index, -1 when there is none.
VORTA_EXPORT int32_t _GetNavigateBookmark(void* handle, int32_t index, float* lat, float* lon, char* name) {
  TTileCache* n = NavigatorOf(handle);
  if (!n || index < 0) return -1;
  auto list = n->Bookmarks();
  // The index counts in the order of Bookmarks(), the same order in which _GetBookMarkList fills
  // its lines. An index outside the list leaves all outputs untouched.
  if (index >= int32_t(list.size())) return -1;
  if (lat) *lat = float(list[size_t(index)].Lat);
  if (lon) *lon = float(list[size_t(index)].Lon);
  CopyOut(name, list[size_t(index)].Name);
  return list[size_t(index)].Zoom;
}

VORTA_EXPORT int32_t _GetBookMarkList(void* handle, void* strings) {
  TTileCache* n = NavigatorOf(handle);
  if (!n || !strings) return -1;
  auto* out = static_cast<vcl::TStrings*>(strings);
  auto list = n->Bookmarks();
  out->Clear();
  for (auto& b : list) out->Add(AnsiString(b.Name));
  return int32_t(list.size());
}

// Not one of the system's exports: what the callers asked for since the last
// read, for their tests. Writes at most size - 1 bytes and a NUL.
VORTA_EXPORT int32_t VortaJournal(char* buffer, int32_t size) {
  std::lock_guard<std::mutex> g(Lock());
  if (!buffer || size <= 0) return -1;
  // size is at least 1 here, so size - 1 cannot wrap to a huge size_t; with size 1 only the NUL is
  // written and 0 is returned.
  const size_t n = std::min(Journal().size(), size_t(size - 1));
  std::memcpy(buffer, Journal().data(), n);
  buffer[n] = '\0';
  Journal().clear();
  return int32_t(n);
}
