#pragma once
// Pieces the cross-process tests, fuzz target and benchmark share: a class
// factory of static lifetime, and a method call with its arguments in call
// order.
#include <vector>

#include "platform/com/Com.h"

namespace comtest {
// Makes a new T (holding one reference) for every instance asked for.
template <class T>
class StaticFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* o = new T;
    HRESULT hr = o->QueryInterface(riid, ppv);
    o->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// args in call order.
inline HRESULT Call(IDispatch* d, DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr,
                    EXCEPINFO* excep = nullptr, UINT* argErr = nullptr) {
  std::vector<VARIANT> rev(args.rbegin(), args.rend());
  DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
  return d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, result, excep, argErr);
}

inline VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
}  // namespace comtest
