#include "platform/net/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace net {
namespace {
// A request body (of any method) is read and dropped; one longer than this
// closes the connection.
constexpr uint64_t kMaxRequestBody = 64 * 1024;
// Everything of one connection's request (line, headers) and the head of its
// answer must fit in this; a request that does not is answered 431.
constexpr size_t kConnectionMemory = 32 * 1024;
// A connection that sends nothing for this long is closed.
constexpr unsigned kIdleSeconds = 10;
// Descriptors kept back for the rest of the process.
constexpr rlim_t kReservedFiles = 256;
// The open-file limit asked for at start when the hard limit allows: a
// process on the system this stands in for holds far more sockets than
// Linux's usual soft limit.
constexpr rlim_t kWantedFiles = 16384;
constexpr const char* kDefaultType = "application/octet-stream";
constexpr size_t kKeptHeaders = 64;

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

// The connections the server may hold: what the open-file limit leaves.
unsigned ConnectionLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1000;
  rlim_t want = std::min<rlim_t>(kWantedFiles, r.rlim_max);
  if (r.rlim_cur < want) {
    rlimit raised = r;
    raised.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  rlim_t cur = r.rlim_cur == RLIM_INFINITY ? kWantedFiles : r.rlim_cur;
  return static_cast<unsigned>(std::max<rlim_t>(cur > 2 * kReservedFiles ? cur - kReservedFiles : cur / 2, 16));
}

unsigned ThreadCount() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 4u);
}

// What one connection keeps from request to request, so that a request on a
// kept-alive connection allocates nothing once the first has been served.
struct Connection {
  std::string remoteIP;
  std::string target;  // the request target as sent, from the request line
  TIdHTTPRequestInfo request;
  size_t headerCount = 0;
  int hostCount = 0;
  TIdHTTPResponseInfo response;
  uint64_t bodyBytes = 0;
  bool headersSeen = false;
  bool refused = false;
  // Keeps the bytes alive while the answer over them is sent.
  std::shared_ptr<const TIdHTTPContent> sending;
};

void ClearRequest(Connection& c) {
  c.headerCount = 0;
  c.hostCount = 0;
  c.bodyBytes = 0;
  c.headersSeen = false;
  c.refused = false;
}

void FreeStream(void* cls) { delete static_cast<vcl::TMemoryStream*>(cls); }

void FreeHeldContent(void* cls) { delete static_cast<std::shared_ptr<const TIdHTTPContent>*>(cls); }

MHD_Response* EmptyAnswer() {
  return MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
}

// What the head of a request says about its framing, counted before any of
// its body is read.
struct Framing {
  int hosts = 0;
  int lengths = 0;
  int encodings = 0;
  bool badLength = false;
  bool badEncoding = false;
};

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

MHD_Result CountFraming(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                        size_t valueSize) {
  auto* f = static_cast<Framing*>(cls);
  std::string_view name(key, keySize), text(value ? value : "", value ? valueSize : 0);
  if (SameAsciiText(name, MHD_HTTP_HEADER_HOST)) {
    ++f->hosts;
  } else if (SameAsciiText(name, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    ++f->lengths;
    if (!AllDigits(text)) f->badLength = true;
  } else if (SameAsciiText(name, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
    ++f->encodings;
    if (!SameAsciiText(text, "chunked")) f->badEncoding = true;
  }
  return MHD_YES;
}

// A request whose body or target two readers could take apart differently
// (request smuggling), or that HTTP/1.1 forbids, is refused before its body.
// An unreadable Content-Length comes here only beside a Transfer-Encoding:
// without one the library refuses it itself, before any handler runs.
bool Refused(MHD_Connection* connection, const char* version, const std::string& target) {
  Framing f;
  MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CountFraming, &f);
  bool http11 = version && std::string_view(version) == MHD_HTTP_VERSION_1_1;
  if (f.hosts > 1 || (http11 && f.hosts == 0)) return true;
  if (f.lengths > 1 || f.encodings > 1 || (f.lengths && f.encodings)) return true;
  if (f.badLength || f.badEncoding) return true;
  return target.find_first_of(" \t") != std::string::npos;
}
}  // namespace

