/*
 * Gives scripts two things by name: a new HTTP client at each read, and an automation object made
 * from a ProgID. FindName turns the name into an id, and DoInvoke tests the argument count and the
 * property-get flag before it calls a handler, so the handlers need not.
 */
#include "runtime/net/QORIO.h"

#include "platform/com/Activation.h"
#include "runtime/net/QORHTTPConnection.h"

// COM must already be initialised on the calling thread, and the caller owns the reference
// returned.
IDispatch* CreateLocalServerObject(const AnsiString& progId) {
  std::u16string name = text::AnsiToWide(progId);
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(name.c_str(), &clsid))) return nullptr;
  IDispatch* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object))))
    return nullptr;
  return object;
}

TQORIO::TQORIO(TMapBlobCollection* blobs, int port, TLocalObjectFactory createLocal)
    : blobs_(blobs), port_(port), createLocal_(std::move(createLocal)) {}

TQORIO::~TQORIO() = default;

DISPID TQORIO::FindName(const AnsiString& name) {
  if (name == "HTTPConnection") return kHTTPConnection;
  if (name == "OLEObject") return kOLEObject;
  return DISPID_UNKNOWN;
}

HRESULT TQORIO::DoInvoke(TCallContext& call) {
  switch (call.Id) {
    case kHTTPConnection:
      if (call.Count() != 0 || !(call.Flags & DISPATCH_PROPERTYGET)) return call.BadParamCount();
      return HTTPConnection(call);
    case kOLEObject:
      if (call.Count() != 1 || !(call.Flags & DISPATCH_PROPERTYGET)) return call.BadParamCount();
      return OLEObject(call);
    default:
      ClearVariant(call.Result);
      return S_OK;
  }
}

HRESULT TQORIO::HTTPConnection(TCallContext& call) {
  // Without a result nobody could hold the client, so none is made.
  if (!call.Result) return S_OK;
  SetVariantDispatch(call.Result, com::MakeCom<TQORHTTPConnection>(blobs_.Get(), port_).Detach());
  return S_OK;
}

HRESULT TQORIO::OLEObject(TCallContext& call) {
  if (!call.IsString(0)) return DISP_E_TYPEMISMATCH;
  // A ProgID that names no class, or a class served only in-process, answers null.
  IDispatch* object = createLocal_ ? createLocal_(call.Text(0)) : nullptr;
  // The server object has been created by now, so its reference must be given back when there is
  // no result to carry it.
  if (!call.Result) {
    if (object) object->Release();
    return S_OK;
  }
  SetVariantDispatch(call.Result, object);
  return S_OK;
}
