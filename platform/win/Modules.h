#pragma once
// Loadable modules. A module is named as the system names it ("Vorta.dll");
// it is looked for only in fixed folders, the program's own folder and then
// the module folder of NUVO_MODULE_DIR, never in the current folder, and
// "X.dll" also matches "X.so" and "libX.so" there. An absolute path is loaded
// as it is.
#include <string_view>

#include "platform/text/Ansi.h"
#include "platform/win/WinTypes.h"

namespace win {
// nullptr when no fixed folder holds the module or it does not load.
HMODULE LoadLibrary(std::string_view name);
// The exported symbol's address, or nullptr.
void* GetProcAddress(HMODULE module, std::string_view name);
BOOL FreeLibrary(HMODULE module);

// The file LoadLibrary would load for name ("" when none), native form.
std::string FindModuleFile(std::string_view name);
}  // namespace win
