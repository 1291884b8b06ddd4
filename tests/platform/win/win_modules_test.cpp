/*
 * Checks where modules are looked for and how Windows names map to files on Linux. The fixture
 * copies one real library under several names into a module folder and into the current folder, so
 * whether a load works depends on name and place alone. Bare names are found in the module folder,
 * relative paths are refused, and absolute paths are taken as given.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/Modules.h"
#include "tests/support/Support.h"

namespace {
namespace fs = std::filesystem;

// A real shared library to copy around as a module: the maths library that
// every C++ program has loaded.
std::string MathLibraryFile() {
  // Finds a function that is already loaded and asks the loader which file it came from. An empty
  // result makes the fixture skip its tests.
  void* sym = ::dlsym(RTLD_DEFAULT, "cos");
  Dl_info info{};
  if (!sym || !::dladdr(sym, &info) || !info.dli_fname) return {};
  return fs::canonical(info.dli_fname).string();
}

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = MathLibraryFile();
    if (lib_.empty()) GTEST_SKIP() << "no maths library in this process";
    fs::create_directories(dir_.Path() / "modules");
    fs::create_directories(dir_.Path() / "cwd");
    fs::copy_file(lib_, dir_.Path() / "modules" / "Vorta.so");
    fs::copy_file(lib_, dir_.Path() / "modules" / "libzarn.so");
    fs::copy_file(lib_, dir_.Path() / "cwd" / "Here.so");
    fs::copy_file(lib_, dir_.Path() / "cwd" / "Here.dll");
    ::setenv("NUVO_MODULE_DIR", (dir_.Path() / "modules").c_str(), 1);
    // Saved only once a library was found. After a skip it stays empty, which tells TearDown to
    // leave the current folder alone.
    oldCwd_ = fs::current_path();
    fs::current_path(dir_.Path() / "cwd");
  }
  void TearDown() override {
    // Leaves the temporary folder before dir_ is destroyed.
    if (!oldCwd_.empty()) fs::current_path(oldCwd_);
    ::unsetenv("NUVO_MODULE_DIR");
  }

  testsupport::TempDir dir_;
  std::string lib_;
  fs::path oldCwd_;
};

TEST_F(ModulesTest, LoadsByWindowsNameFromTheModuleFolder) {
  // "Vorta.dll" is found as Vorta.so and "zarn.dll" as libzarn.so.
  for (const char* name : {"Vorta.dll", "vorta.DLL", "Vorta.so", "zarn.dll"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "vorta.DLL") {
      EXPECT_EQ(win::LoadLibrary(name), nullptr) << "file names keep their case on Linux";
      continue;
    }
    HMODULE m = win::LoadLibrary(name);
    ASSERT_NE(m, nullptr);
    using CosFn = double (*)(double);
    auto cosine = reinterpret_cast<CosFn>(win::GetProcAddress(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(win::GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_TRUE(win::FreeLibrary(m));
  }
}

TEST_F(ModulesTest, NeverLoadsFromTheCurrentFolder) {
  ASSERT_TRUE(fs::exists("Here.so"));
  // These files exist, apart from the empty name, so a null result means the path was refused. The
  // last path even leads to a file that loads by its bare name.
  for (const char* name : {"Here.so", "Here.dll", "./Here.so", ".\\Here.dll", "../cwd/Here.so",
                           "..\\modules\\Vorta.so", ""}) {
    EXPECT_EQ(win::LoadLibrary(name), nullptr) << name;
    EXPECT_EQ(win::FindModuleFile(name), "") << name;
  }
  EXPECT_EQ(win::LoadLibrary("Missing.dll"), nullptr);
  EXPECT_EQ(win::GetProcAddress(nullptr, "cos"), nullptr);
  EXPECT_FALSE(win::FreeLibrary(nullptr));
}

TEST_F(ModulesTest, AnAbsolutePathIsLoadedAsItIs) {
  std::string here = (dir_.Path() / "cwd" / "Here.so").string();
  HMODULE m = win::LoadLibrary(here);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(win::GetProcAddress(m, "cos"), nullptr);
  win::FreeLibrary(m);
}

TEST(ModuleFolders, AModuleFolderMustBeAbsolute) {
  ::setenv("NUVO_MODULE_DIR", ".", 1);
  // The full path in the result shows that the match came from the program's folder and not from
  // ".".
  EXPECT_EQ(win::FindModuleFile("platform_win_modules_test"),
            std::string(fs::canonical("/proc/self/exe").parent_path()) + "/platform_win_modules_test")
      << "the program's folder is searched";
  ::unsetenv("NUVO_MODULE_DIR");
}
}  // namespace
