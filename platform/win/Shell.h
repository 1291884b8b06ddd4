#pragma once
// The shell's verbs. "open" hands a document to the desktop's opener program
// (xdg-open, or the program named by NUVO_SHELL_OPEN), started directly with an
// argument vector: no command line is ever put together for a shell.
#include <cstdint>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace win {
// Results of ShellExecute at or below 32 are failures.
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_NOASSOC = 31;
constexpr intptr_t SE_ERR_SUCCESS = 42;

// verb "open" (or "") opens file (Windows-1251, "\" or "/"); a directory
// becomes the opener's working folder. Parameters are not passed to documents:
// a non-empty parameter text is refused with SE_ERR_NOASSOC, as is any other
// verb. A file that does not exist gives SE_ERR_FNF. The opener runs on its
// own; the call does not wait for it.
intptr_t ShellExecute(HWND owner, std::string_view verb, std::string_view file,
                      std::string_view parameters, std::string_view directory, int showCommand);
// The verb "open" of a file named natively (UTF-8, "/"): for names that the
// system's code page cannot hold. Results as ShellExecute's.
intptr_t ShellOpenNative(HWND owner, std::string_view nativeFile);
}  // namespace win
