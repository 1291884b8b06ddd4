/*
 * Serves the plug-in to a COM host: it hands out the class factory, decides when the library may
 * be unloaded, and writes and deletes its registry keys. DllGetClassObject makes a factory, whose
 * CreateInstance makes the plug-in object. Factories and LockServer share one lock count, which
 * CanUnloadNow reads together with PluginMDData. Registration finds the library's own path first,
 * then writes the class keys and the type-library keys, with identifiers and versions from one
 * static description. The exported functions turn exceptions into result codes, and
 * ReportExceptions does so for any method passed to it, adding COM error information.
 */
#include "dll/NuvoPlugModule.h"

#include <dlfcn.h>
#include <cstdio>
#include <limits.h>
#include <stdlib.h>

#include <exception>
#include <memory>
#include <new>

#include "common/imports/PalixPlugin.h"
#include "dll/NuvoPluginImpl.h"
#include "platform/com/ComObject.h"
#include "platform/win/Paths.h"
#include "platform/win/Registry.h"
#include "runtime/datamodule/UMDData.h"
#include "runtime/settings/USettings.h"

namespace nuvoplug {
namespace {
LONG moduleLocks = 0;

// DllRegisterServer tells its two halves apart with these: this one when the type-library keys
// fail, the next when the file path or the class keys do.
constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201u);

// The Kind text decides what gets registered: RegisterTypeLibrary writes keys only for "interface"
// rows, here INuvoPlugin alone. A new interface needs a row of that kind to get its keys.
const TTypeLibItem kTypeLibItems[] = {
    {"import", "stdole", {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}, 2, 0,
     "stdole2.tlb"},
    {"import", "PalixPlugin", LIBID_PalixPlugin, 4, 2, "PalixPlugin.tlb"},
    {"interface", "INuvoPlugin", IID_INuvoPlugin, 1, 0, "Dispatch interface for NuvoPlugin Object"},
    {"coclass", "NuvoPlugin", CLSID_NuvoPlugin, 1, 0, "NuvoPlugin Object"},
};
const TTypeLibDescription kTypeLib = {
    "nuvoplug", LIBID_nuvoplug, 1, 0, 0x409, "nuvoplug Library", kTypeLibItems,
    static_cast<int>(sizeof kTypeLibItems / sizeof kTypeLibItems[0])};

// The standard marshaller of dual interfaces.
constexpr char kDispatchProxyStub[] = "{00020424-0000-0000-C000-000000000046}";

// Counts itself among the module's locks: a host holding a factory keeps
// the code behind it loaded.
class TNuvoClassFactory final
    : public com::TComObject<com::TPlainCount, com::Answers<IClassFactory, IID_IUnknown, IID_IClassFactory>> {
 public:
  // Paired with the destructor's UnlockModule, so each living factory accounts for exactly one
  // lock.
  TNuvoClassFactory() { LockModule(); }

  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The object's faces answer for themselves only.
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    // No exception may cross the COM boundary into the host, so failures while making the object
    // become result codes. A riid the object does not answer comes back as QueryInterface's own
    // result.
    try {
      auto plugin = com::MakeCom<TNuvoPluginImpl>();
      return plugin->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  HRESULT LockServer(BOOL fLock) override {
    if (fLock)
      LockModule();
    else if (ModuleLockCount() > 0)
      UnlockModule();
    return S_OK;
  }

 private:
  ~TNuvoClassFactory() override { UnlockModule(); }
};

// The application is owned by a static inside the function, so the slot is first set up when
// somebody asks for it, not when the library loads.
std::unique_ptr<TPluginApplication>& ApplicationSlot() {
  static std::unique_ptr<TPluginApplication> app;
  return app;
}

AnsiString GuidText(const GUID& g) { return com::FormatGuid(g); }
AnsiString VersionText(int major, int minor) { return std::to_string(major) + "." + std::to_string(minor); }

// Leaves the key open on return. Callers rely on that to write further named values into the same
// key with reg.WriteString.
void WriteKey(win::TRegistry& reg, const AnsiString& key, const AnsiString& value) {
  if (!reg.OpenKey("\\" + key, true)) throw win::ERegistryException("cannot create " + key);
  reg.WriteString("", value);
}

void RegisterClassKeys(const AnsiString& file) {
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  const AnsiString clsKey = "CLSID\\" + GuidText(CLSID_NuvoPlugin);
  WriteKey(reg, clsKey, kClassDescription);
  WriteKey(reg, clsKey + "\\InprocServer32", file);
  // Lands in InprocServer32, the key the WriteKey just above left open. Another WriteKey in
  // between would send the value to the wrong key.
  reg.WriteString("ThreadingModel", "Apartment");
  WriteKey(reg, clsKey + "\\ProgID", kProgID);
  WriteKey(reg, clsKey + "\\Version", VersionText(kTypeLib.Major, kTypeLib.Minor));
  WriteKey(reg, clsKey + "\\Typelib", GuidText(kTypeLib.LibId));
  WriteKey(reg, kProgID, kClassDescription);
  // The class key names the ProgID and the ProgID key names the class, so a lookup can start from
  // either.
  WriteKey(reg, AnsiString(kProgID) + "\\CLSID", GuidText(CLSID_NuvoPlugin));
}

// As the type-library registrar writes it: the library, and each interface
// it defines (not the imported ones) pointing back at it.
void RegisterTypeLibrary(const AnsiString& file) {
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  const AnsiString libKey = "TypeLib\\" + GuidText(kTypeLib.LibId) + "\\" + VersionText(kTypeLib.Major, kTypeLib.Minor);
  char lcid[16];
  // The locale becomes a key name in plain hexadecimal without a prefix: 0x409 gives "409", and
  // the file is then written under 1.0\409\win64.
  std::snprintf(lcid, sizeof lcid, "%x", static_cast<unsigned>(kTypeLib.Lcid));
  WriteKey(reg, libKey, kTypeLib.HelpString);
  WriteKey(reg, libKey + "\\" + lcid + "\\win64", file);
  WriteKey(reg, libKey + "\\FLAGS", "0");
  WriteKey(reg, libKey + "\\HELPDIR", win::ExcludeTrailingPathDelimiter(win::ExtractFilePath(file)));
  for (int i = 0; i < kTypeLib.ItemCount; ++i) {
    const TTypeLibItem& item = kTypeLib.Items[i];
    if (AnsiString(item.Kind) != "interface") continue;
    const AnsiString key = "Interface\\" + GuidText(item.Id);
    WriteKey(reg, key, item.Name);
    WriteKey(reg, key + "\\ProxyStubClsid", kDispatchProxyStub);
    WriteKey(reg, key + "\\ProxyStubClsid32", kDispatchProxyStub);
    WriteKey(reg, key + "\\TypeLib", GuidText(kTypeLib.LibId));
    // Goes into the interface's TypeLib key, still open from the line above, beside the library's
    // identifier.
    reg.WriteString("Version", VersionText(kTypeLib.Major, kTypeLib.Minor));
  }
}
}  // namespace

const TTypeLibDescription& TypeLibrary() { return kTypeLib; }

void LockModule() { ++moduleLocks; }
void UnlockModule() { --moduleLocks; }
LONG ModuleLockCount() { return moduleLocks; }

// S_FALSE is a success code too, so a caller has to compare with S_OK and not merely test for
// success.
HRESULT CanUnloadNow() {
  // A running script's code lives here too, not only the objects'.
  return moduleLocks == 0 && !PluginMDData ? S_OK : S_FALSE;
}

// The base class handles the notice first; the hook then hears of removals only, and only if one
// is set.
void TPluginApplication::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  vcl::TApplication::Notification(AComponent, Operation);
  if (Operation == vcl::TOperation::opRemove && OnComponentRemoved) OnComponentRemoved(AComponent);
}

