#include "platform/com/InprocServer.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

namespace {
using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowProc = HRESULT (*)();

struct Library {
  void* Handle = nullptr;
  GetClassObjectProc GetClassObject = nullptr;
  CanUnloadNowProc CanUnloadNow = nullptr;
};

struct LibraryTable {
  std::mutex Lock;
  com::InprocServerResolver Resolver;
  std::map<std::string, Library> Loaded;  // by the file the registry names
};

LibraryTable& Libraries() {
  static LibraryTable table;
  return table;
}

// The loaded library, loading it on first use.
HRESULT Load(const std::string& file, Library& out) {
  LibraryTable& t = Libraries();
  std::lock_guard<std::mutex> guard(t.Lock);
  auto it = t.Loaded.find(file);
  if (it != t.Loaded.end()) {
    out = it->second;
    return S_OK;
  }
  // Only a full path is loaded: a bare name would be looked for in folders
  // the registry's writer did not mean.
  if (file.empty() || file[0] != '/') return CO_E_DLLNOTFOUND;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  Library lib;
  lib.Handle = handle;
  lib.GetClassObject = reinterpret_cast<GetClassObjectProc>(::dlsym(handle, "DllGetClassObject"));
  lib.CanUnloadNow = reinterpret_cast<CanUnloadNowProc>(::dlsym(handle, "DllCanUnloadNow"));
  if (!lib.GetClassObject) {
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  t.Loaded[file] = lib;
  out = lib;
  return S_OK;
}
}  // namespace

void CoFreeUnusedLibraries() {
  LibraryTable& t = Libraries();
  std::vector<std::pair<std::string, Library>> loaded;
  {
    std::lock_guard<std::mutex> guard(t.Lock);
    loaded.assign(t.Loaded.begin(), t.Loaded.end());
  }
  for (auto& [file, lib] : loaded) {
    // A library without the question is never asked to go.
    if (!lib.CanUnloadNow || lib.CanUnloadNow() != S_OK) continue;
    {
      std::lock_guard<std::mutex> guard(t.Lock);
      auto it = t.Loaded.find(file);
      if (it == t.Loaded.end() || it->second.Handle != lib.Handle) continue;
      t.Loaded.erase(it);
    }
    ::dlclose(lib.Handle);
  }
}

namespace com {
void SetInprocServerResolver(InprocServerResolver resolver) {
  LibraryTable& t = Libraries();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.Resolver = std::move(resolver);
}

namespace inproc {
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  InprocServerResolver resolver;
  {
    LibraryTable& t = Libraries();
    std::lock_guard<std::mutex> guard(t.Lock);
    resolver = t.Resolver;
  }
  std::optional<std::string> file = resolver ? resolver(clsid) : std::nullopt;
  if (!file) return REGDB_E_CLASSNOTREG;
  Library lib;
  HRESULT hr = Load(*file, lib);
  if (FAILED(hr)) return hr;
  // The library may call back into activation: no lock is held here.
  hr = lib.GetClassObject(clsid, riid, ppv);
  if (FAILED(hr) && *ppv) *ppv = nullptr;
  return hr;
}

bool IsLoaded(const std::string& file) {
  LibraryTable& t = Libraries();
  std::lock_guard<std::mutex> guard(t.Lock);
  return t.Loaded.count(file) != 0;
}
}  // namespace inproc
}  // namespace com
