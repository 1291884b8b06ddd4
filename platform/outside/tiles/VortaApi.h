#pragma once
// The exports of the online-map tile module as its callers bind them by
// name. Texts are NUL-terminated Windows-1251; handles and bitmaps are
// untyped pointers; results are signed 32-bit unless a handle is returned.
#include <cstdint>

namespace vorta {
using TVortaDllInfo = void (*)(char* buffer);
using TGetBitmapCoord = int32_t (*)(int32_t* px, int32_t* py, float lat, float lon, int32_t zoom);
using TGetAngleCoord = int32_t (*)(float* lat, float* lon, int32_t px, int32_t py, int32_t zoom);
using TGetDiscret = int32_t (*)(float lat, float lon, int32_t zoom);
using TGetBlockNum = int32_t (*)(int32_t* tx, int32_t* ty, int32_t* ox, int32_t* oy, int32_t px, int32_t py,
                                 int32_t zoom);
using TGetBlockName = int32_t (*)(int32_t x, int32_t y, int32_t zoom, char* buffer);
using TGetBlockImageFromHTTP = int32_t (*)(int32_t x, int32_t y, int32_t zoom, char* cachePath, int32_t kind,
                                           uint8_t flag, uint8_t useCache, char* proxy, int32_t timeout);
using TGetBlockImageFromHTTPEX = int32_t (*)(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath,
                                             int32_t kind, uint8_t flag, uint8_t useCache, char* proxy,
                                             int32_t timeout);
using TCloseHTTP = int32_t (*)(void** data);
using TCreateRectangleBitmap = int32_t (*)(int32_t px, int32_t py, int32_t width, int32_t height, int32_t zoom,
                                           void* cache, char* cachePath, int32_t kind, void* bitmap, uint8_t flag,
                                           uint8_t useCache, char* proxy);
using TCreateRectangleBitmapDiscret = int32_t (*)(float lat, float lon, int32_t width, int32_t height,
                                                  int32_t discret, int32_t zoom, void* cache, char* cachePath,
                                                  int32_t kind, void* bitmap, uint8_t flag, uint8_t useCache,
                                                  char* proxy);
using TCreateCompactCashe = int32_t (*)(char* path, char* name);
using TConnectToCashe = void* (*)(char* path);
using TDisconnectCashe = int32_t (*)(void* cache);
using TNavigateOpen = void* (*)(char* path);
using TNavigateClose = int32_t (*)(void* navigate);
using TAddNavigateBookmark = int32_t (*)(void* navigate, int32_t zoom, float lat, float lon, char* name);
using TDeleteNavigateBookmark = int32_t (*)(void* navigate, int32_t index);
using TGetNavigateBookmark = int32_t (*)(void* navigate, int32_t index, float* lat, float* lon, char* name);
using TGetBookMarkList = int32_t (*)(void* navigate, void* strings);

// Every text buffer a caller hands in holds this many bytes; the module
// writes at most kTextSize - 1 and a NUL.
constexpr int kTextSize = 256;

// Where the module reads its tile source: HKEY_CURRENT_USER, this key, the
// value "TileUrl", a template with {z}, {x} and {y} (an http or https
// address). Unset or empty: tiles come from the cache only.
constexpr const char* kSettingsKey = "Software\\zarn\\PalixScript\\Vorta";
constexpr const char* kUrlValue = "TileUrl";
}  // namespace vorta
