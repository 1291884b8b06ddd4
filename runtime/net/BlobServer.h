#pragma once
// The local blob server: serves every stream of the blob collection to this
// machine as http://127.0.0.1:port/blob?a&b.
#include <atomic>

#include "platform/com/ComPtr.h"
#include "platform/net/HttpServer.h"
#include "runtime/net/MapBlobs.h"

class TBlobServer {
 public:
  // Holds a reference to the collection until it is destroyed.
  explicit TBlobServer(TMapBlobCollection* blobs);
  ~TBlobServer();
  TBlobServer(const TBlobServer&) = delete;
  TBlobServer& operator=(const TBlobServer&) = delete;

  // Listens on 127.0.0.1:port (stopping first when running); false when the
  // port cannot be had. Port 0 takes any free port. The collection's addresses
  // carry the port from here on.
  bool Start(int port);
  void Stop();
  bool Active() const { return IMGSrv.Active(); }
  int Port() const { return port_; }

  // The command handler, on the connection threads. Answers GET (and HEAD)
  // with 200 and the stream's bytes, 403 a peer other than 127.0.0.1, 404
  // anything else.
  void IMGSrvCommandGet(const net::TIdHTTPRequestInfo& request, net::TIdHTTPResponseInfo& response) const;

 private:
  com::ComPtr<TMapBlobCollection> blobs_;
  net::TIdHTTPServer IMGSrv;
  std::atomic<int> port_{0};
};

// For each port of first..last in turn: a throw-away listening socket must
// open on it, then the server must start on it. The port it runs on, 0 when
// none worked (the server then stays off).
int StartOnFirstFreePort(TBlobServer& server, int first = 7781, int last = 7999);
