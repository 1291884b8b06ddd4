#pragma once
// The one base of hand-written COM objects: the interfaces an object answers
// and under which identifiers, its reference count (plain for objects of the
// GUI thread, atomic for those other threads touch) and, for dispatch objects
// without type information, the IDispatch members they all answer alike.
//
//   class TThing final : public com::TComObject<com::TPlainCount,
//                                               com::Answers<IThing, IID_IUnknown, IID_IThing>> { ... };
//
// The interface tables come first in the object, the count after them: the
// base adds no data before the count and no virtual function before the
// interfaces' own. Release deletes the object through its virtual destructor.
#include <atomic>

#include "platform/com/Unknown.h"

namespace com {
// A plain 32-bit count, starting at 1: objects of one thread.
class TPlainCount {
 public:
  LONG Increment() { return ++value_; }
  LONG Decrement() { return --value_; }
  LONG Value() const { return value_; }

 private:
  LONG value_ = 1;
};

// The same, interlocked: objects that other threads add and drop references to.
class TAtomicCount {
 public:
  LONG Increment() { return ++value_; }
  LONG Decrement() { return --value_; }
  LONG Value() const { return value_.load(); }

 private:
  std::atomic<LONG> value_{1};
};

// Interface I of an object, handed out for each of the identifiers Ids.
template <class I, const IID&... Ids>
struct Answers {
  using Interface = I;
  static bool Matches(REFIID riid) { return ((riid == Ids) || ...); }
};

template <class Count, class... Faces>
class TComObject : public Faces::Interface... {
 public:
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The faces in their order: the first that answers the identifier.
    bool found = ((Faces::Matches(riid) &&
                   (*ppv = static_cast<typename Faces::Interface*>(this), true)) ||
                  ...);
    if (!found) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(count_.Increment()); }
  ULONG Release() override {
    LONG n = count_.Decrement();
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  LONG RefCount() const { return count_.Value(); }

 protected:
  TComObject() = default;
  virtual ~TComObject() = default;

 private:
  Count count_;
};

// The IDispatch members of an object that has no type information and no
// members by name (sinks, callbacks, objects called by table position).
// Objects with members override GetIDsOfNames and Invoke.
template <class Count, class... Faces>
class TDispatchObject : public TComObject<Count, Faces...> {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo) *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) override {
    for (UINT i = 0; rgDispId && i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pVarResult, EXCEPINFO*, UINT*) override;

 protected:
  TDispatchObject() = default;
};
}  // namespace com

#include "platform/com/Variant.h"

template <class Count, class... Faces>
HRESULT com::TDispatchObject<Count, Faces...>::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pVarResult,
                                                      EXCEPINFO*, UINT*) {
  if (pVarResult) VariantInit(pVarResult);
  return DISP_E_MEMBERNOTFOUND;
}
