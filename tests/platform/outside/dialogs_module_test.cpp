/*
 * Loads the built zarndialogs module with dlopen and calls its exports through pointers found by
 * name. The fixture gives a test its own registry file before loading and unloads the module
 * afterwards. The test passes null and overlong arguments and looks at guard bytes behind the
 * buffers.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/outside/dialogs/ZarnDialogsApi.h"
#include "platform/win/Environment.h"
#include "tests/support/Support.h"

namespace {
namespace fs = std::filesystem;

// The module the build makes, opened as its callers open it.
class DialogsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path built = fs::path(std::string(win::ProgramFolder())) / ".." / "dll" / "zarndialogs.so";
    ASSERT_TRUE(fs::exists(built)) << "build the zarndialogs target: " << built;
    ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror explains it, instead of at a
    // later call.
    module_ = ::dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when module_ may still be null.
    if (module_) ::dlclose(module_);
    ::unsetenv("NUVO_REGISTRY");
  }
  template <class F>
  F Export(const char* name) {
    // Gives null for a name the module does not export; the test checks for that before calling.
    return reinterpret_cast<F>(::dlsym(module_, name));
  }
  testsupport::TempDir dir_;
  void* module_ = nullptr;
};

TEST_F(DialogsModuleTest, MissingArgumentsAreEmptyTextsAndNothingIsWrittenOutOfBounds) {
  auto dialog = Export<zarndialogs::TParamDialog>("_ParamDialog");
  auto info = Export<zarndialogs::TDllInfo>("_zarndialogsdllinfo");
  auto set = Export<zarndialogs::TSetSetting>("_SetSettingParamValue");
  auto get = Export<zarndialogs::TGetSetting>("_GetSettingParamValue");
  ASSERT_TRUE(dialog && info && set && get);
  ASSERT_NE(Export<zarndialogs::TDlgBox>("_ZarnDlgBox1"), nullptr);
  ASSERT_NE(Export<zarndialogs::TDlgInBox>("_ZarnDlgInBox1"), nullptr);
  EXPECT_EQ(dlsym(module_, "ParseLayout"), nullptr);

  EXPECT_EQ(dialog(nullptr, nullptr, nullptr, 0, 0), -1) << "no layout: nothing shown";
  info(nullptr);
  // Eight bytes more than the module may use, filled with 'x', so that a write past kInfoSize
  // shows.
  char text[zarndialogs::kInfoSize + 8];
  std::memset(text, 'x', sizeof text);
  info(text);
  EXPECT_LT(std::strlen(text), size_t(zarndialogs::kInfoSize));
  EXPECT_EQ(text[zarndialogs::kInfoSize], 'x');

  set(nullptr, nullptr, nullptr);
  set("Section", "Long", std::string(2000, 'v').c_str());
  char value[zarndialogs::kSettingSize + 8];
  std::memset(value, 'x', sizeof value);
  get("Section", "Long", value);
  // One byte of kSettingSize goes to the terminating zero.
  EXPECT_EQ(std::strlen(value), size_t(zarndialogs::kSettingSize - 1)) << "cut to the buffer";
  EXPECT_EQ(value[zarndialogs::kSettingSize], 'x');
  get("Section", "Missing", value);
  // The buffer still held the long value, so a missing setting has to overwrite it with an empty
  // text.
  EXPECT_STREQ(value, "");
  get(nullptr, nullptr, nullptr);
}
}  // namespace
