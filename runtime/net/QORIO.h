#pragma once
// The named script object "IO": new HTTP clients and automation objects of
// local servers created by ProgID.
#include <functional>

#include "platform/com/ComPtr.h"
#include "runtime/net/MapBlobs.h"
#include "runtime/objects/ScriptObject.h"

// Creates the automation object that a local (out-of-process) server
// registers under a ProgID: a new reference, or null when there is none.
using TLocalObjectFactory = std::function<IDispatch*(const AnsiString& progId)>;
// The process class table: the ProgID's class, created in a local server only.
IDispatch* CreateLocalServerObject(const AnsiString& progId);

class TQORIO : public TScriptObject {
 public:
  TQORIO(TMapBlobCollection* blobs, int port, TLocalObjectFactory createLocal = CreateLocalServerObject);

  static constexpr DISPID kHTTPConnection = 1;
  static constexpr DISPID kOLEObject = 4;

 protected:
  ~TQORIO() override;

  DISPID FindName(const AnsiString& name) override;
  HRESULT DoInvoke(TCallContext& call) override;

 private:
  HRESULT HTTPConnection(TCallContext& call);
  HRESULT OLEObject(TCallContext& call);

  com::ComPtr<TMapBlobCollection> blobs_;
  int port_;
  TLocalObjectFactory createLocal_;
};
