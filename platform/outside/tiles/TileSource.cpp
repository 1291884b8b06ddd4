/*
 * Turns a URL template, proxy settings and an optional cache into a function that delivers PNG
 * tiles, and paints rectangles of the map from such a function. CachedSource tries the cache, then
 * FetchTile, which builds the address with TileUrl and downloads it. ComposeRectangle walks the
 * output pixels, asks the source once per tile it meets and samples the decoded bitmap. Failures,
 * exceptions from the network and the decoder included, end as false or an unpainted area, so one
 * bad tile does not stop the picture.
 */
#include "platform/outside/tiles/TileSource.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "platform/net/HttpClient.h"
#include "platform/outside/tiles/TileCache.h"
#include "platform/outside/tiles/TileMath.h"
#include "platform/outside/tiles/VortaApi.h"
#include "platform/vcl/ImageCodecs.h"
#include "platform/win/Registry.h"

namespace vorta {
// Reads "host:port:user:password", each part optional. Only the first three colons separate, so
// "h:8080:u:a:b" gives the password "a:b". The length is bounded, so the text need not end within
// that bound.
TProxy ParseProxy(const char* text) {
  TProxy p;
  if (!text) return p;
  std::string s(text, ::strnlen(text, kTextSize * 4));
  std::string parts[4];
  int field = 0;
  for (char c : s) {
    if (c == ':' && field < 3) {
      ++field;
      continue;
    }
    parts[field] += c;
  }
  p.Host = parts[0];
  char* end = nullptr;
  long port = std::strtol(parts[1].c_str(), &end, 10);
  // The whole part must be a number from 1 to 65535; "", "80x" and "70000" all give 80.
  p.Port = (!parts[1].empty() && end && *end == '\0' && port >= 1 && port <= 65535) ? int(port) : 80;
  p.User = parts[2];
  p.Password = parts[3];
  return p;
}

// A missing key or a registry error gives an empty template, which TileUrl refuses, so FetchTile
// fails before any network access.
std::string ConfiguredUrlTemplate() {
  try {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return {};
    return reg.ReadString(kUrlValue);
  } catch (...) {
    return {};
  }
}

std::string TileUrl(const std::string& t, int z, int64_t x, int64_t y) {
  if (!ValidTile(z, x, y)) return {};
  if (t.rfind("http://", 0) != 0 && t.rfind("https://", 0) != 0) return {};
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    // Replaces {z}, {x} and {y} wherever they occur: "{z}/{x}/{y}.png" with 3, 4, 2 becomes
    // "3/4/2.png". Other braces are copied unchanged. Skipping two here plus the loop's own step
    // passes the three characters.
    if (t[i] == '{' && i + 2 < t.size() && t[i + 2] == '}') {
      char k = t[i + 1];
      if (k == 'z' || k == 'x' || k == 'y') {
        out += std::to_string(k == 'z' ? int64_t(z) : k == 'x' ? x : y);
        i += 2;
        continue;
      }
    }
    out += t[i];
  }
  return out;
}

bool LooksLikePng(const std::string& b) {
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return b.size() >= 8 && std::memcmp(b.data(), kSig, 8) == 0;
}

bool DecodeTile(const std::string& bytes, vcl::TBitmap& out) {
  if (!LooksLikePng(bytes) || int64_t(bytes.size()) > kMaxTileBytes) return false;
  try {
    vcl::TMemoryStream s;
    s.Write(bytes.data(), int64_t(bytes.size()));
    s.Seek(0, vcl::TSeekOrigin::soBeginning);
    vcl::TBitmap b;
    vcl::LoadPng(s, b);
    if (b.Width() < 1 || b.Height() < 1 || b.Width() > 1024 || b.Height() > 1024) return false;
    // Assigned only after all checks, so a failed decode leaves the caller's bitmap as it was.
    out = std::move(b);
    return true;
  } catch (...) {
    return false;
  }
}

bool FetchTile(const TFetchSettings& settings, int z, int64_t x, int64_t y, std::string& bytes) {
  const std::string url = TileUrl(settings.UrlTemplate, z, x, y);
  if (url.empty()) return false;
  try {
    net::TIdHTTP http;
    http.ConnectTimeout = settings.ConnectTimeoutMs;
    http.ReadTimeout = settings.ReadTimeoutMs;
    http.MaxContentSize = kMaxTileBytes;
    if (!settings.Proxy.Host.empty()) {
      http.ProxyParams.ProxyServer = settings.Proxy.Host;
      http.ProxyParams.ProxyPort = settings.Proxy.Port;
      http.ProxyParams.ProxyUsername = settings.Proxy.User;
      http.ProxyParams.ProxyPassword = settings.Proxy.Password;
    }
    net::TIdSSLIOHandlerSocketOpenSSL tls;
    http.IOHandler = &tls;
    vcl::TMemoryStream body;
    http.Get(url, body);
    if (http.ResponseCode() != 200) return false;
    std::string got(reinterpret_cast<const char*>(body.Memory()), size_t(body.Size()));
    if (!LooksLikePng(got) || int64_t(got.size()) > kMaxTileBytes) return false;
    bytes = std::move(got);
    return true;
  } catch (...) {
    return false;
  }
}

