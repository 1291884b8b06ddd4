/*
 * Checks how a module name such as zarn.dll is turned into a .so file, and how the folder of
 * loaded code is found. Copies of the maths library under other names serve as modules, so they
 * can really be loaded and the path tells which copy was chosen. NUVO_MODULE_DIR names the fixed
 * folder while the first test runs.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/Modules.h"
#include "tests/support/Support.h"

namespace {
namespace fs = std::filesystem;

// Finds the file through the address of cos; an empty result makes the test skip.
std::string MathLibraryFile() {
  void* sym = ::dlsym(RTLD_DEFAULT, "cos");
  Dl_info info{};
  if (!sym || !::dladdr(sym, &info) || !info.dli_fname) return {};
  return fs::canonical(info.dli_fname).string();
}

TEST(ModulesFrom, TheAskingLibrarysFolderComesFirstThenTheFixedOnes) {
  std::string lib = MathLibraryFile();
  if (lib.empty()) GTEST_SKIP() << "no maths library in this process";
  testsupport::TempDir dir;
  fs::create_directories(dir.Path() / "beside");
  fs::create_directories(dir.Path() / "modules");
  // zarn.so lies in both folders to show the order, only.so in the fixed one to show the fallback.
  fs::copy_file(lib, dir.Path() / "beside" / "zarn.so");
  fs::copy_file(lib, dir.Path() / "modules" / "zarn.so");
  fs::copy_file(lib, dir.Path() / "modules" / "only.so");
  ::setenv("NUVO_MODULE_DIR", (dir.Path() / "modules").c_str(), 1);
  std::string beside = (dir.Path() / "beside").string();
  struct Case {
    std::string folder;
    const char* name;
    std::string expected;
  } cases[] = {
      {beside, "zarn.dll", beside + "/zarn.so"},
      {beside + "/", "zarn.dll", beside + "/zarn.so"},
      {beside, "only.dll", (dir.Path() / "modules" / "only.so").string()},
      {"", "zarn.dll", (dir.Path() / "modules" / "zarn.so").string()},
      {"relative", "zarn.dll", (dir.Path() / "modules" / "zarn.so").string()},
      {beside, "../modules/zarn.so", ""},
      {beside, "missing.dll", ""},
  };
  // An empty or relative folder is passed over, and a name with a path finds nothing, though that
  // file exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    EXPECT_EQ(win::FindModuleFileFrom(c.folder, c.name), c.expected);
  }
  HMODULE m = win::LoadLibraryFrom(beside, "zarn.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(win::GetProcAddress(m, "cos"), nullptr);
  EXPECT_EQ(win::ModuleFolderOf(win::GetProcAddress(m, "cos")), beside + "/");
  win::FreeLibrary(m);
  ::unsetenv("NUVO_MODULE_DIR");
}

TEST(ModulesFrom, TheFolderOfCodeInThisProgram) {
  // Static, so that its address lies in the program's image and not on the stack.
  static int here = 0;
  EXPECT_EQ(win::ModuleFolderOf(&here), fs::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(win::ModuleFolderOf(nullptr), "");
}
}  // namespace
