#pragma once
// The tests' host of the plug-in: a private registry, the library registered
// as an installer registers it and created by its ProgID through COM
// activation, calls made through the interface tables by position as the
// host application makes them, and every box the plug-in shows recorded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "common/imports/PalixPlugin.h"
#include "platform/com/Activation.h"
#include "platform/text/Ansi.h"
#include "platform/win/MessageBoxes.h"
#include "platform/win/Paths.h"
#include "runtime/settings/USettings.h"
#include "tests/support/ContainerWriter.h"
#include "tests/support/Support.h"

namespace plugintest {
inline const CLSID kPluginClass = com::GuidOf("{17DEC08D-9610-4172-8D47-85699940EDD7}");
inline const IID kINuvoPlugin = com::GuidOf("{7C63A802-89B4-4D0F-8ED1-293A4492F658}");

// Method n (1-based, after the seven of IDispatch) of an interface table.
template <class... A>
HRESULT CallMethod(void* face, int n, A... args) {
  using Method = HRESULT (*)(void*, A...);
  void** table = *static_cast<void***>(face);
  return reinterpret_cast<Method>(table[6 + n])(face, args...);
}

inline std::string Utf8(BSTR b) { return text::Utf16ToUtf8(com::BstrView(b)); }

// A text answered through method n, freed as the host frees it.
inline std::string TextOf(void* face, int n, HRESULT* hr = nullptr) {
  BSTR b = nullptr;
  HRESULT r = CallMethod(face, n, &b);
  if (hr) *hr = r;
  std::string out = b ? Utf8(b) : "<null>";
  SysFreeString(b);
  return out;
}

// A script project with the given functions (bodies in UTF-8) and, when given, one
// menu whose items call them.
struct Function {
  std::string Name, Params, Body;
};
inline void WriteProject(const std::string& path, const std::vector<Function>& functions,
                         const std::vector<std::pair<std::string, std::string>>& menuItems = {}) {
  testsupport::ProjectBlock p;
  p.Functions.Language = 0;
  for (const Function& f : functions) p.Functions.Functions.push_back({f.Name, f.Params, text::Utf8ToAnsi(f.Body)});
  if (!menuItems.empty()) {
    testsupport::MenuBlock menu;
    menu.Name = "Main";
    for (auto& [caption, function] : menuItems)
      menu.Items.push_back({text::Utf8ToAnsi(caption), "", function, function});
    p.Menus.push_back(menu);
  }
  testsupport::ProjectFile(p).SaveToFile(path);
}

class PluginHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NUVO_REGISTRY", dir_.File("registry.reg").c_str(), 1);
    boxes_ = std::make_unique<win::TMessageBoxResponders>([](const win::TMessageBoxRequest&) {});
    ASSERT_EQ(Register(), S_OK);
  }

  void TearDown() override {
    ReleaseAll();
    CoFreeUnusedLibraries();
    boxes_.reset();
    ::unsetenv("NUVO_REGISTRY");
  }

  // The library's entry point, looked up in a load of our own (dropped again).
  static HRESULT CallEntry(const char* name) {
    void* lib = ::dlopen(NUVO_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, name));
    HRESULT hr = entry ? entry() : CO_E_ERRORINDLL;
    ::dlclose(lib);
    return hr;
  }
  static HRESULT Register() { return CallEntry("DllRegisterServer"); }

  // The loaded library's answer, without loading it.
  static HRESULT CanUnloadNow() {
    void* lib = ::dlopen(NUVO_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return E_UNEXPECTED;
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllCanUnloadNow"));
    HRESULT hr = entry ? entry() : E_UNEXPECTED;
    ::dlclose(lib);
    return hr;
  }
  static bool Loaded() {
    void* lib = ::dlopen(NUVO_PLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (lib) ::dlclose(lib);
    return lib != nullptr;
  }

  // A new plug-in object as the host gets it: by ProgID, in-process, asking for IPlugin.
  IPlugin* Create() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"nuvoplug.NuvoPlugin", &clsid), S_OK);
    IPlugin* plugin = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPlugin, reinterpret_cast<void**>(&plugin)),
              S_OK);
    if (plugin) held_.push_back(plugin);
    return plugin;
  }
  // Keeps an interface the test got until the end of the test.
  template <class T>
  T* Hold(T* face) {
    if (face) held_.push_back(face);
    return face;
  }
  void ReleaseAll() {
    for (IUnknown* u : held_) u->Release();
    held_.clear();
  }
  // The plug-in's default-script path in the registry.
  static void SetDefaultScript(const std::string& path) { WriteDefaultScriptPath(win::FromNativePath(path)); }
  static std::string DefaultScript() { return text::AnsiToUtf8(ReadDefaultScriptPath()); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const win::TMessageBoxRequest& r : boxes_->Shown()) out.push_back(text::AnsiToUtf8(r.Text));
    return out;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<win::TMessageBoxResponders> boxes_;
  std::vector<IUnknown*> held_;
};
}  // namespace plugintest
