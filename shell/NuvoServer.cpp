#include "shell/NuvoServer.h"

#include "common/imports/ScriptIde.h"
#include "platform/com/Activation.h"
#include "platform/vcl/Application.h"
#include "platform/win/Environment.h"
#include "platform/win/Paths.h"
#include "platform/win/Registry.h"
#include "shell/IdeServer.h"
#include "shell/UVekApp.h"

int32_t ServerLockCount = 0;

bool FindCmdSwitch(std::string_view sw) {
  for (int i = 1;; ++i) {
    AnsiString param = win::ParamStr(i);
    // An empty argument also ends the scan, so a switch standing after one is not found.
    if (param.empty()) return false;
    if (param == sw) return true;
  }
}

AnsiString LocalServerCommand(const AnsiString& programPath) {
  // COM splits the command at the first blank: a path holding one is quoted.
  bool quote = programPath.find(' ') != AnsiString::npos && programPath.front() != '"';
  // C:\My Apps\n.exe comes out in quotes and C:\n.exe as it is, both followed by the suffix, which
  // brings its own leading blank.
  return (quote ? "\"" + programPath + "\"" : programPath) + kNuvoServerSuffix;
}

namespace {
AnsiString ClassKey(const CLSID& clsid) { return "\\CLSID\\" + com::FormatGuid(clsid); }

// A key that cannot be opened is skipped. CloseKey is reached after a failed write too, so the
// shared registry object is free for the next key.
void WriteKey(win::TRegistry& reg, const AnsiString& key, const AnsiString& value) {
  if (!reg.OpenKey(key, true)) return;
  try {
    reg.WriteString("", value);
  } catch (const vcl::Exception&) {
    // A later key that cannot be written receives no value.
  }
  reg.CloseKey();
}
}  // namespace

void RegisterServer(const CLSID& clsid, const AnsiString& description, const AnsiString& progId,
                    const AnsiString& version) {
  if (!FindCmdSwitch("/regserver") && !FindCmdSwitch("-regserver")) return;
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  AnsiString key = ClassKey(clsid);
  // Creating the class key first is the probe: if it fails, the user sees one message and no
  // subkey is tried.
  if (!reg.OpenKey(key, true)) {
    vcl::ShowMessage(text::Utf8ToAnsi("Ошибка регистрации сервера в реестре!"));
    return;
  }
  reg.CloseKey();
  WriteKey(reg, key, description);
  WriteKey(reg, key + "\\LocalServer32", LocalServerCommand(win::ProgramPath()));
  WriteKey(reg, key + "\\ProgID", progId);
  WriteKey(reg, key + "\\Version", version);
}

void UnregisterServer(const CLSID& clsid) {
  if (!FindCmdSwitch("/unregserver") && !FindCmdSwitch("-unregserver")) return;
  win::TRegistry reg(win::HKEY_CLASSES_ROOT);
  if (!reg.DeleteKey(ClassKey(clsid))) vcl::ShowMessage(text::Utf8ToAnsi("Ошибка удаления сервера из реестра!"));
}

// ----- TNuvoClassFactory -----

TNuvoClassFactory::~TNuvoClassFactory() {
  // An object still held by clients lives on without a factory; one with no references deletes
  // itself here.
  if (object_) object_->FactoryGone();
}

HRESULT TNuvoClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // The object cannot be aggregated: its IUnknown is its own.
  if (pUnkOuter) {
    *ppv = nullptr;
    return CLASS_E_NOAGGREGATION;
  }
  // A new object starts with no references, and the QueryInterface below gives it the first. If
  // the interface is refused, the object stays cached for the next call.
  if (!object_) object_ = new TZarnNuvoAutoObject(this);
  TZarnNuvoAutoObject* object = object_;
  HRESULT hr = object->QueryInterface(riid, ppv);
  return hr;
}

HRESULT TNuvoClassFactory::LockServer(BOOL) { return S_OK; }

// ----- TZarnNuvoAutoObject -----

HRESULT TZarnNuvoAutoObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IQORApplication) {
    *ppv = static_cast<IQORApplication*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TZarnNuvoAutoObject::AddRef() {
  ++ServerLockCount;
  return static_cast<ULONG>(++refs_);
}

ULONG TZarnNuvoAutoObject::Release() {
  --ServerLockCount;
  LONG n = --refs_;
  if (n == 0) {
    // The factory must drop its cached pointer before the delete, or the next CreateInstance would
    // hand out a dead object.
    if (factory_) factory_->ObjectGone(this);
    // After this only the local n and the global count may be used.
    delete this;
  }
  // The IDE let go of its last reference: the program ends, however it started.
  if (ServerLockCount == 0) vcl::Application()->Terminate();
  return static_cast<ULONG>(n);
}

// The four IDispatch methods offer no type info, names or members, so clients reach DebugScript
// through the IQORApplication vtable.
HRESULT TZarnNuvoAutoObject::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}

HRESULT TZarnNuvoAutoObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT TZarnNuvoAutoObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) {
  for (UINT i = 0; rgDispId && i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT TZarnNuvoAutoObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// The result is S_OK on every path; failures are shown to the user here, not reported to the
// caller.
HRESULT TZarnNuvoAutoObject::DebugScript(BSTR Path, VARIANT) {
  AnsiString path = text::BstrToAnsi(Path);
  if (!win::FileExists(path)) {
    vcl::ShowMessage(text::Utf8ToAnsi("Не найден файл скрипта!"));
    return S_OK;
  }
  if (!VEKApp || !VEKApp->MDData) return S_OK;
  if (VEKApp->N9) VEKApp->N9->SetEnabled(false);
  TMDData* data = VEKApp->MDData;
  // A container without a script project would silently run the previous one again.
  if (data->Project().LoadProjectFile(path) != TMapScriptData::kLoaded || !HoldsScriptProject(path)) {
    vcl::ShowMessage(text::Utf8ToAnsi("Ошибка загрузки скрипта!"));
    return S_OK;
  }
  try {
    data->HookProject();
    IScriptDebugSink* sink = nullptr;
    CoCreateInstance(IID_IScriptDebugSink, nullptr, CLSCTX_LOCAL_SERVER, IID_IScriptDebugSink,
                     reinterpret_cast<void**>(&sink));
    data->SetIdeCallback(sink);
    if (sink) sink->Release();
  } catch (...) {
    vcl::ShowMessage(text::Utf8ToAnsi("Ошибка подключения к IDE!"));
  }
  // The run starts even if the connection to the IDE failed.
  data->RunScript(true);
  return S_OK;
}