TTileBytes CachedSource(TTileCache* cache, bool useCache, const TFetchSettings& settings) {
  // The cache is captured as a bare pointer and must outlive the returned function; the settings
  // are copied. With useCache false the cache is neither read nor written.
  return [cache, useCache, settings](int z, int64_t x, int64_t y, std::string& bytes) {
    if (cache && useCache && cache->Get(z, x, y, bytes)) return true;
    if (!FetchTile(settings, z, x, y, bytes)) return false;
    // Only a tile that decodes is kept.
    vcl::TBitmap check;
    if (!DecodeTile(bytes, check)) return false;
    // The result is ignored: a tile that could not be stored is still delivered.
    if (cache && useCache) cache->Put(z, x, y, bytes);
    return true;
  };
}

// px and py are the global pixel of the top left corner, and step is the number of global pixels
// per output pixel. Pixels without a tile are not written, so a bitmap already of the right size
// keeps its old content there. Returns the number of tiles decoded.
int ComposeRectangle(const TTileBytes& source, double px, double py, int z, double step, int width, int height,
                     vcl::TBitmap& out) {
  if (!ValidZoom(z) || width <= 0 || height <= 0 || !(step > 0) || !std::isfinite(px) || !std::isfinite(py) ||
      !std::isfinite(step))
    return 0;
  if (out.Width() != width || out.Height() != height) out.SetSize(width, height);
  const int64_t side = TilesPerSide(z);
  const double world = double(kTileSize) * double(side);
  // Decoded tiles of this rectangle; a null entry is a tile that failed.
  std::map<std::pair<int64_t, int64_t>, std::unique_ptr<vcl::TBitmap>> tiles;
  int fetched = 0, drawn = 0;
  auto tileOf = [&](int64_t tx, int64_t ty) -> vcl::TBitmap* {
    auto key = std::make_pair(tx, ty);
    auto it = tiles.find(key);
    if (it != tiles.end()) return it->second.get();
    std::unique_ptr<vcl::TBitmap> bmp;
    // Failed attempts count too. Once the budget is used up, further tiles get a null entry
    // without a call to the source.
    if (fetched < kMaxTilesPerRectangle) {
      ++fetched;
      std::string bytes;
      auto b = std::make_unique<vcl::TBitmap>();
      if (source(z, tx, ty, bytes) && DecodeTile(bytes, *b)) {
        bmp = std::move(b);
        ++drawn;
      }
    }
    // Storing null as well keeps a failed tile from being requested again for each of its pixels.
    // The map owns the bitmaps, so the returned pointer stays valid as it grows.
    return tiles.emplace(key, std::move(bmp)).first->second.get();
  };
  for (int j = 0; j < height; ++j) {
    const double gy = py + j * step;
    // Rows above or below the world are skipped, while columns wrap around it.
    if (gy < 0 || gy >= world) continue;
    const int64_t ty = int64_t(gy / kTileSize);
    uint32_t* row = out.Scanline(j);
    for (int i = 0; i < width; ++i) {
      double gx = std::fmod(px + i * step, world);
      // fmod keeps the sign: at zoom 1 the world is 512 wide, so -10 becomes 502, in tile 1. A
      // tiny negative value can round up to 512 itself, hence the clamps on tx and sx.
      if (gx < 0) gx += world;
      const int64_t tx = std::min<int64_t>(side - 1, int64_t(gx / kTileSize));
      vcl::TBitmap* t = tileOf(tx, ty);
      if (!t) continue;
      // Scales to the tile's real size: offset 100 in a tile 512 pixels wide reads column 200.
      const int sx = std::min(t->Width() - 1, int((gx - double(tx) * kTileSize) * t->Width() / kTileSize));
      const int sy = std::min(t->Height() - 1, int((gy - double(ty) * kTileSize) * t->Height() / kTileSize));
      row[i] = t->Scanline(sy)[sx];
    }
  }
  return drawn;
}
}  // namespace vorta
