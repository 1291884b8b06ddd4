/*
 * Splits and joins path strings that may use either delimiter, and checks or creates folders on
 * disk. The string functions keep the caller's delimiters; ToNativePath changes them to '/' and
 * the text to UTF-8 just before a system call. The splitting functions share two index helpers, so
 * they agree on where the name and the extension begin.
 */
#include "platform/win/Paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace win {
namespace {
// Index just past the folder part of path (0 when there is none).
size_t FileNameStart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (IsPathDelimiter(c)) return i;
    // A colon counts only as the second character, after a drive letter: "C:a.txt" gives 2, so the
    // name is "a.txt".
    if (c == ':' && i == 2) return i;
  }
  return 0;
}

size_t ExtensionStart(std::string_view path) {
  size_t nameStart = FileNameStart(path);
  size_t dot = path.rfind('.');
  // A dot in the folder part is no extension. For "dir.d/name" the result is the path's length,
  // which makes the extension empty and lets ChangeFileExt simply append.
  if (dot == std::string_view::npos || dot < nameStart) return path.size();
  return dot;
}

bool StatMode(std::string_view path, mode_t kind) {
  if (path.empty()) return false;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as a file.
  if (::stat(ToNativePath(path).c_str(), &st) != 0) return false;
  return (st.st_mode & S_IFMT) == kind;
}
}  // namespace

std::string ToNativePath(std::string_view ansiPath) {
  std::string p(ansiPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return text::AnsiToUtf8(p);
}

AnsiString FromNativePath(std::string_view nativePath) { return text::Utf8ToAnsi(nativePath); }

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

AnsiString ExtractFilePath(std::string_view path) {
  return AnsiString(path.substr(0, FileNameStart(path)));
}

AnsiString ExtractFileName(std::string_view path) {
  return AnsiString(path.substr(FileNameStart(path)));
}

AnsiString ExtractFileExt(std::string_view path) {
  return AnsiString(path.substr(ExtensionStart(path)));
}

AnsiString ChangeFileExt(std::string_view path, std::string_view ext) {
  AnsiString out(path.substr(0, ExtensionStart(path)));
  out += ext;
  return out;
}

AnsiString IncludeTrailingPathDelimiter(std::string_view path) {
  AnsiString out(path);
  if (!out.empty() && IsPathDelimiter(out.back())) return out;
  // Only a path that has '/' and no '\\' gets '/'. Mixed, delimiter-free and empty paths get '\\'.
  bool slashOnly = out.find('/') != AnsiString::npos && out.find('\\') == AnsiString::npos;
  out += slashOnly ? '/' : '\\';
  return out;
}

AnsiString ExcludeTrailingPathDelimiter(std::string_view path) {
  AnsiString out(path);
  if (!out.empty() && IsPathDelimiter(out.back())) out.pop_back();
  return out;
}

bool FileExists(std::string_view path) { return StatMode(path, S_IFREG); }

bool DirectoryExists(std::string_view path) { return StatMode(path, S_IFDIR); }

bool ForceDirectories(std::string_view path) {
  if (path.empty()) return false;
  AnsiString trimmed = ExcludeTrailingPathDelimiter(path);
  // The path was a single delimiter, the root, so there is nothing to create.
  if (trimmed.empty()) return DirectoryExists(path);
  std::error_code ec;
  std::filesystem::create_directories(ToNativePath(trimmed), ec);
  // The outcome is judged by what exists afterwards, not by ec, so a folder that was already there
  // counts as success.
  return DirectoryExists(trimmed);
}
}  // namespace win
