/*
 * Gives each test its own module folder and registry file by pointing two environment variables
 * into a temporary directory. A test installs a file there, lets the code under test load it, and
 * then asks through Journal what the module was called with or through Mapped whether it is still
 * in the process.
 */
#pragma once
// The tile module the build makes, copied into a private module folder
// (NUVO_MODULE_DIR) so a test can take it away or put another file there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/Environment.h"
#include "platform/win/Modules.h"
#include "tests/support/Support.h"

namespace mapuitest {
class TTileModuleFolder {
 public:
  using path = std::filesystem::path;
  TTileModuleFolder() {
    ::setenv("NUVO_MODULE_DIR", dir_.Path().c_str(), 1);
    ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
  }
  ~TTileModuleFolder() {
    ::unsetenv("NUVO_MODULE_DIR");
    ::unsetenv("NUVO_REGISTRY");
  }
  TTileModuleFolder(const TTileModuleFolder&) = delete;
  TTileModuleFolder& operator=(const TTileModuleFolder&) = delete;

  static path Built(const char* name) { return path(std::string(win::ProgramFolder())) / ".." / "dll" / name; }
  path Module() const { return dir_.Path() / "Vorta.so"; }
  void Install(const path& from) {
    // copy_file fails when the target exists, so the old module goes first. Removing a file that
    // is not there is no error.
    std::filesystem::remove(Module());
    std::filesystem::copy_file(from, Module());
  }
  void InstallBuilt() {
    ASSERT_TRUE(std::filesystem::exists(Built("Vorta.so"))) << "build the Vorta target";
    Install(Built("Vorta.so"));
  }
  static bool Mapped() {
    // Linux lists the files mapped into the process here, so a match means the library is loaded
    // at this moment.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find("/Vorta.so") != std::string::npos) return true;
    return false;
  }
  // What the module was asked since the last read.
  static std::string Journal() {
    HMODULE m = win::LoadLibrary("Vorta.dll");
    if (!m) return {};
    using F = int32_t (*)(char*, int32_t);
    auto f = reinterpret_cast<F>(win::GetProcAddress(m, "VortaJournal"));
    std::string out;
    // Without the export, or with a count of 0 or less, the result is empty. The library is
    // released on either path, to balance the load above.
    if (f) {
      std::string buffer(1 << 20, '\0');
      int n = f(buffer.data(), int32_t(buffer.size()));
      if (n > 0) out = buffer.substr(0, size_t(n));
    }
    win::FreeLibrary(m);
    return out;
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  const path& Path() const { return dir_.Path(); }

 private:
  testsupport::TempDir dir_;
};
}  // namespace mapuitest