// Answers made once and reused: over shared contents, and empty ones by status.
struct ServerAnswers {
  static MHD_Response* Of(const TIdHTTPContent& content) {
    MHD_Response* r = content.answer_.load(std::memory_order_acquire);
    if (r) return r;
    r = MHD_create_response_from_buffer(content.Size(), const_cast<char*>(content.Data()), MHD_RESPMEM_PERSISTENT);
    if (!r) return nullptr;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, kDefaultType);
    MHD_Response* expected = nullptr;
    if (content.answer_.compare_exchange_strong(expected, r, std::memory_order_acq_rel)) return r;
    MHD_destroy_response(r);
    return expected;
  }
  static void Release(const TIdHTTPContent& content) {
    if (MHD_Response* r = content.answer_.exchange(nullptr)) MHD_destroy_response(r);
  }
};

TIdHTTPContent::TIdHTTPContent(std::unique_ptr<vcl::TMemoryStream> bytes)
    : bytes_(bytes ? std::move(bytes) : std::make_unique<vcl::TMemoryStream>()) {}

// Every answer still being sent holds the content, so the reused answer has
// no sender left by now.
TIdHTTPContent::~TIdHTTPContent() { ServerAnswers::Release(*this); }

bool TIdHTTPRequestInfo::HasHeader(std::string_view name) const { return FindHeader(name) != nullptr; }

std::string TIdHTTPRequestInfo::Header(std::string_view name) const {
  const std::string* v = FindHeader(name);
  return v ? *v : std::string();
}

const std::string* TIdHTTPRequestInfo::FindHeader(std::string_view name) const {
  for (const auto& h : RawHeaders)
    if (SameAsciiText(h.first, name)) return &h.second;
  return nullptr;
}

struct TIdHTTPServer::Impl {
  TIdHTTPCommandEvent handler;
  MHD_Daemon* daemon = nullptr;
  int port = 0;
  // Empty answers by status, made on first use; freed after the daemon stops.
  std::array<std::atomic<MHD_Response*>, 600> empty{};
  // 400 that closes the connection: nothing after a refused request is read.
  std::atomic<MHD_Response*> refusal{nullptr};

  ~Impl() { FreeAnswers(); }

  void FreeAnswers() {
    for (auto& a : empty)
      if (MHD_Response* r = a.exchange(nullptr)) MHD_destroy_response(r);
    if (MHD_Response* r = refusal.exchange(nullptr)) MHD_destroy_response(r);
  }

  MHD_Result Refuse(MHD_Connection* connection) {
    MHD_Response* r = refusal.load(std::memory_order_acquire);
    if (!r) {
      r = EmptyAnswer();
      if (!r) return MHD_NO;
      MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
      MHD_Response* expected = nullptr;
      if (!refusal.compare_exchange_strong(expected, r, std::memory_order_acq_rel)) {
        MHD_destroy_response(r);
        r = expected;
      }
    }
    return MHD_queue_response(connection, MHD_HTTP_BAD_REQUEST, r);
  }

  MHD_Response* EmptyOf(int status) {
    if (status < 100 || status >= static_cast<int>(empty.size())) return nullptr;
    auto& slot = empty[static_cast<size_t>(status)];
    MHD_Response* r = slot.load(std::memory_order_acquire);
    if (r) return r;
    r = EmptyAnswer();
    if (!r) return nullptr;
    MHD_Response* expected = nullptr;
    if (slot.compare_exchange_strong(expected, r, std::memory_order_acq_rel)) return r;
    MHD_destroy_response(r);
    return expected;
  }

  static void OnConnection(void*, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      delete static_cast<Connection*>(*socketContext);
      *socketContext = nullptr;
      return;
    }
    auto* c = new (std::nothrow) Connection;
    *socketContext = c;
    if (!c) return;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "";
    if (info && info->client_addr) {
      const sockaddr* a = info->client_addr;
      if (a->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
      else if (a->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
    }
    c->remoteIP = text;
  }

  static Connection* ConnectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection*>(info->socket_context) : nullptr;
  }

