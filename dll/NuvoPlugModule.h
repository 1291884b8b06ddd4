#pragma once
// The library's COM module: its lock count, its application object (the
// owner of the runtime's windows inside the host), the class of its one
// coclass and the description of its type library.
#include <functional>

#include "platform/com/Com.h"
#include "platform/vcl/Application.h"

namespace nuvoplug {
inline constexpr CLSID CLSID_NuvoPlugin = {0x17DEC08D, 0x9610, 0x4172, {0x8D, 0x47, 0x85, 0x69, 0x99, 0x40, 0xED, 0xD7}};
inline constexpr IID IID_INuvoPlugin = {0x7C63A802, 0x89B4, 0x4D0F, {0x8E, 0xD1, 0x29, 0x3A, 0x44, 0x92, 0xF6, 0x58}};
inline constexpr GUID LIBID_nuvoplug = {0x107AECBB, 0x65BA, 0x4D90, {0x89, 0x47, 0x65, 0x45, 0x98, 0x51, 0xE6, 0xD1}};
inline constexpr char kProgID[] = "nuvoplug.NuvoPlugin";
inline constexpr char kClassDescription[] = "Nuvo plugin interface";

// The items of the library's type library, as data: registration writes
// its keys from them.
struct TTypeLibItem {
  const char* Kind;  // "library", "import", "interface", "coclass"
  const char* Name;
  GUID Id;
  int Major, Minor;
  const char* HelpString;
};
struct TTypeLibDescription {
  const char* Name;
  GUID LibId;
  int Major, Minor;
  LCID Lcid;
  const char* HelpString;
  const TTypeLibItem* Items;
  int ItemCount;
};
const TTypeLibDescription& TypeLibrary();

// The module's lock count: live plug-in objects, LockServer, and the
// companions and class factories the host still holds.
void LockModule();
void UnlockModule();
LONG ModuleLockCount();

// Whether the library may go: no lock and no runtime alive.
HRESULT CanUnloadNow();

// The library's application object: owner of the data module, the settings
// page and every window of the runtime. Hears when an owned component goes.
class TPluginApplication final : public vcl::TApplication {
 public:
  TPluginApplication() : vcl::TApplication(nullptr) {}
  std::function<void(vcl::TComponent* gone)> OnComponentRemoved;

 protected:
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
};
TPluginApplication* PluginApplication();

// Runs a COM method: a class-library exception (or any other) becomes the
// thread's error information (the plug-in's ProgID as source, the message as
// description, IPlugin as interface) and DISP_E_EXCEPTION.
HRESULT ReportExceptions(const std::function<HRESULT()>& method);

// The library's full file name (native form), "" when unknown.
std::string LibraryFileName();
}  // namespace nuvoplug

// The entry points the library exports.
extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
