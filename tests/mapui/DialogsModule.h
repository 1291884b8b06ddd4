#pragma once
// The dialogs module the build makes, copied into a private module folder
// (NUVO_MODULE_DIR) so a test can take it away or replace it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/Ansi.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Environment.h"
#include "tests/support/Support.h"

namespace mapuitest {
namespace fs = std::filesystem;

inline fs::path BuiltDialogsModule() {
  return fs::path(std::string(win::ProgramFolder())) / ".." / "dll" / "zarndialogs.so";
}

class TModuleFolder {
 public:
  TModuleFolder() {
    ::setenv("NUVO_MODULE_DIR", dir_.Path().c_str(), 1);
    ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
  }
  ~TModuleFolder() {
    ::unsetenv("NUVO_MODULE_DIR");
    ::unsetenv("NUVO_REGISTRY");
  }
  TModuleFolder(const TModuleFolder&) = delete;
  TModuleFolder& operator=(const TModuleFolder&) = delete;

  fs::path Module() const { return dir_.Path() / "zarndialogs.so"; }
  // A fresh file each time, so the loader never sees the old one again.
  void Install(const fs::path& from) {
    fs::remove(Module());
    fs::copy_file(from, Module());
  }
  void InstallBuilt() {
    ASSERT_TRUE(fs::exists(BuiltDialogsModule())) << "build the zarndialogs target: " << BuiltDialogsModule();
    Install(BuiltDialogsModule());
  }
  void Remove() { fs::remove(Module()); }
  // Whether the process has the module mapped now.
  static bool Mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find("/zarndialogs.so") != std::string::npos) return true;
    return false;
  }

 private:
  testsupport::TempDir dir_;
};

// The controls of a form of one kind, in the order they were put on it.
template <class T>
std::vector<T*> ControlsOf(vcl::TWinControl& parent) {
  std::vector<T*> out;
  for (int i = 0; i < parent.ControlCount(); ++i)
    if (auto* c = dynamic_cast<T*>(parent.Controls(i))) out.push_back(c);
  return out;
}

inline AnsiString A(const char* utf8) { return text::Utf8ToAnsi(utf8); }
}  // namespace mapuitest
