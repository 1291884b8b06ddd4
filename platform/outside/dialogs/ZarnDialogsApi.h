#pragma once
// The exports of the dialogs module as its callers bind them by name. Texts
// are NUL-terminated Windows-1251; results are signed 32-bit.
#include <cstdint>

#include "platform/win/Modules.h"

namespace zarndialogs {
using TParamDialog = int32_t (*)(const char* caption, const char* layout, void* data, int32_t width,
                                 int32_t height);
using TDlgBox = int32_t (*)(const char* caption, const char* text, const char* button1, const char* button2,
                            uint32_t textColor, uint32_t backColor, const char* icon);
using TDlgInBox = int32_t (*)(const char* caption, const char* text, const char* button1, const char* button2,
                              uint32_t textColor, uint32_t backColor, const char* icon, char* buffer);
using TDllInfo = void (*)(char* buffer);
using TSetSetting = void (*)(const char* section, const char* name, const char* value);
using TGetSetting = void (*)(const char* section, const char* name, char* buffer);

// Buffer sizes the callers hand in; the module writes at most size - 1
// bytes and a NUL into each.
constexpr int kFieldSize = 256;
constexpr int kInputSize = 256;
constexpr int kSettingSize = 512;
constexpr int kInfoSize = 1024;

// One call's hold on the module: loaded by name beside the binary that holds
// caller (an address of the calling code's own), then from the fixed folders
// (never the current one); freed when it goes.
class TDialogsModule {
 public:
  explicit TDialogsModule(const void* caller)
      : module_(win::LoadLibraryFrom(win::ModuleFolderOf(caller), "zarndialogs.dll")) {}
  ~TDialogsModule() {
    if (module_) win::FreeLibrary(module_);
  }
  TDialogsModule(const TDialogsModule&) = delete;
  TDialogsModule& operator=(const TDialogsModule&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  // nullptr when the module or the export is missing.
  template <class F>
  F Export(const char* name) const {
    return reinterpret_cast<F>(win::GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};
}  // namespace zarndialogs
