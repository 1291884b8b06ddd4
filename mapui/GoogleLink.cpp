#include "mapui/GoogleLink.h"

#include "platform/outside/tiles/VortaApi.h"
#include "platform/vcl/ComponentRegistry.h"
#include "platform/vcl/Lists.h"
#include "platform/win/Modules.h"

const char* const kVortaInaccessible = "Library Vorta.dll inaccessible";

namespace {
// Lies in whichever file this code was linked into: the module is looked for
// beside that file first.
const char kAnchor = 0;

template <class F>
F As(void* p) {
  return reinterpret_cast<F>(p);
}
}  // namespace

TGoogleLink::TGoogleLink(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner),
      module_(win::LoadLibraryFrom(win::ModuleFolderOf(&kAnchor), "Vorta.dll")),
      _vortadllinfo(nullptr),
      _GetBitmapCoord(nullptr),
      _GetAngleCoord(nullptr),
      _GetDiscret(nullptr),
      _GetBlockNum(nullptr),
      _GetBlockName(nullptr),
      _GetBlockImageFromHTTP(nullptr),
      _GetBlockImageFromHTTPEX(nullptr),
      _GetBlockMapFromHTTPEX(nullptr),
      _CloseHTTP(nullptr),
      _CreateRectangleBitmap(nullptr),
      _CreateRectangleBitmapDiscret(nullptr),
      _CreateCompactCashe(nullptr),
      _ConnectToCashe(nullptr),
      _DisconnectCashe(nullptr),
      _NavigateOpen(nullptr),
      _NavigateClose(nullptr),
      _AddNavigateBookmark(nullptr),
      _DeleteNavigateBookmark(nullptr),
      _GetNavigateBookmark(nullptr),
      _GetBookMarkList(nullptr) {
  if (!module_) return;
  struct TEntry {
    const char* name;
    void** slot;
  };
  const TEntry entries[] = {{"_vortadllinfo", &_vortadllinfo},
                            {"_GetBitmapCoord", &_GetBitmapCoord},
                            {"_GetAngleCoord", &_GetAngleCoord},
                            {"_GetDiscret", &_GetDiscret},
                            {"_GetBlockNum", &_GetBlockNum},
                            {"_GetBlockName", &_GetBlockName},
                            {"_GetBlockImageFromHTTP", &_GetBlockImageFromHTTP},
                            {"_GetBlockImageFromHTTPEX", &_GetBlockImageFromHTTPEX},
                            {"_GetBlockMapFromHTTPEX", &_GetBlockMapFromHTTPEX},
                            {"_CloseHTTP", &_CloseHTTP},
                            {"_CreateRectangleBitmap", &_CreateRectangleBitmap},
                            {"_CreateRectangleBitmapDiscret", &_CreateRectangleBitmapDiscret},
                            {"_CreateCompactCashe", &_CreateCompactCashe},
                            {"_ConnectToCashe", &_ConnectToCashe},
                            {"_DisconnectCashe", &_DisconnectCashe},
                            {"_NavigateOpen", &_NavigateOpen},
                            {"_NavigateClose", &_NavigateClose},
                            {"_AddNavigateBookmark", &_AddNavigateBookmark},
                            {"_DeleteNavigateBookmark", &_DeleteNavigateBookmark},
                            {"_GetNavigateBookmark", &_GetNavigateBookmark},
                            {"_GetBookMarkList", &_GetBookMarkList}};
  for (const TEntry& e : entries) *e.slot = win::GetProcAddress(module_, e.name);
  // A module without all of its exports is some other file of that name:
  // callers test only the version text before they call, so it counts as missing.
  for (const TEntry& e : entries)
    if (!*e.slot) {
      Unbind();
      return;
    }
}

TGoogleLink::~TGoogleLink() { Unbind(); }

