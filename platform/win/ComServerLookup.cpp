// Activation finds the program of a local-server class under its LocalServer32 key.
#include "platform/com/Remoting.h"
#include "platform/text/Ansi.h"
#include "platform/win/Registry.h"

namespace {
const bool kInstalled = [] {
  com::SetLocalServerResolver([](const CLSID& clsid) -> std::optional<std::string> {
    try {
      win::TRegistry reg(win::HKEY_CLASSES_ROOT);
      if (!reg.OpenKeyReadOnly("\\CLSID\\" + com::FormatGuid(clsid) + "\\LocalServer32")) return std::nullopt;
      AnsiString command = reg.ReadString("");
      if (command.empty()) return std::nullopt;
      return text::AnsiToUtf8(command);
    } catch (...) {
      return std::nullopt;
    }
  });
  return true;
}();
}  // namespace
