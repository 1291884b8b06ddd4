// VBScript text from anywhere (project files hold it) parsed and run by our
// interpreter through the Script Control, against a host object, with a small
// time limit: the global code, then "Main". Nothing may crash, leak or run
// past the limit, every Invoke gets a sound DISPPARAMS, and the control
// keeps no reference once it is gone. A text that starts with "'members"
// also gets a host added with its members.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/script/ScriptControl.h"
#include "platform/text/Ansi.h"

namespace {
constexpr size_t kMaxNames = 256;

// Answers every name: a few answer values of every kind or the failures a
// host gives, the rest are properties that keep plain values put into them.
class FuzzHost : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (refs == 0) abort();
    ULONG left = --refs;
    if (!left) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !names[0] || count < 1) abort();
    std::u16string name(names[0]);
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    if (name == u"unknown" || names_.size() >= kMaxNames) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    names_.push_back(name);
    ids[0] = static_cast<DISPID>(names_.size());
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
      abort();
    for (UINT i = 0; i < params->cArgs; ++i) {
      com::Variant copy;
      VariantCopyInd(copy.get(), &params->rgvarg[i]);
    }
    std::u16string name = id >= 1 && static_cast<size_t>(id) <= names_.size()
                              ? names_[static_cast<size_t>(id) - 1]
                              : std::u16string();
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
      // Only plain values are kept: an object put here could hold this one.
      VARTYPE vt = params->rgvarg[0].vt;
      if (vt == VT_DISPATCH || vt == VT_UNKNOWN || (vt & (VT_ARRAY | VT_BYREF))) return S_OK;
      props_[name] = com::Variant(params->rgvarg[0]);
      return S_OK;
    }
    if (name == u"fail") {
      if (info) {
        info->bstrSource = com::AllocBstr(u"host");
        info->bstrDescription = com::AllocBstr(u"\u043E\u0448\u0438\u0431\u043A\u0430");
        info->scode = E_FAIL;
      }
      return DISP_E_EXCEPTION;
    }
    if (name == u"count") return DISP_E_BADPARAMCOUNT;
    if (name == u"mismatch") return DISP_E_TYPEMISMATCH;
    if (!result) return S_OK;
    VariantClear(result);
    if (name == u"n") {
      result->vt = VT_I4;
      result->lVal = -42;
    } else if (name == u"s") {
      result->vt = VT_BSTR;
      result->bstrVal = com::AllocBstr(u"\u0442\u0435\u043A\u0441\u0442");
    } else if (name == u"nulls") {
      result->vt = VT_BSTR;
      result->bstrVal = nullptr;
    } else if (name == u"nul") {
      result->vt = VT_NULL;
    } else if (name == u"self") {
      result->vt = VT_DISPATCH;
      result->pdispVal = this;
      AddRef();
    } else if (name == u"arr") {
      SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 3);
      for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(a, &i, &i);
      result->vt = VT_ARRAY | VT_I4;
      result->parray = a;
    } else if (name == u"echo" && params->cArgs) {
      VariantCopyInd(result, &params->rgvarg[params->cArgs - 1]);
    } else {
      auto p = props_.find(name);
      if (p != props_.end()) VariantCopy(result, p->second.get());
    }
    return S_OK;
  }

  ULONG refs = 1;

 private:
  virtual ~FuzzHost() = default;
  std::vector<std::u16string> names_;
  std::map<std::u16string, com::Variant> props_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source = fuzz::Text(data, size);
  FuzzHost* host = new FuzzHost();
  FuzzHost* members = new FuzzHost();
  {
    script::ScriptControl control;
    control.OnError = [](script::ScriptControl& c) { (void)c.Error().Description(); };
    if (control.SetLanguage(u"VBScript") != S_OK) abort();
    control.SetTimeout(100);
    control.AddObject(u"o", host);
    if (source.starts_with("'members")) control.AddObject(u"app", members, true);
    if (SUCCEEDED(control.AddCode(text::AnsiToWide(source)))) {
      SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 0);
      com::Variant result;
      control.Run(u"Main", args, result.get());
      SafeArrayDestroy(args);
    }
  }
  if (host->refs != 1 || members->refs != 1) abort();
  host->Release();
  members->Release();
  return 0;
}
