// How IUnknown, IDispatch and IClassFactory cross between processes.
#include <memory>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Remoting.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace com {
namespace {
// Both sides use these two limits: the proxy refuses a larger call before sending, and the stub
// and reply readers bound their counts by them.
constexpr uint32_t kMaxNames = 256;
constexpr uint32_t kMaxArgs = 1024;
// Method numbers after the ones reserved for IDispatch, so kCreateInstance is 16 and kLockServer
// 17. Both processes must agree on them.
enum : uint32_t { kCreateInstance = kMethodFirstCustom, kLockServer };

// Adds no methods of its own: RemoteProxy counts references locally and sends a query for another
// interface to the peer.
class UnknownProxy final : public RemoteProxy<IUnknown> {
 public:
  using RemoteProxy::RemoteProxy;
};

class ClassFactoryProxy final : public RemoteProxy<IClassFactory> {
 public:
  using RemoteProxy::RemoteProxy;
  // Asks the peer's factory for an object and returns a proxy for riid with one reference owned by
  // the caller.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object of this process cannot aggregate one of another.
    if (outer) return CLASS_E_NOAGGREGATION;
    // Without a marshaller no proxy for riid could be built here, so the round trip is saved.
    if (!HasInterfaceMarshaller(riid)) return E_NOINTERFACE;
    void* got = nullptr;
    HRESULT hr = Call(
        kCreateInstance, [&](WireWriter& w) { w.Guid(riid); }, [&](WireReader& r) { got = r.Interface(riid); });
    if (FAILED(hr)) {
      // The reply may have delivered an interface although the call failed; its reference would
      // otherwise leak.
      if (got) static_cast<IUnknown*>(got)->Release();
      return hr;
    }
    if (!got) return E_NOINTERFACE;
    *ppv = got;
    return hr;
  }
  // The answer consists of the HRESULT alone, so there is no reply reader.
  HRESULT LockServer(BOOL lock) override {
    return Call(kLockServer, [&](WireWriter& w) { w.I32(lock); }, nullptr);
  }
};

// The callee's half of ClassFactoryProxy. The cast needs object to be the IClassFactory pointer,
// which is why this stub is registered under that iid.
HRESULT StubClassFactory(IUnknown* object, uint32_t method, WireReader& in, WireWriter& out) {
  auto* factory = static_cast<IClassFactory*>(object);
  if (method == kCreateInstance) {
    IID riid = in.Guid();
    if (!in.Finish()) return E_FAIL;
    void* p = nullptr;
    // Checked again on this side, so no object is created that could not be sent back.
    HRESULT hr = HasInterfaceMarshaller(riid) ? factory->CreateInstance(nullptr, riid, &p) : E_NOINTERFACE;
    // An interface, possibly null, is written on failure too, which keeps the reply's layout the
    // same in both cases.
    out.Interface(SUCCEEDED(hr) ? static_cast<IUnknown*>(p) : nullptr, riid);
    // Drops the reference CreateInstance gave this stub, after the writer has exported the object.
    if (p) static_cast<IUnknown*>(p)->Release();
    return hr;
  }
  if (method == kLockServer) {
    BOOL lock = in.I32();
    if (!in.Finish()) return E_FAIL;
    return factory->LockServer(lock);
  }
  return E_NOTIMPL;
}

template <class P>
RemoteProxyBase* Make(std::shared_ptr<Connection> conn, uint64_t id, const IID& iid) {
  // The new proxy starts with one local reference, which passes to the caller.
  return new P(std::move(conn), id, iid);
}

