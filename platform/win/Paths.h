#pragma once
// Windows-style paths on Linux: "\" and "/" both separate, text is Windows-1251.
#include <string>
#include <string_view>

#include "platform/text/Ansi.h"

namespace win {
// The UTF-8 path with "/" separators that the Linux calls take.
std::string ToNativePath(std::string_view ansiPath);
// A Linux (UTF-8) path as the system's Windows-1251 text.
AnsiString FromNativePath(std::string_view nativePath);

bool IsPathDelimiter(char c);

// The class library's path helpers. A drive colon ("C:") also ends a folder part.
// Folder part including its trailing delimiter; "" when there is none.
AnsiString ExtractFilePath(std::string_view path);
// Everything after the last delimiter.
AnsiString ExtractFileName(std::string_view path);
// From the last "." of the file name on ("" when the name has none).
AnsiString ExtractFileExt(std::string_view path);
// Replaces the extension (or appends one); ext carries its own ".".
AnsiString ChangeFileExt(std::string_view path, std::string_view ext);
// Appends a delimiter unless the path ends in one: "/" for a path written with
// "/" only, else "\".
AnsiString IncludeTrailingPathDelimiter(std::string_view path);
AnsiString ExcludeTrailingPathDelimiter(std::string_view path);

bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
}  // namespace win
