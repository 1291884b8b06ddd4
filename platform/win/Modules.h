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

// As LoadLibrary, looking first in folder (native, absolute; "" for none):
// a module found beside the library that asks for it comes before the
// program's own folder.
HMODULE LoadLibraryFrom(std::string_view folder, std::string_view name);
std::string FindModuleFileFrom(std::string_view folder, std::string_view name);
// The folder (native, with a trailing "/") of the loaded file whose code or
// data holds address; "" when it cannot be told.
std::string ModuleFolderOf(const void* address);
}  // namespace win
