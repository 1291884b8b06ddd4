#pragma once
// The script's HTTP client (IO.HTTPConnection): one URL at a time into a
// memory buffer, read back as text or put into the blob collection.
#include <memory>

#include "platform/com/ComPtr.h"
#include "platform/net/HttpClient.h"
#include "runtime/net/MapBlobs.h"
#include "runtime/objects/ScriptObject.h"

class TQORHTTPConnection : public TStrictObject<TQORHTTPConnection> {
 public:
  TQORHTTPConnection(TMapBlobCollection* blobs, int port);

  // The client component, for the owner to adjust (timeouts).
  net::TIdHTTP& Client() { return *client_; }
  vcl::TMemoryStream& Response() { return *response_; }

 protected:
  ~TQORHTTPConnection() override;

 private:
  static const Member kMembers[];
  HRESULT RequestHeader(TCallContext& call);
  HRESULT ResponseText(TCallContext& call);
  HRESULT ResponseHeader(TCallContext& call);
  HRESULT Get(TCallContext& call);
  HRESULT ReadString(TCallContext& call);
  HRESULT ReadBlob(TCallContext& call);
  // False when the name is none of the request settings.
  bool SetRequestValue(const AnsiString& name, const AnsiString& value);

  std::unique_ptr<net::TIdHTTP> client_;
  std::unique_ptr<vcl::TMemoryStream> response_;
  // A reference of its own: a script may keep the connection longer than the run.
  com::ComPtr<TMapBlobCollection> blobs_;
  int port_;
  std::unique_ptr<net::TIdSSLIOHandlerSocketOpenSSL> tls_;
};
