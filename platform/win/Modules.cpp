/*
 * Turns a module name into a file path and hands that path to the dynamic loader. Both load calls
 * resolve through FindModuleFileFrom first, so dlopen gets a found file and not the bare name.
 * ModuleFolderOf yields a folder in the form the "first" argument takes, which lets a library load
 * its neighbours. Nothing is cached: each lookup builds its folder list again.
 */
#include "platform/win/Modules.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Environment.h"
#include "platform/win/Paths.h"

namespace win {
namespace {
std::vector<std::string> SearchFolders(std::string_view first) {
  std::vector<std::string> folders;
  // A relative first folder is dropped, since it would depend on the current folder.
  if (!first.empty() && first.front() == '/') {
    folders.emplace_back(first);
    if (folders.back().back() != '/') folders.back() += '/';
  }
  AnsiString program = ProgramFolder();
  if (!program.empty()) folders.push_back(ToNativePath(program));
  if (const char* dir = std::getenv("NUVO_MODULE_DIR"); dir && dir[0] == '/')
    folders.push_back(std::string(dir) + "/");
  return folders;
}

// A relative name may name a file below a folder, never climb out of it.
bool ClimbsOut(const std::string& native) {
  // Compares whole parts between slashes: "a/../b" is refused, "a..b/c" passes.
  size_t start = 0;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    if (native.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// "X.dll" also stands for the Linux forms of the same module.
std::vector<std::string> FileNames(const std::string& native) {
  // "sub/X.dll" gives "sub/X.dll", "sub/X.so" and "sub/libX.so", tried in that order.
  std::vector<std::string> names{native};
  AnsiString ext = ExtractFileExt(native);
  if (!text::AnsiSameText(ext, ".dll")) return names;
  std::string stem = native.substr(0, native.size() - ext.size());
  names.push_back(stem + ".so");
  size_t slash = stem.rfind('/');
  std::string folder = slash == std::string::npos ? "" : stem.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
  names.push_back(folder + "lib" + base + ".so");
  return names;
}

bool IsRegularFile(const std::string& native) { return FileExists(FromNativePath(native)); }
}  // namespace

std::string FindModuleFile(std::string_view name) { return FindModuleFileFrom({}, name); }

std::string FindModuleFileFrom(std::string_view first, std::string_view name) {
  std::string native = ToNativePath(name);
  if (native.empty()) return {};
  if (native.front() == '/') return IsRegularFile(native) ? native : std::string();
  if (ClimbsOut(native)) return {};
  while (native.rfind("./", 0) == 0) native.erase(0, 2);
  // Folder order outranks name form: "libX.so" in an earlier folder wins over "X.dll" in a later
  // one.
  for (const auto& folder : SearchFolders(first))
    for (const auto& file : FileNames(native))
      if (IsRegularFile(folder + file)) return folder + file;
  return {};
}

HMODULE LoadLibrary(std::string_view name) { return LoadLibraryFrom({}, name); }

HMODULE LoadLibraryFrom(std::string_view folder, std::string_view name) {
  std::string file = FindModuleFileFrom(folder, name);
  if (file.empty()) return nullptr;
  // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
  // module's symbols from resolving those of libraries loaded later.
  return static_cast<HMODULE>(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) return {};
  // Symbolic links are followed, so the folder is the real file's. The buffer is malloc'ed and
  // must be freed.
  char* resolved = ::realpath(info.dli_fname, nullptr);
  if (!resolved) return {};
  std::string path(resolved);
  std::free(resolved);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

void* GetProcAddress(HMODULE module, std::string_view name) {
  if (!module) return nullptr;
  // dlsym needs a terminating zero, which a string_view does not promise.
  std::string symbol(name);
  return ::dlsym(module, symbol.c_str());
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return 0;
  // dlclose answers 0 on success, the reverse of BOOL.
  return ::dlclose(module) == 0 ? 1 : 0;
}
}  // namespace win