// By-reference arguments get their value back into the caller's slot.
void StoreByRef(VARIANT& ref, VARIANT& value) {
  VARTYPE target = ref.vt & VT_TYPEMASK;
  if (!ref.byref) return;
  // A reference to a whole variant takes any type the callee left there. The contents move, and
  // value is reset so that its owner does not free them again.
  if (target == VT_VARIANT && !(ref.vt & VT_ARRAY)) {
    VariantClear(ref.pvarVal);
    *ref.pvarVal = value;
    VariantInit(&value);
    return;
  }
  // Checked ahead of the element types, because VT_TYPEMASK strips the array flag. The old array
  // is destroyed and the new one moves in.
  if (ref.vt & VT_ARRAY) {
    if (!(value.vt & VT_ARRAY)) return;
    if (*ref.pparray) SafeArrayDestroy(*ref.pparray);
    *ref.pparray = value.parray;
    VariantInit(&value);
    return;
  }
  if (value.vt != target && value.vt != VT_EMPTY) return;  // the callee changed its type: the slot stays
  switch (target) {
    case VT_BSTR:
      // The caller's old string is freed before the returned one takes its place; an empty value
      // leaves a null string.
      SysFreeString(*ref.pbstrVal);
      *ref.pbstrVal = value.vt == VT_BSTR ? value.bstrVal : nullptr;
      VariantInit(&value);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (*ref.ppunkVal) (*ref.ppunkVal)->Release();
      *ref.ppunkVal = value.vt == target ? value.punkVal : nullptr;
      VariantInit(&value);
      break;
    case VT_I1: case VT_UI1: *ref.pbVal = value.bVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: *ref.piVal = value.iVal; break;
    // Copies by width, not by type: a VT_R4 goes through the 4-byte integer member with its bits
    // unchanged.
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: *ref.plVal = value.lVal; break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: *ref.pllVal = value.llVal; break;
    case VT_DECIMAL: *ref.pdecVal = value.decVal; break;
    default: break;
  }
}
}  // namespace

HRESULT ProxyGetTypeInfoCount(RemoteProxyBase& p, UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return p.Call(kMethodGetTypeInfoCount, nullptr, [&](WireReader& r) { *count = r.U32(); });
}

HRESULT ProxyGetIDsOfNames(RemoteProxyBase& p, LPOLESTR* names, UINT cNames, LCID lcid, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (cNames == 0 || cNames > kMaxNames) return E_INVALIDARG;
  return p.Call(
      kMethodGetIDsOfNames,
      [&](WireWriter& w) {
        // Count, names, then lcid: StubDispatch reads them in this same order.
        w.U32(cNames);
        for (UINT i = 0; i < cNames; ++i) {
          // A null name is sent as an empty string.
          std::u16string_view name = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
          w.Str(name.data(), false, name.size());
        }
        w.U32(lcid);
      },
      [&](WireReader& r) {
        uint32_t n = r.Count(4, kMaxNames);
        // The caller's array has cNames slots, so a reply with another count is rejected before
        // anything is stored.
        if (n != cNames) return r.Fail();
        for (UINT i = 0; i < cNames; ++i) ids[i] = r.I32();
      });
}

// Sends the arguments, then reads back the result, the exception details, the argument error and
// the new values of the by-reference arguments, in the order StubDispatch writes them.
HRESULT ProxyInvoke(RemoteProxyBase& p, DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) {
  DISPPARAMS none;
  if (!params) params = &none;
  // The same limits as the stub's counts, so an oversized call fails here as a bad argument and
  // not as a broken message.
  if (params->cArgs > kMaxArgs || params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs)) return E_INVALIDARG;
  if (result) VariantInit(result);
  return p.Call(
      kMethodInvoke,
      [&](WireWriter& w) {
        w.I32(id);
        w.U32(lcid);
        w.U16(flags);
        w.U32(params->cArgs);
        for (UINT i = 0; i < params->cArgs; ++i) {
          const VARIANT& a = params->rgvarg[i];
          // The variant is written without its reference, so this byte tells the stub how to
          // rebuild it: 2 for a reference to a variant, 1 for a typed reference, 0 for a plain
          // value.
          w.U8(a.vt == (VT_BYREF | VT_VARIANT) ? 2 : (a.vt & VT_BYREF) ? 1 : 0);
          w.Variant(a);
        }
        w.U32(params->cNamedArgs);
        for (UINT i = 0; i < params->cNamedArgs; ++i) w.I32(params->rgdispidNamedArgs[i]);
        w.U8(result ? 1 : 0);
      },
      [&](WireReader& r) {
        uint8_t hasResult = r.U8();
        com::Variant value;
        if (hasResult) r.Variant(value.get());
        // Detach passes ownership to the caller; value then has nothing left to free.
        if (result && hasResult) *result = value.Detach();
        uint8_t hasExcep = r.U8();
        if (hasExcep) {
          EXCEPINFO e;
          e.wCode = r.U16();
          e.scode = r.I32();
          e.dwHelpContext = r.U32();
          e.bstrSource = r.Bstr();
          e.bstrDescription = r.Bstr();
          e.bstrHelpFile = r.Bstr();
          // The three strings belong to e: they pass to the caller, or are freed when it wants no
          // details.
          if (excep) *excep = e;
          else ClearExcepInfo(&e);
        }
        UINT err = r.U32();
        if (argErr) *argErr = err;
        uint32_t back = r.Count(2, params->cArgs);
        for (UINT i = 0, k = 0; i < params->cArgs && r.Ok(); ++i) {
          VARIANT& a = params->rgvarg[i];
          // The reply holds values for by-reference arguments alone, so k counts those while i
          // walks them all. With arguments value, reference, reference, back is 2 and the values
          // go to i = 1 and i = 2.
          if (!(a.vt & VT_BYREF)) continue;
          if (k++ >= back) return r.Fail();
          com::Variant v;
          r.Variant(v.get());
          // A value that did not decode fully must not replace the caller's.
          if (r.Ok()) StoreByRef(a, *v.get());
        }
      });
}

