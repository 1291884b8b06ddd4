/*
 * Keeps the list of sinks for one outgoing event interface and calls them when the owner raises an
 * event. Advise stores a sink under a fresh cookie, Unadvise removes it by that cookie, and Fire
 * walks the list by cookie. Sinks may call back into the point while an event is being delivered,
 * so Fire holds no iterator or reference into the list across a call. No lock guards the list.
 */
#include "platform/com/ConnectionPoints.h"

#include <algorithm>

#include "platform/com/Variant.h"

const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

namespace com {

TConnectionPoint::TConnectionPoint(IConnectionPointContainer* container, const IID& events)
    : container_(container), events_(events) {}

HRESULT TConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = events_;
  return S_OK;
}

HRESULT TConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = container_;
  // After Detach the caller gets E_UNEXPECTED, with its pointer already set to null.
  if (!container_) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  // The sink must speak the events' dispinterface, or at least IDispatch.
  IDispatch* d = nullptr;
  // The result is kept as an IDispatch pointer, so events_ has to name an interface derived from
  // IDispatch.
  if (FAILED(pUnkSink->QueryInterface(events_, reinterpret_cast<void**>(&d))) || !d) {
    d = nullptr;
    if (FAILED(pUnkSink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) || !d)
      return CONNECT_E_CANNOTCONNECT;
  }
  // QueryInterface already counted this reference, so it is adopted, not added again. Cookies
  // count up from 1 and a freed one is not handed out next: after 1 and 2, removing 1 still makes
  // the next 3.
  Sink sink{nextCookie_++, ComPtr<IDispatch>::Adopt(d)};
  *pdwCookie = sink.Cookie;
  sinks_.push_back(std::move(sink));
  return S_OK;
}

HRESULT TConnectionPoint::Unadvise(DWORD dwCookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.Cookie == dwCookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  // Released after it left the list: its release may call back into the point.
  ComPtr<IDispatch> gone = std::move(it->Target);
  sinks_.erase(it);
  return S_OK;
}

HRESULT TConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

void TConnectionPoint::Fire(DISPID dispid, VARIANT* args, UINT count) {
  // A sink may drop the last outside reference to this point during the event.
  ComPtr<TConnectionPoint> keep(this);
  // With sinks 1, 2 and 3, if 1 unadvises 2 and advises 4, this round still calls 3 but neither 2
  // nor 4.
  std::vector<DWORD> cookies;
  for (const Sink& s : sinks_) cookies.push_back(s.Cookie);
  for (DWORD cookie : cookies) {
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.Cookie == cookie; });
    if (it == sinks_.end()) continue;
    // This reference keeps the sink alive even if it unadvises itself inside Invoke.
    ComPtr<IDispatch> target = it->Target;
    DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = count;
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 0;
    // The answer is ignored, so one failing sink does not stop the later ones.
    target->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr);
    VariantClear(&result);
  }
}

}  // namespace com