void TGoogleLink::Unbind() {
  if (module_) win::FreeLibrary(module_);
  module_ = nullptr;
  for (void** slot : {&_vortadllinfo, &_GetBitmapCoord, &_GetAngleCoord, &_GetDiscret, &_GetBlockNum,
                      &_GetBlockName, &_GetBlockImageFromHTTP, &_GetBlockImageFromHTTPEX, &_GetBlockMapFromHTTPEX,
                      &_CloseHTTP, &_CreateRectangleBitmap, &_CreateRectangleBitmapDiscret, &_CreateCompactCashe,
                      &_ConnectToCashe, &_DisconnectCashe, &_NavigateOpen, &_NavigateClose, &_AddNavigateBookmark,
                      &_DeleteNavigateBookmark, &_GetNavigateBookmark, &_GetBookMarkList})
    *slot = nullptr;
}

AnsiString TGoogleLink::get_Version() const {
  if (!module_ || !_vortadllinfo) return kVortaInaccessible;
  // The module's text is ended here whatever it wrote.
  char buffer[vorta::kTextSize] = {};
  As<vorta::TVortaDllInfo>(_vortadllinfo)(buffer);
  buffer[sizeof buffer - 1] = '\0';
  return AnsiString(buffer);
}

int32_t TGoogleLink::GetBitmapCoord(int32_t* px, int32_t* py, float lat, float lon, int32_t zoom) {
  return _GetBitmapCoord ? As<vorta::TGetBitmapCoord>(_GetBitmapCoord)(px, py, lat, lon, zoom) : -1;
}
int32_t TGoogleLink::GetAngleCoord(float* lat, float* lon, int32_t px, int32_t py, int32_t zoom) {
  return _GetAngleCoord ? As<vorta::TGetAngleCoord>(_GetAngleCoord)(lat, lon, px, py, zoom) : -1;
}
int32_t TGoogleLink::GetDiscret(float lat, float lon, int32_t zoom) {
  return _GetDiscret ? As<vorta::TGetDiscret>(_GetDiscret)(lat, lon, zoom) : -1;
}
int32_t TGoogleLink::GetBlockNum(int32_t* tx, int32_t* ty, int32_t* ox, int32_t* oy, int32_t px, int32_t py,
                                 int32_t zoom) {
  return _GetBlockNum ? As<vorta::TGetBlockNum>(_GetBlockNum)(tx, ty, ox, oy, px, py, zoom) : -1;
}
int32_t TGoogleLink::GetBlockName(int32_t x, int32_t y, int32_t zoom, char* buffer) {
  return _GetBlockName ? As<vorta::TGetBlockName>(_GetBlockName)(x, y, zoom, buffer) : -1;
}
int32_t TGoogleLink::GetBlockImageFromHTTP(int32_t x, int32_t y, int32_t zoom, char* cachePath, int32_t kind,
                                           uint8_t flag, uint8_t useCache, char* proxy, int32_t timeout) {
  return _GetBlockImageFromHTTP ? As<vorta::TGetBlockImageFromHTTP>(_GetBlockImageFromHTTP)(
                                      x, y, zoom, cachePath, kind, flag, useCache, proxy, timeout)
                                : -1;
}
int32_t TGoogleLink::GetBlockImageFromHTTPEX(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath,
                                             int32_t kind, uint8_t flag, uint8_t useCache, char* proxy,
                                             int32_t timeout) {
  return _GetBlockImageFromHTTPEX ? As<vorta::TGetBlockImageFromHTTPEX>(_GetBlockImageFromHTTPEX)(
                                        data, x, y, zoom, cachePath, kind, flag, useCache, proxy, timeout)
                                  : -1;
}
int32_t TGoogleLink::GetBlockMapFromHTTPEX(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath,
                                           int32_t kind, uint8_t flag, uint8_t useCache, char* proxy,
                                           int32_t timeout) {
  return _GetBlockMapFromHTTPEX ? As<vorta::TGetBlockImageFromHTTPEX>(_GetBlockMapFromHTTPEX)(
                                      data, x, y, zoom, cachePath, kind, flag, useCache, proxy, timeout)
                                : -1;
}
int32_t TGoogleLink::CloseHTTP(void** data) { return _CloseHTTP ? As<vorta::TCloseHTTP>(_CloseHTTP)(data) : -1; }
int32_t TGoogleLink::CreateRectangleBitmap(int32_t px, int32_t py, int32_t width, int32_t height, int32_t zoom,
                                           void* cache, char* cachePath, int32_t kind, void* bitmap, uint8_t flag,
                                           uint8_t useCache, char* proxy) {
  return _CreateRectangleBitmap ? As<vorta::TCreateRectangleBitmap>(_CreateRectangleBitmap)(
                                      px, py, width, height, zoom, cache, cachePath, kind, bitmap, flag, useCache,
                                      proxy)
                                : -1;
}
int32_t TGoogleLink::CreateRectangleBitmapDiscret(float lat, float lon, int32_t width, int32_t height,
                                                  int32_t discret, int32_t zoom, void* cache, char* cachePath,
                                                  int32_t kind, void* bitmap, uint8_t flag, uint8_t useCache,
                                                  char* proxy) {
  return _CreateRectangleBitmapDiscret
             ? As<vorta::TCreateRectangleBitmapDiscret>(_CreateRectangleBitmapDiscret)(
                   lat, lon, width, height, discret, zoom, cache, cachePath, kind, bitmap, flag, useCache, proxy)
             : -1;
}
int32_t TGoogleLink::CreateCompactCashe(char* path, char* name) {
  return _CreateCompactCashe ? As<vorta::TCreateCompactCashe>(_CreateCompactCashe)(path, name) : -1;
}
void* TGoogleLink::ConnectToCashe(char* path) {
  return _ConnectToCashe ? As<vorta::TConnectToCashe>(_ConnectToCashe)(path) : nullptr;
}
int32_t TGoogleLink::DisconnectCashe(void* cache) {
  return _DisconnectCashe ? As<vorta::TDisconnectCashe>(_DisconnectCashe)(cache) : -1;
}
void* TGoogleLink::NavigateOpen(char* path) {
  return _NavigateOpen ? As<vorta::TNavigateOpen>(_NavigateOpen)(path) : nullptr;
}
int32_t TGoogleLink::NavigateClose(void* navigate) {
  return _NavigateClose ? As<vorta::TNavigateClose>(_NavigateClose)(navigate) : -1;
}
int32_t TGoogleLink::AddNavigateBookmark(void* navigate, int32_t zoom, float lat, float lon, char* name) {
  return _AddNavigateBookmark ? As<vorta::TAddNavigateBookmark>(_AddNavigateBookmark)(navigate, zoom, lat, lon, name)
                              : -1;
}
int32_t TGoogleLink::DeleteNavigateBookmark(void* navigate, int32_t index) {
  return _DeleteNavigateBookmark ? As<vorta::TDeleteNavigateBookmark>(_DeleteNavigateBookmark)(navigate, index) : -1;
}
int32_t TGoogleLink::GetNavigateBookmark(void* navigate, int32_t index, float* lat, float* lon, char* name) {
  return _GetNavigateBookmark ? As<vorta::TGetNavigateBookmark>(_GetNavigateBookmark)(navigate, index, lat, lon, name)
                              : -1;
}
int32_t TGoogleLink::GetBookMarkList(void* navigate, vcl::TStrings* list) {
  return _GetBookMarkList ? As<vorta::TGetBookMarkList>(_GetBookMarkList)(navigate, static_cast<void*>(list)) : -1;
}

namespace GoogleLink {
void Register() {
  vcl::RegisterComponents(
      "ZarnMelvan", {{"TGoogleLink", [](vcl::TComponent* owner) -> vcl::TComponent* {
                        return vcl::NewComponent<TGoogleLink>(owner);
                      }}});
}
}  // namespace GoogleLink
