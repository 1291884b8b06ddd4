#include "platform/com/Activation.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Remoting.h"

namespace {

struct Registration {
  CLSID Clsid;
  com::ComPtr<IUnknown> ClassObject;
  DWORD Context = 0;
  DWORD Flags = 0;
  // Set at the first hand-out whatever the flags, but it bars further use only of an entry
  // registered as REGCLS_SINGLEUSE.
  bool Used = false;
};

struct ClassTable {
  std::mutex Lock;
  std::map<DWORD, Registration> Classes;  // by cookie; later registrations win
  std::map<std::u16string, CLSID> ProgIds;  // key folded to lower case
  com::ProgIdResolver ProgIdHook;
  com::ClassResolver ClassHook;
  // Starts at 1; a failed CoRegisterClassObject leaves 0 in the caller's slot.
  DWORD NextCookie = 1;
};

// Built on first use, so static initialisers elsewhere can register classes whatever order they
// run in.
ClassTable& Table() {
  static ClassTable table;
  return table;
}

std::u16string FoldKey(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
  return out;
}

// The class object for clsid in one of the contexts, with the context it is served in.
com::ComPtr<IUnknown> FindClassObject(REFCLSID clsid, DWORD context) {
  ClassTable& t = Table();
  std::function<IClassFactory*(const CLSID&, DWORD&)> hook;
  {
    std::lock_guard<std::mutex> guard(t.Lock);
    // Cookies grow with each registration, so the backward walk meets the newest first. With
    // cookies 3 and 7 for one class, 3 serves only if 7 is suspended, used up or registered for
    // other contexts.
    for (auto it = t.Classes.rbegin(); it != t.Classes.rend(); ++it) {
      Registration& r = it->second;
      if (r.Clsid != clsid || !(r.Context & context) || (r.Flags & REGCLS_SUSPENDED)) continue;
      // REGCLS_SINGLEUSE is 0, so the whole flag word is compared; a bit test could never match
      // it.
      if (r.Used && r.Flags == REGCLS_SINGLEUSE) continue;
      r.Used = true;
      return r.ClassObject;
    }
    // Copied so that it can run without the lock, even if SetClassResolver replaces it meanwhile.
    hook = t.ClassHook;
  }
  if (!hook) return nullptr;
  DWORD served = 0;
  IClassFactory* factory = hook(clsid, served);
  if (!factory) return nullptr;
  // The hook's reference belongs to us: adopting it adds none, and the refusal below then releases
  // it.
  auto owned = com::ComPtr<IUnknown>::Adopt(factory);
  // A factory served as CLSCTX_LOCAL_SERVER (4) and asked for as CLSCTX_INPROC_SERVER (1) gives 4
  // & 1 = 0 and is refused. A hook that leaves served at 0 is refused too.
  if (!(served & context)) return nullptr;
  return owned;
}

// True when this process registered the class (served or used up): it is
// never looked for in another process then.
bool RegisteredHere(REFCLSID clsid) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  for (auto& [cookie, r] : t.Classes)
    if (r.Clsid == clsid) return true;
  return false;
}
}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD dwClsContext,
                              DWORD flags, DWORD* lpdwRegister) {
  if (!classObject || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  ClassTable& t = Table();
  DWORD cookie;
  {
    std::lock_guard<std::mutex> guard(t.Lock);
    cookie = t.NextCookie++;
    t.Classes[cookie] = Registration{clsid, com::ComPtr<IUnknown>(classObject), dwClsContext, flags};
  }
  *lpdwRegister = cookie;
  // A program's class is also served to the user's other processes.
  if ((dwClsContext & CLSCTX_LOCAL_SERVER) && !(flags & REGCLS_SUSPENDED)) {
    HRESULT hr = com::remoting::Listen(clsid, cookie, classObject, flags == REGCLS_SINGLEUSE);
    // The table entry already exists here, so a failed Listen is undone by the ordinary revoke,
    // which also drops the table's reference.
    if (FAILED(hr)) {
      CoRevokeClassObject(cookie);
      *lpdwRegister = 0;
      return hr;
    }
  }
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  com::remoting::StopListening(dwRegister);
  com::ComPtr<IUnknown> released;
  {
    ClassTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto it = t.Classes.find(dwRegister);
    if (it == t.Classes.end()) return E_INVALIDARG;
    released = std::move(it->second.ClassObject);
    t.Classes.erase(it);
  }
  // The last reference may run the object's destructor: outside the lock.
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD dwClsContext, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  com::ComPtr<IUnknown> object = FindClassObject(clsid, dwClsContext);
  if (!object && (dwClsContext & CLSCTX_INPROC_SERVER) && !RegisteredHere(clsid)) {
    HRESULT hr = com::inproc::GetClassObject(clsid, riid, ppv);
    if (hr != REGDB_E_CLASSNOTREG || !(dwClsContext & CLSCTX_LOCAL_SERVER)) return hr;
  }
  if (!object && (dwClsContext & CLSCTX_LOCAL_SERVER) && !RegisteredHere(clsid))
    return com::remoting::GetRemoteClassObject(clsid, riid, ppv);
  if (!object) return REGDB_E_CLASSNOTREG;
  return object->QueryInterface(riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  com::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  *clsid = CLSID{};
  std::u16string_view name(progId);
  ClassTable& t = Table();
  com::ProgIdResolver hook;
  {
    std::lock_guard<std::mutex> guard(t.Lock);
    // Only the lookup key is folded; the hook below gets the name as the caller spelled it.
    auto it = t.ProgIds.find(FoldKey(name));
    if (it != t.ProgIds.end()) {
      *clsid = it->second;
      return S_OK;
    }
    hook = t.ProgIdHook;
  }
  if (hook) {
    if (std::optional<CLSID> found = hook(name)) {
      *clsid = *found;
      return S_OK;
    }
  }
  return CO_E_CLASSSTRING;
}

namespace com {
void RegisterProgID(std::u16string_view progId, const CLSID& clsid) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  // A name registered again takes the new class.
  t.ProgIds[FoldKey(progId)] = clsid;
}

void UnregisterProgID(std::u16string_view progId) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.ProgIds.erase(FoldKey(progId));
}

void SetProgIdResolver(ProgIdResolver resolver) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.ProgIdHook = std::move(resolver);
}

void SetClassResolver(ClassResolver resolver) {
  ClassTable& t = Table();
  std::lock_guard<std::mutex> guard(t.Lock);
  t.ClassHook = std::move(resolver);
}
}  // namespace com
