/*
 * Answers questions about the process by reading its environment variables and /proc/self, then
 * converts what it finds to the Windows-1251 strings callers work with. The data and config
 * folders come from XDG variables, with a fallback below the home folder. Parameters are served
 * from a list cached on first use, while the program path is read again on each call.
 */
#include "platform/win/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Paths.h"

namespace win {
namespace {
std::string HomeFolder() {
  // An empty HOME counts as unset; the password database entry of the real user id is tried next.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
AnsiString XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative value such as "data" is passed over, so the folder never depends on the current
  // one.
  if (value && value[0] == '/') return ExcludeTrailingPathDelimiter(FromNativePath(value));
  return FromNativePath(HomeFolder() + "/" + fallback);
}

// The process's own argument vector, read once from the kernel's copy.
const std::vector<std::string>& Arguments() {
  static const std::vector<std::string> args = [] {
    std::vector<std::string> out;
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return out;
    std::string current;
    for (int c; (c = std::fgetc(f)) != EOF;) {
      // A zero byte ends each argument. Empty arguments are stored too, so the indexes after them
      // do not shift.
      if (c) {
        current += static_cast<char>(c);
        continue;
      }
      out.push_back(current);
      current.clear();
    }
    std::fclose(f);
    if (!current.empty()) out.push_back(current);
    return out;
  }();
  return args;
}
}  // namespace

int ParamCount() {
  const auto& args = Arguments();
  // Element 0 is the program's name and is not counted: {"app", "-x", "f"} gives 2.
  return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

AnsiString ParamStr(int index) {
  if (index == 0) return ProgramPath();
  const auto& args = Arguments();
  if (index < 0 || static_cast<size_t>(index) >= args.size()) return {};
  return text::Utf8ToAnsi(args[static_cast<size_t>(index)]);
}

std::optional<AnsiString> FindEnvironmentVariable(std::string_view name) {
  std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  return text::Utf8ToAnsi(value);
}

AnsiString GetEnvironmentVariable(std::string_view name) {
  if (auto value = FindEnvironmentVariable(name)) return *value;
  if (text::AnsiSameText(name, "APPDATA")) return UserDataFolder();
  return {};
}

AnsiString UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

AnsiString UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

AnsiString ProgramPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path silently and adds no terminator. A result that fills the buffer
    // may be incomplete, so the buffer doubles (4096, 8192, ...) and the link is read again.
    if (static_cast<size_t>(n) < buffer.size())
      return FromNativePath(std::string_view(buffer.data(), static_cast<size_t>(n)));
    buffer.resize(buffer.size() * 2);
  }
}

AnsiString ProgramFolder() { return ExtractFilePath(ProgramPath()); }
}  // namespace win
