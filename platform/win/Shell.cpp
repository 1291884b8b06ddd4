/*
 * Opens a document by starting the desktop's opener program as a process of its own. Both entry
 * points check that the target exists, shape its name into one argument and hand it to Spawn,
 * which leaves a detached thread to collect the exit status. Success means that the opener was
 * started, not that it could show the document.
 */
#include "platform/win/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Ansi.h"
#include "platform/win/Paths.h"

extern char** environ;

namespace win {
namespace {
std::string OpenerProgram() {
  if (const char* opener = std::getenv("NUVO_SHELL_OPEN"); opener && *opener) return opener;
  return "xdg-open";
}

bool IsUrl(std::string_view file) {
  size_t colon = file.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(file[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// The opener's argument: a native path that cannot be taken for an option.
std::string DocumentArgument(std::string_view file) {
  if (IsUrl(file)) return std::string(file);
  std::string native = ToNativePath(file);
  // "-a.txt" becomes "./-a.txt", which still names the same file.
  if (!native.empty() && native.front() == '-') native = "./" + native;
  return native;
}

// Whether the file (relative ones against the working folder) is there.
bool DocumentExists(std::string_view file, std::string_view directory) {
  if (IsUrl(file)) return true;
  AnsiString path(file);
  bool relative = !path.empty() && !IsPathDelimiter(path.front());
  // Spawn makes directory the opener's working folder, so a relative name is checked where the
  // opener will resolve it.
  if (relative && !directory.empty()) path = IncludeTrailingPathDelimiter(directory) + path;
  return FileExists(path) || DirectoryExists(path);
}

bool Spawn(const std::vector<std::string>& args, std::string_view directory) {
  std::vector<char*> argv;
  // The pointers borrow from args, which must stay unchanged until posix_spawnp returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir = ToNativePath(directory);
  // The folder changes in the child only; this process keeps its own.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reap the opener whenever it ends, so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    // A wait broken by a signal is repeated; any other error ends the thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
}  // namespace

intptr_t ShellExecute(HWND, std::string_view verb, std::string_view file,
                      std::string_view parameters, std::string_view directory, int) {
  if (!verb.empty() && !text::AnsiSameText(verb, "open")) return SE_ERR_NOASSOC;
  if (!parameters.empty() || file.empty()) return SE_ERR_NOASSOC;
  if (!DocumentExists(file, directory)) return SE_ERR_FNF;
  if (!Spawn({OpenerProgram(), DocumentArgument(file)}, directory)) return SE_ERR_NOASSOC;
  return SE_ERR_SUCCESS;
}

intptr_t ShellOpenNative(HWND, std::string_view nativeFile) {
  std::string native(nativeFile);
  struct stat st {};
  // stat takes the native bytes unconverted and accepts folders as well as files.
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return SE_ERR_FNF;
  if (native.front() == '-') native = "./" + native;
  if (!Spawn({OpenerProgram(), native}, {})) return SE_ERR_NOASSOC;
  return SE_ERR_SUCCESS;
}
}  // namespace win
