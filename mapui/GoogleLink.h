#pragma once
// The online-map tile module binding: loads "Vorta.dll" once per component,
// looks up its exports and forwards to them. A module that cannot be loaded,
// or lacks any export, counts as missing; callers learn of it only from the
// version text.
#include <cstdint>

#include "platform/text/Ansi.h"
#include "platform/vcl/Components.h"
#include "platform/win/WinTypes.h"

namespace vcl {
class TStrings;
}

// What DllVersion reads while the module is missing.
extern const char* const kVortaInaccessible;

class TGoogleLink : public vcl::TComponent {
 public:
  explicit TGoogleLink(vcl::TComponent* AOwner);
  ~TGoogleLink() override;

  AnsiString DllVersion() const { return get_Version(); }
  // Kept, never read back.
  void SetDllVersion(const AnsiString& s) { DllVersion_ = s; }
  AnsiString get_Version() const;
  bool Present() const { return module_ != nullptr; }

  // Each forwards to its export; with the module missing they answer -1 (a
  // null handle for the handle-returning ones) and touch nothing.
  int32_t GetBitmapCoord(int32_t* px, int32_t* py, float lat, float lon, int32_t zoom);
  int32_t GetAngleCoord(float* lat, float* lon, int32_t px, int32_t py, int32_t zoom);
  int32_t GetDiscret(float lat, float lon, int32_t zoom);
  int32_t GetBlockNum(int32_t* tx, int32_t* ty, int32_t* ox, int32_t* oy, int32_t px, int32_t py, int32_t zoom);
  int32_t GetBlockName(int32_t x, int32_t y, int32_t zoom, char* buffer);
  int32_t GetBlockImageFromHTTP(int32_t x, int32_t y, int32_t zoom, char* cachePath, int32_t kind, uint8_t flag,
                                uint8_t useCache, char* proxy, int32_t timeout);
  int32_t GetBlockImageFromHTTPEX(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath, int32_t kind,
                                  uint8_t flag, uint8_t useCache, char* proxy, int32_t timeout);
  int32_t GetBlockMapFromHTTPEX(void** data, int32_t x, int32_t y, int32_t zoom, char* cachePath, int32_t kind,
                                uint8_t flag, uint8_t useCache, char* proxy, int32_t timeout);
  int32_t CloseHTTP(void** data);
  int32_t CreateRectangleBitmap(int32_t px, int32_t py, int32_t width, int32_t height, int32_t zoom, void* cache,
                                char* cachePath, int32_t kind, void* bitmap, uint8_t flag, uint8_t useCache,
                                char* proxy);
  int32_t CreateRectangleBitmapDiscret(float lat, float lon, int32_t width, int32_t height, int32_t discret,
                                       int32_t zoom, void* cache, char* cachePath, int32_t kind, void* bitmap,
                                       uint8_t flag, uint8_t useCache, char* proxy);
  int32_t CreateCompactCashe(char* path, char* name);
  void* ConnectToCashe(char* path);
  int32_t DisconnectCashe(void* cache);
  void* NavigateOpen(char* path);
  int32_t NavigateClose(void* navigate);
  int32_t AddNavigateBookmark(void* navigate, int32_t zoom, float lat, float lon, char* name);
  int32_t DeleteNavigateBookmark(void* navigate, int32_t index);
  int32_t GetNavigateBookmark(void* navigate, int32_t index, float* lat, float* lon, char* name);
  int32_t GetBookMarkList(void* navigate, vcl::TStrings* list);

 private:
  void Unbind();

  HMODULE module_;
  void* _vortadllinfo;
  void* _GetBitmapCoord;
  void* _GetAngleCoord;
  void* _GetDiscret;
  void* _GetBlockNum;
  void* _GetBlockName;
  void* _GetBlockImageFromHTTP;
  void* _GetBlockImageFromHTTPEX;
  void* _GetBlockMapFromHTTPEX;
  void* _CloseHTTP;
  void* _CreateRectangleBitmap;
  void* _CreateRectangleBitmapDiscret;
  void* _CreateCompactCashe;
  void* _ConnectToCashe;
  void* _DisconnectCashe;
  void* _NavigateOpen;
  void* _NavigateClose;
  void* _AddNavigateBookmark;
  void* _DeleteNavigateBookmark;
  void* _GetNavigateBookmark;
  void* _GetBookMarkList;
  AnsiString DllVersion_;
};

namespace GoogleLink {
// Puts TGoogleLink on the palette page "ZarnMelvan".
void Register();
}  // namespace GoogleLink
