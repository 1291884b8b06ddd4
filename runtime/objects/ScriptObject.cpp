/*
 * Carries a script's late-bound calls to the C++ objects behind them. A name is first turned into
 * a DISPID, then Invoke wraps the raw arguments in a TCallContext and passes it to the object's
 * DoInvoke, turning exceptions into COM errors. OwnObjectOf goes the other way, from an IDispatch
 * back to the C++ object.
 */
#include "runtime/objects/ScriptObject.h"

#include <exception>
#include <stdexcept>

#include "platform/vcl/SysUtils.h"

const IID IID_IQORAClassInfo = {0x5D67D5F6, 0xA7E6, 0x4F4F, {0x9C, 0x37, 0x4C, 0x43, 0x58, 0xE5, 0x67, 0xEA}};

HRESULT TCallContext::BadParamCount() const {
  SetArgErr(Count());
  return DISP_E_BADPARAMCOUNT;
}

HRESULT TCallContext::TypeMismatch() const {
  SetArgErr(Count());
  return DISP_E_TYPEMISMATCH;
}

HRESULT TScriptObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return QueryOther(riid, ppv);
}

ULONG TScriptObject::AddRef() { return static_cast<ULONG>(++refCount_); }

// The count is kept in a local because the object may be gone by the return.
ULONG TScriptObject::Release() {
  LONG n = --refCount_;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT TScriptObject::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}

HRESULT TScriptObject::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

// Only the first name is looked up. A name no member has still returns S_OK, with DISPID_UNKNOWN,
// so the object decides in Invoke what such a call does.
HRESULT TScriptObject::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (!rgDispId) return E_POINTER;
  if (!rgszNames || cNames == 0 || !rgszNames[0]) {
    rgDispId[0] = DISPID_UNKNOWN;
    return S_OK;
  }
  try {
    std::u16string_view name(rgszNames[0]);
    rgDispId[0] = FindName(text::WideToAnsi(name));
  } catch (...) {
    rgDispId[0] = DISPID_UNKNOWN;
  }
  return S_OK;
}

HRESULT TScriptObject::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                              VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  DISPPARAMS none;
  if (!pDispParams) pDispParams = &none;
  if (pDispParams->cArgs && !pDispParams->rgvarg) return E_INVALIDARG;
  TCallContext call(dispIdMember, wFlags, pDispParams, pVarResult, puArgErr);
  // No C++ exception may cross the COM boundary.
  try {
    return DoInvoke(call);
  } catch (const std::exception& e) {
    return Failed(pExcepInfo, e.what());
  } catch (...) {
  }
  return Failed(pExcepInfo, "Unknown error");
}

HRESULT TScriptObject::Failed(EXCEPINFO* info, const char* message) {
  if (!info) return DISP_E_EXCEPTION;
  // An out-parameter: filled, never freed (the caller may hand in stale bytes).
  *info = EXCEPINFO{};
  info->scode = DISP_E_EXCEPTION;
  try {
    // Making the text can itself throw; the error then goes out without a description.
    info->bstrDescription = text::AnsiToBstr(message);
  } catch (...) {
    info->bstrDescription = nullptr;
  }
  return DISP_E_EXCEPTION;
}

VARIANT& TCallContext::Arg(UINT i) const {
  // Members test their counts first; this only keeps a slip from reading past the array.
  if (i >= Count()) throw std::out_of_range("argument index out of range");
  // COM stores arguments last first: with three of them, Arg(0) reads rgvarg[2] and Arg(2) reads
  // rgvarg[0].
  return params_->rgvarg[Count() - 1 - i];
}

VARIANT& TCallContext::PutValue() const {
  if (Count() == 0) throw std::out_of_range("property put without a value");
  return params_->rgvarg[0];
}

void* OwnObjectOf(IDispatch* d, std::string_view className) {
  if (!d) return nullptr;
  IQORAClassInfo* info = nullptr;
  // The interface comes without a reference of its own: never released.
  if (FAILED(d->QueryInterface(IID_IQORAClassInfo, reinterpret_cast<void**>(&info))) || !info)
    return nullptr;
  // The caller casts the bare pointer to the class it named, so another class must give null here.
  if (info->ClassName() != className) return nullptr;
  return info->Instance();
}
