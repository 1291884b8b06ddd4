#pragma once
// The program's COM local-server class: its registry keys, the command-line
// switches that maintain them, the class factory and the automation object
// through which the script IDE starts a debug run.
#include <cstdint>
#include <string_view>

#include "common/imports/QORApplication.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/text/Ansi.h"

inline constexpr char kNuvoClassId[] = "{E632E0AF-B7BB-41F1-AE2B-D9B1773814D9}";
inline constexpr char kNuvoDescription[] = "Zarn VEK Runtime enveronment";
inline constexpr char kNuvoProgId[] = "Nuvo.ZarnNuvo";
inline constexpr char kNuvoVersion[] = "1.1";
inline constexpr char kNuvoServerSuffix[] = " /Automation";

// References that script-IDE clients hold on the automation object; above 0
// the program is in debug mode.
extern int32_t ServerLockCount;

// True when one of the program's parameters (from 1 on, up to the first empty
// one) equals the switch exactly.
bool FindCmdSwitch(std::string_view sw);
// Write (or delete) the class keys under HKEY_CLASSES_ROOT when the command
// line holds "/regserver" or "-regserver" ("/unregserver", "-unregserver").
void RegisterServer(const CLSID& clsid, const AnsiString& description, const AnsiString& progId,
                    const AnsiString& version);
void UnregisterServer(const CLSID& clsid);
// The LocalServer32 command: the program path (quoted when it holds a blank)
// and the server suffix.
AnsiString LocalServerCommand(const AnsiString& programPath);

class TZarnNuvoAutoObject;

// Every client gets the one cached automation object.
class TNuvoClassFactory final
    : public com::TComObject<com::TPlainCount, com::Answers<IClassFactory, IID_IUnknown, IID_IClassFactory>> {
 public:
  TNuvoClassFactory() = default;

  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL fLock) override;

  TZarnNuvoAutoObject* Cached() const { return object_; }
  // The object is going: the next CreateInstance makes a new one.
  void ObjectGone(TZarnNuvoAutoObject* object) {
    if (object_ == object) object_ = nullptr;
  }

 private:
  ~TNuvoClassFactory() override;
  TZarnNuvoAutoObject* object_ = nullptr;
};

class TZarnNuvoAutoObject final : public IQORApplication {
 public:
  explicit TZarnNuvoAutoObject(TNuvoClassFactory* factory) : factory_(factory) {}
  TZarnNuvoAutoObject(const TZarnNuvoAutoObject&) = delete;
  TZarnNuvoAutoObject& operator=(const TZarnNuvoAutoObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT DebugScript(BSTR Path, VARIANT Reserved) override;

  LONG RefCount() const { return refs_; }
  // The factory is going first (program end): no one to tell any more; an
  // object no client ever held goes with it.
  void FactoryGone() {
    factory_ = nullptr;
    if (refs_ == 0) delete this;
  }

 private:
  ~TZarnNuvoAutoObject() = default;
  TNuvoClassFactory* factory_;
  LONG refs_ = 0;
};
