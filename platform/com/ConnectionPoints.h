#pragma once
// Connection points: how an object hands its events to the sinks that asked
// for them, and a small source of events for objects that raise them.
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

struct IConnectionPointContainer;
struct IEnumConnections;       // never provided: EnumConnections answers E_NOTIMPL
struct IEnumConnectionPoints;  // never provided: EnumConnectionPoints answers E_NOTIMPL

extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  // The point holds a reference to the sink until Unadvise; the cookie is never 0.
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

namespace com {
// One outgoing dispinterface of an object. The object (the container) keeps
// the point alive; the point refers back to it without a reference.
class TConnectionPoint final
    : public TComObject<TPlainCount, Answers<IConnectionPoint, IID_IUnknown, IID_IConnectionPoint>> {
 public:
  TConnectionPoint(IConnectionPointContainer* container, const IID& events);

  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  // The container is going: later calls find no container.
  void Detach() { container_ = nullptr; }
  size_t SinkCount() const { return sinks_.size(); }
  // Invokes dispid (DISPATCH_METHOD) on every sink in the order they were
  // advised. args in array order (the last parameter first), as DISPPARAMS
  // carries them; by-reference arguments let sinks write back. A sink that
  // unadvises during the call is skipped from then on.
  void Fire(DISPID dispid, VARIANT* args, UINT count);

 private:
  ~TConnectionPoint() override = default;
  struct Sink {
    DWORD Cookie;
    ComPtr<IDispatch> Target;
  };

  IConnectionPointContainer* container_;
  IID events_;
  DWORD nextCookie_ = 1;
  std::vector<Sink> sinks_;
};
}  // namespace com
