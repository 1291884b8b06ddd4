#pragma once
// The process environment as the system sees it: Windows-1251 texts, APPDATA
// and the running program's own path.
#include <optional>
#include <string_view>

#include "platform/text/Ansi.h"

namespace win {
// The variable's value, or nullopt when it is not set.
std::optional<AnsiString> FindEnvironmentVariable(std::string_view name);
// The variable's value ("" when not set). APPDATA falls back to the user's
// data folder, since Linux sessions do not set it.
AnsiString GetEnvironmentVariable(std::string_view name);

// $XDG_DATA_HOME, else ~/.local/share (no trailing delimiter).
AnsiString UserDataFolder();
// $XDG_CONFIG_HOME, else ~/.config (no trailing delimiter).
AnsiString UserConfigFolder();

// The program's command-line parameters as the system sees them (Windows-1251).
// ParamStr(0) is the program's full path; a missing index gives "".
int ParamCount();
AnsiString ParamStr(int index);

// Full path of the running program (its executable file).
AnsiString ProgramPath();
// Its folder, with a trailing delimiter.
AnsiString ProgramFolder();
}  // namespace win
