#pragma once
// The HTTP server component: a listening socket on one address and port, a
// few event-driven connection threads, and one command handler that every
// request goes to. The handler runs on the connection threads and should not
// block: each thread serves many connections.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/Errors.h"
#include "platform/vcl/Classes.h"

struct MHD_Response;

namespace net {
struct TIdHTTPRequestInfo {
  std::string RemoteIP;
  std::string Command;      // the method: "GET", "HEAD", "POST", ...
  std::string Document;     // the path as sent, before any "?"; not decoded
  std::string QueryParams;  // everything after the first "?", as sent
  std::vector<std::pair<std::string, std::string>> RawHeaders;

  // The first value of a header (name without regard to ASCII case).
  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const;
  // The first value of a header, null when there is none.
  const std::string* FindHeader(std::string_view name) const;
};

// Bytes that answers send without copying them. They never change once
// made, and they stay alive while any answer is still sending them.
class TIdHTTPContent {
 public:
  explicit TIdHTTPContent(std::unique_ptr<vcl::TMemoryStream> bytes);
  ~TIdHTTPContent();
  TIdHTTPContent(const TIdHTTPContent&) = delete;
  TIdHTTPContent& operator=(const TIdHTTPContent&) = delete;

  const vcl::TMemoryStream& Stream() const { return *bytes_; }
  const char* Data() const { return reinterpret_cast<const char*>(bytes_->Memory()); }
  size_t Size() const { return bytes_->Bytes().size(); }

 private:
  friend struct ServerAnswers;
  std::unique_ptr<const vcl::TMemoryStream> bytes_;
  // The server's answer over these bytes, made on first use and reused by
  // every later one.
  mutable std::atomic<MHD_Response*> answer_{nullptr};
};

struct TIdHTTPResponseInfo {
  // A handler that sets nothing refuses: nothing is ever answered with a
  // success by default.
  int ResponseNo = 404;
  std::string ContentType = "application/octet-stream";
  // The bytes sent; freed by the server after sending.
  std::unique_ptr<vcl::TMemoryStream> ContentStream;
  // Bytes sent as they stand, in place of ContentStream.
  std::shared_ptr<const TIdHTTPContent> Content;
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
  std::string BindAddress = "127.0.0.1";  // IPv4
  int DefaultPort = 0;  // 0: any free port, see Port()

  // Starting binds and listens (EIdSocketError when the address or port cannot
  // be had); stopping closes the socket and every connection at once, whatever
  // the peers are doing. Both are called from the thread that owns the component.
  void SetActive(bool active);
  bool Active() const;
  // The port listened on while active, else 0.
  int Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace net
