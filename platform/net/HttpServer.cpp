#include "platform/net/HttpServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace net {
namespace {
constexpr size_t kMaxRequestBody = 64 * 1024;

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

TIdHTTPRequestInfo RequestInfoOf(const httplib::Request& req) {
  TIdHTTPRequestInfo info;
  info.RemoteIP = req.remote_addr;
  info.Command = req.method;
  // The target as sent: the library's own split decodes and reorders parameters.
  const std::string& target = req.target;
  size_t q = target.find('?');
  info.Document = target.substr(0, q);
  if (q != std::string::npos) info.QueryParams = target.substr(q + 1);
  for (const auto& [name, value] : req.headers) info.RawHeaders.emplace_back(name, value);
  return info;
}

void Answer(TIdHTTPResponseInfo& response, httplib::Response& res) {
  res.status = response.ResponseNo;
  if (!response.ContentStream) return;
  std::shared_ptr<vcl::TMemoryStream> body(std::move(response.ContentStream));
  auto size = static_cast<size_t>(body->Size());
  if (size == 0) {
    res.set_content(std::string(), response.ContentType);
    return;
  }
  // Sent straight from the stream; the provider keeps it alive until the send ends.
  res.set_content_provider(size, response.ContentType,
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             const auto* bytes = reinterpret_cast<const char*>(body->Memory());
                             return sink.write(bytes + offset, length);
                           });
}

void Serve(const TIdHTTPCommandEvent& handler, const httplib::Request& req, httplib::Response& res) {
  TIdHTTPResponseInfo response;
  try {
    if (handler) handler(RequestInfoOf(req), response);
  } catch (...) {
    response = TIdHTTPResponseInfo{};
    response.ResponseNo = 500;
  }
  Answer(response, res);
}

std::unique_ptr<httplib::Server> MakeServer(const TIdHTTPCommandEvent& handler) {
  auto server = std::make_unique<httplib::Server>();
  // Every method goes to the handler once the library has read the request's
  // body (bounded), so a connection never reads a next request out of a body.
  // The threads get their own copy of the handler.
  auto serve = [handler](const httplib::Request& req, httplib::Response& res) {
    Serve(handler, req, res);
  };
  const std::string any = "[\\s\\S]*";
  server->Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve).Delete(any, serve).Options(any, serve);
  server->set_payload_max_length(kMaxRequestBody);
  // Headers and body go out in separate writes: without this every small
  // answer waits for the peer's delayed acknowledgement.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(100);
  // Stopping waits for the connection threads, and an idle connection's
  // thread only notices after these.
  server->set_keep_alive_timeout(1);
  server->set_read_timeout(2, 0);
  // The library's default shares the port (SO_REUSEPORT): another listener
  // on it would take a share of the connections. Only TIME_WAIT reuse here.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  return server;
}
}  // namespace

bool TIdHTTPRequestInfo::HasHeader(std::string_view name) const {
  for (const auto& h : RawHeaders)
    if (SameAsciiText(h.first, name)) return true;
  return false;
}

std::string TIdHTTPRequestInfo::Header(std::string_view name) const {
  for (const auto& h : RawHeaders)
    if (SameAsciiText(h.first, name)) return h.second;
  return {};
}

struct TIdHTTPServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  std::atomic<bool> listenEnded{false};
  int port = 0;
};

TIdHTTPServer::TIdHTTPServer() : impl_(std::make_unique<Impl>()) {}

TIdHTTPServer::~TIdHTTPServer() { SetActive(false); }

bool TIdHTTPServer::Active() const { return impl_->server != nullptr; }

int TIdHTTPServer::Port() const { return Active() ? impl_->port : 0; }

void TIdHTTPServer::SetActive(bool active) {
  if (active == Active()) return;
  if (!active) {
    impl_->server->stop();
    impl_->listener.join();
    impl_->server.reset();
    impl_->port = 0;
    return;
  }
  auto server = MakeServer(OnCommandGet);
  int port = DefaultPort;
  if (port == 0) {
    port = server->bind_to_any_port(BindAddress);
  } else if (port < 0 || port > 65535 || !server->bind_to_port(BindAddress, port)) {
    port = -1;
  }
  if (port <= 0)
    throw EIdSocketError("Could not bind socket " + BindAddress + ":" + std::to_string(DefaultPort));
  impl_->listenEnded = false;
  httplib::Server* s = server.get();
  impl_->listener = std::thread([s, ended = &impl_->listenEnded] {
    s->listen_after_bind();
    *ended = true;
  });
  // stop() reaches only a server that already listens.
  while (!s->is_running() && !impl_->listenEnded) std::this_thread::sleep_for(std::chrono::microseconds(200));
  impl_->server = std::move(server);
  impl_->port = port;
  if (!impl_->listenEnded) return;
  SetActive(false);
  throw EIdSocketError("Could not listen on " + BindAddress + ":" + std::to_string(port));
}
}  // namespace net