// Creates the application on the first call and returns the same one afterwards; the slot keeps
// ownership. Its hook clears the global form and data-module pointers when those components go,
// which also lets CanUnloadNow see that PluginMDData is gone.
TPluginApplication* PluginApplication() {
  std::unique_ptr<TPluginApplication>& app = ApplicationSlot();
  if (!app) {
    app = std::make_unique<TPluginApplication>();
    app->OnComponentRemoved = [](vcl::TComponent* gone) {
      // Only addresses are compared and nothing is read through gone, which may already be partly
      // destroyed. The cast brings both sides to the same base pointer.
      if (PluginSettingsForm && gone == static_cast<vcl::TComponent*>(PluginSettingsForm)) PluginSettingsForm = nullptr;
      if (PluginMDData && gone == static_cast<vcl::TComponent*>(PluginMDData)) PluginMDData = nullptr;
    };
  }
  return app.get();
}

// A normal return passes the method's result through untouched. Exceptions with a message go on to
// the error object below; running out of memory and unknown exceptions return at once without one.
HRESULT ReportExceptions(const std::function<HRESULT()>& method) {
  AnsiString message;
  try {
    return method();
  } catch (const vcl::Exception& e) {
    message = e.Message();
  } catch (const std::bad_alloc&) {
    // Has to stand before the std::exception handler, which would otherwise catch it as its base
    // class and report it as an ordinary message.
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    return E_UNEXPECTED;
  }
  com::ComPtr<ICreateErrorInfo> create;
  // The error text is an extra: if the error object cannot be made, the caller still gets
  // DISP_E_EXCEPTION, just without a description.
  if (SUCCEEDED(CreateErrorInfo(create.ReleaseAndGetAddressOf())) && create) {
    std::u16string source = text::AnsiToWide(kProgID);
    std::u16string description = text::AnsiToWide(message);
    create->SetGUID(IID_IPlugin);
    create->SetSource(source.c_str());
    create->SetDescription(description.c_str());
    com::ComPtr<IErrorInfo> info;
    // Leaves the error object for the calling thread, where the host can fetch it with
    // GetErrorInfo after seeing the failure code.
    if (SUCCEEDED(create.As(IID_IErrorInfo, &info))) SetErrorInfo(0, info.Get());
  }
  return DISP_E_EXCEPTION;
}