  // Called with the request line's target before anything decodes it; what
  // it returns is the request's context.
  static void* OnRequestLine(void*, const char* uri, MHD_Connection* connection) {
    Connection* c = ConnectionOf(connection);
    if (!c) return nullptr;
    ClearRequest(*c);
    c->target.assign(uri ? uri : "");
    return c;
  }

  // Nothing is decoded: the handler sees the path and query as sent.
  static size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

  static MHD_Result OnHeader(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                             size_t valueSize) {
    auto* c = static_cast<Connection*>(cls);
    std::string_view name(key, keySize), text(value ? value : "", value ? valueSize : 0);
    auto& headers = c->request.RawHeaders;
    if (c->headerCount < headers.size()) {
      headers[c->headerCount].first.assign(name);
      headers[c->headerCount].second.assign(text);
    } else {
      headers.emplace_back(name, text);
    }
    ++c->headerCount;
    if (SameAsciiText(name, MHD_HTTP_HEADER_HOST)) ++c->hostCount;
    return MHD_YES;
  }

  void FillRequest(Connection& c, MHD_Connection* connection, const char* method) {
    TIdHTTPRequestInfo& r = c.request;
    r.RemoteIP = c.remoteIP;
    r.Command.assign(method ? method : "");
    std::string_view target(c.target);
    size_t q = target.find('?');
    r.Document.assign(target.substr(0, q));
    if (q == std::string_view::npos)
      r.QueryParams.clear();
    else
      r.QueryParams.assign(target.substr(q + 1));
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &Impl::OnHeader, &c);
    r.RawHeaders.resize(c.headerCount);
  }

  MHD_Result Answer(Connection& c, MHD_Connection* connection) {
    TIdHTTPResponseInfo& res = c.response;
    int status = res.ResponseNo;
    if (status < 100 || status > 599) status = 500;
    if (res.Content) {
      MHD_Response* r = nullptr;
      if (res.ContentType == kDefaultType) {
        r = ServerAnswers::Of(*res.Content);
        if (!r) return MHD_NO;
        c.sending = std::move(res.Content);
        return MHD_queue_response(connection, static_cast<unsigned>(status), r);
      }
      auto* held = new std::shared_ptr<const TIdHTTPContent>(std::move(res.Content));
      r = MHD_create_response_from_buffer_with_free_callback_cls((*held)->Size(), const_cast<char*>((*held)->Data()),
                                                                 &FreeHeldContent, held);
      if (!r) {
        delete held;
        return MHD_NO;
      }
      return QueueOnce(connection, status, r, res.ContentType);
    }
    if (res.ContentStream) {
      vcl::TMemoryStream* stream = res.ContentStream.release();
      MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
          stream->Bytes().size(), stream->Memory(), &FreeStream, stream);
      if (!r) {
        delete stream;
        return MHD_NO;
      }
      return QueueOnce(connection, status, r, res.ContentType);
    }
    MHD_Response* r = EmptyOf(status);
    return r ? MHD_queue_response(connection, static_cast<unsigned>(status), r) : MHD_NO;
  }

  static MHD_Result QueueOnce(MHD_Connection* connection, int status, MHD_Response* r, const std::string& type) {
    if (!type.empty()) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(status), r);
    MHD_destroy_response(r);
    return ok;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                              const char* version, const char*, size_t* uploadSize, void** context) {
    auto* self = static_cast<Impl*>(cls);
    auto* c = static_cast<Connection*>(*context);
    if (!c) return MHD_NO;
    if (!c->headersSeen) {
      // The answer waits for the body: a body read and dropped can never be
      // taken for the next request.
      c->headersSeen = true;
      if (Refused(connection, version, c->target)) {
        c->refused = true;
        return self->Refuse(connection);
      }
      return MHD_YES;
    }
    if (c->refused) return MHD_YES;
    if (*uploadSize != 0) {
      c->bodyBytes += *uploadSize;
      *uploadSize = 0;
      return c->bodyBytes <= kMaxRequestBody ? MHD_YES : MHD_NO;
    }
    self->FillRequest(*c, connection, method);
    if (c->hostCount > 1) {
      MHD_Response* r = self->EmptyOf(MHD_HTTP_BAD_REQUEST);
      return r ? MHD_queue_response(connection, MHD_HTTP_BAD_REQUEST, r) : MHD_NO;
    }
    TIdHTTPResponseInfo& res = c->response;
    res.ResponseNo = 404;
    res.ContentType.assign(kDefaultType);
    res.ContentStream.reset();
    res.Content.reset();
    try {
      if (self->handler) self->handler(c->request, res);
    } catch (...) {
      res.ContentStream.reset();
      res.Content.reset();
      res.ResponseNo = 500;
    }
    MHD_Result ok = self->Answer(*c, connection);
    // What a kept-alive connection keeps stays the size of an ordinary request.
    if (c->request.RawHeaders.capacity() > kKeptHeaders) c->request.RawHeaders = {};
    return ok;
  }

  static void OnCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    if (auto* c = static_cast<Connection*>(*context)) c->sending.reset();
  }
};