HRESULT StubDispatch(IDispatch* object, uint32_t method, WireReader& in, WireWriter& out) {
  if (method == kMethodGetTypeInfoCount) {
    if (!in.Finish()) return E_FAIL;
    UINT n = 0;
    HRESULT hr = object->GetTypeInfoCount(&n);
    out.U32(n);
    return hr;
  }
  if (method == kMethodGetIDsOfNames) {
    uint32_t n = in.Count(4, kMaxNames);
    std::vector<BSTR> names;
    for (uint32_t i = 0; i < n && in.Ok(); ++i) {
      BSTR b = in.Bstr();
      // The object gets an empty string in place of a null name, and names stays in step with n.
      names.push_back(b ? b : SysAllocString(u""));
    }
    LCID lcid = in.U32();
    // Ids the object does not fill in go back as DISPID_UNKNOWN.
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    HRESULT hr = E_FAIL;
    if (in.Finish() && n > 0) hr = object->GetIDsOfNames(IID_NULL, names.data(), n, lcid, ids.data());
    for (BSTR b : names) SysFreeString(b);
    if (!in.Ok()) return E_FAIL;
    out.U32(static_cast<uint32_t>(ids.size()));
    for (DISPID d : ids) out.I32(d);
    return hr;
  }
  if (method != kMethodInvoke) return E_NOTIMPL;
  DISPID id = in.I32();
  LCID lcid = in.U32();
  WORD flags = in.U16();
  // An argument takes at least 3 bytes: the reference byte and a variant of at least 2, the
  // minimum the reply reader also uses.
  uint32_t cArgs = in.Count(3, kMaxArgs);
  // Values first (by-reference ones in holders), then the argument slots over them.
  std::vector<com::Variant> holders(cArgs);
  std::vector<uint8_t> byref(cArgs);
  for (uint32_t i = 0; i < cArgs && in.Ok(); ++i) {
    byref[i] = in.U8();
    if (byref[i] > 2) in.Fail();
    in.Variant(holders[i].get());
  }
  uint32_t cNamed = in.Count(4, cArgs);
  std::vector<DISPID> named(cNamed);
  for (auto& d : named) d = in.I32();
  uint8_t wantResult = in.U8();
  // The object is called just when the whole message decoded exactly; until then the holders own
  // the values and free them on return.
  if (!in.Finish()) return E_FAIL;
  std::vector<VARIANT> args(cArgs);
  for (uint32_t i = 0; i < cArgs; ++i) {
    VARIANT& h = *holders[i].get();
    if (!byref[i]) {
      // The slot owns the value: a callee that clears its argument frees it once.
      args[i] = holders[i].Detach();
      continue;
    }
    VariantInit(&args[i]);
    // Empty and null values have no typed reference form, and a DECIMAL overlays the variant
    // instead of starting at llVal, so these are passed as references to the whole holder.
    if (byref[i] == 2 || h.vt == VT_EMPTY || h.vt == VT_NULL || h.vt == VT_DECIMAL) {
      args[i].vt = VT_BYREF | VT_VARIANT;
      args[i].pvarVal = &h;
    } else {
      args[i].vt = VT_BYREF | h.vt;
      // Points into the holder's own storage, so what the callee writes lands in the value sent
      // back below. A VT_I4 holder becomes VT_BYREF | VT_I4 over its number. The holders must
      // therefore not be resized from here on.
      args[i].byref = (h.vt & VT_ARRAY) ? static_cast<void*>(&h.parray) : static_cast<void*>(&h.llVal);
    }
  }
  DISPPARAMS dp;
  dp.cArgs = cArgs;
  dp.rgvarg = cArgs ? args.data() : nullptr;
  dp.cNamedArgs = cNamed;
  dp.rgdispidNamedArgs = cNamed ? named.data() : nullptr;
  com::Variant result;
  EXCEPINFO excep;
  UINT argErr = 0;
  HRESULT hr = object->Invoke(id, IID_NULL, lcid, flags, &dp, wantResult ? result.get() : nullptr, &excep, &argErr);
  out.U8(wantResult ? 1 : 0);
  if (wantResult) out.Variant(*result);
  if (hr == DISP_E_EXCEPTION) {
    // The callback is an address in this process, so it has to run before the details are sent.
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    out.U8(1);
    out.U16(excep.wCode);
    out.I32(excep.scode);
    out.U32(excep.dwHelpContext);
    out.Bstr(excep.bstrSource);
    out.Bstr(excep.bstrDescription);
    out.Bstr(excep.bstrHelpFile);
  } else {
    out.U8(0);
  }
  // Runs for other results too, since an object may have filled in strings without reporting an
  // exception.
  ClearExcepInfo(&excep);
  // By-value slots were detached from their holders and are freed here; by-reference slots just
  // borrow, and their holders free the values.
  for (uint32_t i = 0; i < cArgs; ++i)
    if (!byref[i]) VariantClear(&args[i]);
  out.U32(argErr);
  // Counts the by-reference arguments, wrapped ones included, because the proxy expects one value
  // for each in argument order.
  uint32_t back = 0;
  for (uint32_t i = 0; i < cArgs; ++i) back += byref[i] ? 1 : 0;
  out.U32(back);
  for (uint32_t i = 0; i < cArgs; ++i)
    if (byref[i]) out.Variant(*holders[i]);
  return hr;
}