// Asks the loader which file holds DllGetClassObject, a function of this library, and so gets the
// library's path, not the host program's. If the path cannot be resolved, the loader's own
// spelling is returned; an empty string means the lookup itself failed.
std::string LibraryFileName() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) || !info.dli_fname) return {};
  char full[PATH_MAX];
  if (!::realpath(info.dli_fname, full)) return info.dli_fname;
  return full;
}
}  // namespace nuvoplug

using namespace nuvoplug;

extern "C" {
HRESULT DllCanUnloadNow() { return CanUnloadNow(); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_NuvoPlugin) return CLASS_E_CLASSNOTAVAILABLE;
  try {
    auto factory = com::MakeCom<TNuvoClassFactory>();
    // The factory locked the module when it was built, so DllCanUnloadNow answers S_FALSE for as
    // long as the host holds it.
    return factory->QueryInterface(riid, ppv);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DllRegisterServer() {
  std::string native = LibraryFileName();
  if (native.empty()) return SELFREG_E_CLASS;
  // The whole path, blanks and all: nothing here has a short form of a name.
  AnsiString file = win::FromNativePath(native);
  try {
    RegisterClassKeys(file);
  } catch (...) {
    return SELFREG_E_CLASS;
  }
  // Runs after the class keys are in place, and a failure here does not take them back.
  try {
    RegisterTypeLibrary(file);
  } catch (...) {
    return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

HRESULT DllUnregisterServer() {
  try {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    // Keys already gone are no failure; the type library stays registered.
    reg.DeleteKey("\\CLSID\\" + GuidText(CLSID_NuvoPlugin));
    // The Interface keys that RegisterTypeLibrary wrote are left in place as well.
    reg.DeleteKey("\\" + AnsiString(kProgID));
  } catch (...) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}
}
