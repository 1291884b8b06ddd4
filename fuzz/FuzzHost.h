#pragma once
// The host object the script targets run against: it answers every name; a
// few names answer values or the failures a host gives, the rest are
// properties that keep plain values put into them. Each target adds the
// values of its own engine's kinds (Value) and says what a name it refuses
// answers. Every Invoke must get a sound DISPPARAMS (else the run ends), and
// the target checks that the engine gave back every reference it took.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace fuzz {
class FuzzHost : public com::TComObject<com::TPlainCount, com::Answers<IDispatch, IID_IUnknown, IID_IDispatch>> {
 public:
  // unknownName: what GetIDsOfNames answers for "unknown" and for names past the table.
  explicit FuzzHost(HRESULT unknownName) : unknownName_(unknownName) {}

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
      return unknownName_;
    }
    names_.push_back(name);
    ids[0] = static_cast<DISPID>(names_.size());
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT* argErr) override {
    if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
      abort();
    // Every argument must be a variant we can copy and free.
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
    if (name == u"count") {
      if (argErr && SetsArgErr()) *argErr = params->cArgs;
      return DISP_E_BADPARAMCOUNT;
    }
    if (name == u"mismatch") return DISP_E_TYPEMISMATCH;
    if (!result) return S_OK;
    VariantClear(result);
    if (Value(name, result)) return S_OK;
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
    } else if (name == u"echo" && params->cArgs) {
      VariantCopyInd(result, &params->rgvarg[params->cArgs - 1]);
    } else {
      auto p = props_.find(name);
      if (p != props_.end()) VariantCopy(result, p->second.get());
    }
    return S_OK;
  }

 protected:
  ~FuzzHost() override = default;
  // The target's own values ("arr" and the like); true when name is one.
  virtual bool Value(const std::u16string& name, VARIANT* result) = 0;
  // Whether a wrong argument count names the failing argument.
  virtual bool SetsArgErr() const = 0;

 private:
  static constexpr size_t kMaxNames = 256;
  HRESULT unknownName_;
  std::vector<std::u16string> names_;
  std::map<std::u16string, com::Variant> props_;
};
}  // namespace fuzz