namespace {
// Gives plain IDispatch a concrete proxy; DispatchProxy already implements its four methods.
class DispatchOnly final : public DispatchProxy<IDispatch> {
 public:
  using DispatchProxy::DispatchProxy;
};

// The initialiser runs the registrations as a side effect during static initialisation; the bool
// itself carries no information.
const bool kRegistered = [] {
  RegisterInterfaceMarshaller(IID_IUnknown, {[](std::shared_ptr<Connection> c, uint64_t id) {
                                               return Make<UnknownProxy>(std::move(c), id, IID_IUnknown);
                                             },
                                             [](IUnknown*, uint32_t, WireReader&, WireWriter&) { return E_NOTIMPL; }});
  RegisterInterfaceMarshaller(IID_IDispatch, {[](std::shared_ptr<Connection> c, uint64_t id) {
                                                return Make<DispatchOnly>(std::move(c), id, IID_IDispatch);
                                              },
                                              [](IUnknown* o, uint32_t m, WireReader& in, WireWriter& out) {
                                                return StubDispatch(static_cast<IDispatch*>(o), m, in, out);
                                              }});
  RegisterInterfaceMarshaller(IID_IClassFactory, {[](std::shared_ptr<Connection> c, uint64_t id) {
                                                    return Make<ClassFactoryProxy>(std::move(c), id, IID_IClassFactory);
                                                  },
                                                  StubClassFactory});
  return true;
}();
}  // namespace
}  // namespace com
