// What the tile module reads from outside: tile bytes from a tile server
// (first byte even) go through the checks and the composer; a cache file
// from anywhere (first byte odd) is opened, read, written and composed from.
// Neither may crash, hang or read out of bounds.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/outside/tiles/TileCache.h"
#include "platform/outside/tiles/TileSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    vorta::TTileBytes server = [&](int, int64_t, int64_t, std::string& bytes) {
      bytes = rest;
      return true;
    };
    vcl::TBitmap out;
    vorta::ComposeRectangle(server, 100.5, 60.25, 2, 1.5, 64, 48, out);
    if (out.Width() != 64 || out.Height() != 48) abort();
    return 0;
  }
  static const std::string file = "/tmp/nuvo-tiles-fuzz-" + std::to_string(::getpid()) + ".mbtiles";
  std::remove(file.c_str());
  std::ofstream(file, std::ios::binary).write(rest.data(), std::streamsize(rest.size()));
  if (auto cache = vorta::TTileCache::Open(file)) {
    std::string bytes;
    for (int z = 0; z < 3; ++z)
      for (int64_t x = -1; x <= (int64_t{1} << z); ++x) cache->Get(z, x, 0, bytes);
    cache->Count();
    cache->Bookmarks();
    cache->DeleteBookmark(0);
    cache->Put(1, 1, 1, std::string("\x89PNG\r\n\x1a\n", 8));
    vcl::TBitmap out;
    vorta::ComposeRectangle(vorta::CachedSource(cache.get(), true, vorta::TFetchSettings{}), 0, 0, 1, 2, 32, 32,
                            out);
  }
  std::remove(file.c_str());
  std::remove((file + "-journal").c_str());
  return 0;
}
