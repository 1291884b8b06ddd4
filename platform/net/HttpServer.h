#pragma once
// The HTTP server component: a listening socket on one address and port, a
// pool of connection threads, and one command handler that every request
// goes to. The handler runs on the connection threads.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/Errors.h"
#include "platform/vcl/Classes.h"

namespace net {
struct TIdHTTPRequestInfo {
  std::string RemoteIP;
  std::string Command;      // the method: "GET", "POST", ...
  std::string Document;     // the path as sent, before any "?"; not decoded
  std::string QueryParams;  // everything after the first "?", as sent
  std::vector<std::pair<std::string, std::string>> RawHeaders;

  // The first value of a header (name without regard to ASCII case).
  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const;
};

struct TIdHTTPResponseInfo {
  // A handler that sets nothing refuses: nothing is ever answered with a
  // success by default.
  int ResponseNo = 404;
  std::string ContentType = "application/octet-stream";
  // The bytes sent; freed by the server after sending.
  std::unique_ptr<vcl::TMemoryStream> ContentStream;
};

using TIdHTTPCommandEvent =
    std::function<void(const TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response)>;

class TIdHTTPServer {
 public:
  TIdHTTPServer();
  ~TIdHTTPServer();
  TIdHTTPServer(const TIdHTTPServer&) = delete;
  TIdHTTPServer& operator=(const TIdHTTPServer&) = delete;

  // Taken when the server starts; changes while it runs apply to the next start.
  TIdHTTPCommandEvent OnCommandGet;
  std::string BindAddress = "127.0.0.1";
  int DefaultPort = 0;  // 0: any free port, see Port()

  // Starting binds and listens (EIdSocketError when the address or port cannot
  // be had); stopping closes the socket and waits for the connection threads.
  // Both are called from the thread that owns the component.
  void SetActive(bool active);
  bool Active() const;
  // The port listened on while active, else 0.
  int Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace net
