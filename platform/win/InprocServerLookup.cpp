// Activation finds in-process libraries under InprocServer32 and classes of
// ProgIDs under HKEY_CLASSES_ROOT\<ProgID>\CLSID, as the registrars write them.
#include "platform/com/Activation.h"
#include "platform/text/Ansi.h"
#include "platform/win/Modules.h"
#include "platform/win/Paths.h"
#include "platform/win/Registry.h"

namespace {
const bool kInstalled = [] {
  com::SetInprocServerResolver([](const CLSID& clsid) -> std::optional<std::string> {
    try {
      win::TRegistry reg(win::HKEY_CLASSES_ROOT);
      if (!reg.OpenKeyReadOnly("\\CLSID\\" + com::FormatGuid(clsid) + "\\InprocServer32")) return std::nullopt;
      AnsiString file = reg.ReadString("");
      if (file.empty()) return std::nullopt;
      std::string native = win::ToNativePath(file);
      // A bare name is looked for where every module is, never in the current folder.
      if (native[0] != '/') native = win::FindModuleFile(file);
      return native;
    } catch (...) {
      return std::nullopt;
    }
  });
  com::SetProgIdResolver([](std::u16string_view progId) -> std::optional<CLSID> {
    try {
      AnsiString name = text::WideToAnsi(progId);
      if (name.empty() || name.find('\\') != AnsiString::npos) return std::nullopt;
      win::TRegistry reg(win::HKEY_CLASSES_ROOT);
      if (!reg.OpenKeyReadOnly("\\" + name + "\\CLSID")) return std::nullopt;
      return com::ParseGuid(reg.ReadString(""));
    } catch (...) {
      return std::nullopt;
    }
  });
  return true;
}();
}  // namespace
