#pragma once
// The engine's own small IDispatch objects (Err, GetRef's functions, RegExp
// and its results): a name table and one Call per object.
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/script/vbscript/VbsRuntime.h"

namespace script::vbs {

// Interlocked counts: a host may drop its references on another thread.
class NativeObject
    : public com::TComObject<com::TAtomicCount, com::Answers<IDispatch, IID_IUnknown, IID_IDispatch>> {
 public:
  // What TypeName says of the object.
  virtual std::u16string TypeName() const { return u"Object"; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count < 1) return E_INVALIDARG;
    std::u16string lower = Lower(names[0]);
    const std::vector<std::u16string>& table = Names();
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i] == lower) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    try {
      Args args;
      UINT named = params ? params->cNamedArgs : 0;
      UINT n = params ? params->cArgs : 0;
      for (UINT i = n; i-- > 0;) {
        Arg a;
        a.Val = Load(params->rgvarg[i]);
        args.push_back(std::move(a));
      }
      (void)named;
      Value out = Call(id, flags, args);
      if (result) {
        VariantClear(result);
        *result = out.Detach();
      }
      return S_OK;
    } catch (const VbsError& e) {
      if (info) {
        ClearExcepInfo(info);
        info->scode = e.Code;
        info->bstrDescription = com::AllocBstr(e.Description);
        info->bstrSource = com::AllocBstr(e.Source.empty() ? u"Microsoft VBScript runtime error" : e.Source);
      }
      return DISP_E_EXCEPTION;
    } catch (...) {
      return E_FAIL;
    }
  }

 protected:
  NativeObject() = default;
  ~NativeObject() override = default;
  virtual const std::vector<std::u16string>& Names() const = 0;
  virtual Value Call(DISPID id, WORD flags, Args& args) = 0;
};

// An enumerator over copies of the items (For Each over a collection).
Value NewItemsEnum(const std::vector<Value>& items);

}  // namespace script::vbs