TIdHTTPServer::TIdHTTPServer() : impl_(std::make_unique<Impl>()) {}

TIdHTTPServer::~TIdHTTPServer() { SetActive(false); }

bool TIdHTTPServer::Active() const { return impl_->daemon != nullptr; }

int TIdHTTPServer::Port() const { return Active() ? impl_->port : 0; }

void TIdHTTPServer::SetActive(bool active) {
  if (active == Active()) return;
  if (!active) {
    // Closes the listening socket and every connection; the threads never
    // wait on a peer, so this returns at once.
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
    impl_->port = 0;
    impl_->FreeAnswers();
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (DefaultPort < 0 || DefaultPort > 65535 || ::inet_pton(AF_INET, BindAddress.c_str(), &addr.sin_addr) != 1)
    throw EIdSocketError("Could not bind socket " + BindAddress + ":" + std::to_string(DefaultPort));
  addr.sin_port = htons(static_cast<uint16_t>(DefaultPort));
  impl_->handler = OnCommandGet;
  // Port 0 asks the system for any free port; MHD_USE_NO_LISTEN_SOCKET is not
  // used, so the daemon binds with SO_REUSEADDR only (never sharing the port).
  MHD_Daemon* d = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO, static_cast<uint16_t>(DefaultPort), nullptr, nullptr,
      &Impl::OnRequest, impl_.get(),
#if MHD_VERSION >= 0x00097706
      MHD_OPTION_SOCK_ADDR_LEN, static_cast<socklen_t>(sizeof addr), reinterpret_cast<const sockaddr*>(&addr),
#else
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
#endif
      MHD_OPTION_THREAD_POOL_SIZE, ThreadCount(),
      MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
#if MHD_VERSION >= 0x00097701
      // Strict within what HTTP allows a server: a space in the target, a
      // bare LF, a folded header line are refused (at the default level a
      // space in the target is answered with a redirect to a mended target).
      MHD_OPTION_CLIENT_DISCIPLINE_LVL, 1,
#else
      // Not strict: this library's own refusals of a missing Host or a space
      // in the target go out with their head twice; those requests are
      // refused here instead (Refused).
      MHD_OPTION_STRICT_FOR_CLIENT, 0,
#endif
      MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnRequestLine, nullptr,
      MHD_OPTION_UNESCAPE_CALLBACK, &Impl::KeepEscapes, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, nullptr,
      MHD_OPTION_END);
  if (!d) throw EIdSocketError("Could not bind socket " + BindAddress + ":" + std::to_string(DefaultPort));
  const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
  int port = info ? info->port : DefaultPort;
  if (port <= 0) {
    MHD_stop_daemon(d);
    throw EIdSocketError("Could not listen on " + BindAddress + ":" + std::to_string(DefaultPort));
  }
  impl_->daemon = d;
  impl_->port = port;
}
}  // namespace net
