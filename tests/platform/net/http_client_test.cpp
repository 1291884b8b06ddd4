// The client component against a loopback server: status codes and lines,
// exact bodies, request values, refused URLs and values, and the timeouts
// that keep a stalled server from holding the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpServer.h"
#include "tests/platform/net/RawHttp.h"

namespace {
std::string Bytes(const vcl::TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Bytes().size()));
}

// Answers by path: /ok "ok", /nul five bytes with a zero, /big 1 MiB, /gone a
// 404 with a body, /stall waits until released; remembers the last request.
class TestServer {
 public:
  TestServer() {
    server_.OnCommandGet = [this](const net::TIdHTTPRequestInfo& req, net::TIdHTTPResponseInfo& res) {
      Serve(req, res);
    };
    server_.SetActive(true);
  }
  ~TestServer() {
    // Lets a handler still waiting in /stall return before the server is stopped.
    Release();
    server_.SetActive(false);
  }
  int Port() const { return server_.Port(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
  net::TIdHTTPRequestInfo Last() {
    std::lock_guard<std::mutex> g(m_);
    return last_;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_);
    released_ = true;
    cv_.notify_all();
  }
  static std::string Big() {
    std::string s(1 << 20, '\0');
    // The i * 7 part repeats every 256 bytes, and i / 251 shifts it so that lost or swapped blocks
    // show: byte 0 is 0, but byte 256 is 1792 + 1, stored as 1.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
  }

 private:
  void Serve(const net::TIdHTTPRequestInfo& req, net::TIdHTTPResponseInfo& res) {
    // Held for the whole answer, so requests are served one at a time; only the wait in /stall
    // gives it up, which lets Release and Last take it meanwhile.
    std::unique_lock<std::mutex> g(m_);
    last_ = req;
    std::string body;
    res.ResponseNo = 200;
    if (req.Document == "/ok") body = "ok";
    else if (req.Document == "/nul") body = std::string("ab\0cd", 5);
    else if (req.Document == "/big") body = Big();
    else if (req.Document == "/gone") res.ResponseNo = 404, body = "no such page";
    else if (req.Document == "/stall") cv_.wait(g, [this] { return released_; });
    else res.ResponseNo = 404;
    res.ContentStream = std::make_unique<vcl::TMemoryStream>();
    res.ContentStream->WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
  }

  // Destroyed last, after the mutex and the other members its handler uses, so the destructor has
  // to stop it explicitly.
  net::TIdHTTPServer server_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  net::TIdHTTPRequestInfo last_;
};

TEST(HttpClient, StatusCodeLineAndExactBody) {
  TestServer server;
  struct {
    const char* path;
    int code;
    const char* line;
    std::string body;
    bool raises;
  } cases[] = {
      {"/ok", 200, "HTTP/1.1 200 OK", "ok", false},
      {"/nul", 200, "HTTP/1.1 200 OK", std::string("ab\0cd", 5), false},
      {"/big", 200, "HTTP/1.1 200 OK", TestServer::Big(), false},
      {"/gone", 404, "HTTP/1.1 404 Not Found", "no such page", true},
  };
  net::TIdHTTP client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vcl::TMemoryStream body;
    // A 404 raises, yet the status line and the body are still delivered, as the checks after the
    // branch show.
    if (c.raises) {
      try {
        client.Get(server.Url(c.path), body);
        ADD_FAILURE() << "no error raised";
      } catch (const net::EIdHTTPProtocolException& e) {
        EXPECT_EQ(e.ErrorCode, c.code);
      }
    } else {
      EXPECT_NO_THROW(client.Get(server.Url(c.path), body));
    }
    EXPECT_EQ(client.ResponseCode(), c.code);
    EXPECT_EQ(client.ResponseText(), c.line);
    EXPECT_TRUE(Bytes(body) == c.body);
  }
}

TEST(HttpClient, NoAnswerResetsTheLastStatus) {
  TestServer server;
  net::TIdHTTP client;
  vcl::TMemoryStream body;
  client.Get(server.Url("/ok"), body);
  ASSERT_EQ(client.ResponseCode(), 200);
  int deadPort = 0;
  {
    nettest::HeldPort taken(0);  // a port that nothing listens on once released
    deadPort = taken.Port();
  }
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(deadPort) + "/", body), net::EIdException);
  EXPECT_EQ(client.ResponseCode(), 0);
  EXPECT_EQ(client.ResponseText(), "");
}

TEST(HttpClient, StalledServerEndsAtTheReadTimeout) {
  TestServer server;
  net::TIdHTTP client;
  // In milliseconds. The default of 30 s would overrun the 20 s bound below, so a client that
  // ignores this value fails the test.
  client.ReadTimeout = 300;
  vcl::TMemoryStream body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Get(server.Url("/stall"), body), net::EIdException);
  auto waited = std::chrono::steady_clock::now() - start;
  server.Release();
  // The server never answers on its own: returning at all is the point.
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(client.ResponseCode(), 0);
}

// The environment's settings, restored afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the pointer from getenv may not outlive the change. had_
    // keeps a variable that was set but empty apart from one that was unset.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(HttpClient, TimeoutsComeFromThePlatformSettings) {
  // An ms of 0 means that the defaults are expected. Fractions and surrounding spaces are accepted
  // ("0.5" gives 500, " 7 " gives 7000), a unit after the number is not, and a full day, 86400 s,
  // still counts while 1e9 falls back.
  struct {
    const char* value;
    int ms;
  } cases[] = {
      {nullptr, 0}, {"", 0}, {"2", 2000}, {"0.5", 500}, {" 7 ", 7000}, {"7 s", 0}, {"0", 0},
      {"-3", 0}, {"abc", 0}, {"5s", 0}, {"1e9", 0}, {"nan", 0}, {"86400", 86400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // In place before the client is constructed, as its timeouts are checked right after; both
    // variables get the same value but have different defaults.
    ScopedEnv connect("NUVO_HTTP_CONNECT_TIMEOUT", c.value), read("NUVO_HTTP_READ_TIMEOUT", c.value);
    net::TIdHTTP client;
    // Not a positive number of seconds: the defaults, 10 s and 30 s.
    EXPECT_EQ(client.ConnectTimeout, c.ms ? c.ms : 10000);
    EXPECT_EQ(client.ReadTimeout, c.ms ? c.ms : 30000);
  }
}

TEST(HttpClient, AServerThatNeverAnswersEndsAtTheReadTimeoutSetting) {
  ScopedEnv read("NUVO_HTTP_READ_TIMEOUT", "1");
  // Takes the request, sends nothing and keeps the connection open, so only the timeout can end
  // the call.
  nettest::CannedServer silent("", nettest::CannedServer::After::Hold);
  net::TIdHTTP client;
  vcl::TMemoryStream body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Get(silent.Url(), body), net::EIdException);
  auto waited = std::chrono::steady_clock::now() - start;
  // The setting of 1 is in seconds; 900 ms leaves some slack for the timer, and 10 s stays under
  // the 30 s default.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(client.ResponseCode(), 0);
  EXPECT_EQ(client.ResponseText(), "");
}

TEST(HttpClient, ABodyCutOffIsAFailedTransfer) {
  using After = nettest::CannedServer::After;
  // In the Content-Length cases at most three of the announced bytes arrive; the chunked one
  // announces a chunk of 5 and sends 3. Hold cases can only end by the read timeout, Close cases
  // by the closed connection, and the text tells the two apart.
  struct {
    const char* label;
    std::string answer;
    After after;
    const char* text;
  } cases[] = {
      {"stalls half way", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", After::Hold,
       "HTTP/1.1 200 OK (body cut off: read timed out)"},
      {"stalls after the head", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", After::Hold,
       "HTTP/1.1 200 OK (body cut off: read timed out)"},
      {"closes early", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", After::Close,
       "HTTP/1.1 200 OK (body cut off: connection closed early)"},
      {"closes a chunked body early", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc", After::Close,
       "HTTP/1.1 200 OK (body cut off: connection closed early)"},
      {"a 404 stalls", "HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\nab", After::Hold,
       "HTTP/1.1 404 Not Found (body cut off: read timed out)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    nettest::CannedServer server(c.answer, c.after);
    net::TIdHTTP client;
    client.ReadTimeout = 300;
    vcl::TMemoryStream body;
    EXPECT_THROW(client.Get(server.Url(), body), net::EIdBodyCut);
    // Zero although a status line came, so a caller checking for 200 cannot take a partial body
    // for a whole one; the line itself survives in ResponseText with the reason.
    EXPECT_EQ(client.ResponseCode(), 0);
    EXPECT_EQ(client.ResponseText().substr(0, std::strlen(c.text)), c.text) << client.ResponseText();
  }
}

TEST(HttpClient, AnAnswerThatSaysItIsTooLargeIsRefusedBeforeItsBody) {
  // A terabyte announced, three bytes sent, then nothing: nothing is waited for.
  nettest::CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nabc",
                               nettest::CannedServer::After::Hold);
  net::TIdHTTP client;
  // Four times the bound checked below, so a quick end must come from the announced length and not
  // from a timeout.
  client.ReadTimeout = 20000;
  vcl::TMemoryStream body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Get(server.Url(), body), net::EIdBodyCut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(body.Size(), 0);
  EXPECT_EQ(client.ResponseCode(), 0);
  // 512 MiB, the limit in force when MaxContentSize is left alone.
  EXPECT_EQ(client.ResponseText(), "HTTP/1.1 200 OK (body cut off: larger than 536870912 bytes)");
}

TEST(HttpClient, AHeadWithoutEndIsNoAnswer) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  // About 1.5 MB of header lines without the blank line that ends a head.
  for (int i = 0; i < 100000; ++i) head += "X-More: " + std::to_string(i) + "\r\n";
  nettest::CannedServer server(head, nettest::CannedServer::After::Hold);
  net::TIdHTTP client;
  client.ReadTimeout = 20000;
  vcl::TMemoryStream body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(client.Get(server.Url(), body), net::EIdException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The status line did arrive, but without a complete head nothing of it is kept, unlike after a
  // cut-off body.
  EXPECT_EQ(client.ResponseCode(), 0);
  EXPECT_EQ(client.ResponseText(), "");
}

TEST(HttpClient, RefusedUrls) {
  TestServer server;
  net::TIdSSLIOHandlerSocketOpenSSL tls;
  // The file and ftp cases get a TLS handler, so its lack cannot be what refuses them, and the
  // loopback URLs name a live port, so a failed connect cannot be either.
  struct {
    const char* label;
    std::string url;
    bool withTls;
  } cases[] = {
      {"local file", "file:///etc/hostname", true},
      {"another protocol", "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/", true},
      {"https without a TLS handler", "https://127.0.0.1:" + std::to_string(server.Port()) + "/ok", false},
      {"https to a peer without TLS", "https://127.0.0.1:" + std::to_string(server.Port()) + "/ok", true},
      {"line break in the URL", server.Url("/ok\r\nX: y"), false},
      {"not a URL", "no url at all", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    net::TIdHTTP client;
    if (c.withTls) client.IOHandler = &tls;
    vcl::TMemoryStream body;
    EXPECT_THROW(client.Get(c.url, body), net::EIdException);
    EXPECT_EQ(client.ResponseCode(), 0);
    EXPECT_EQ(body.Size(), 0);
  }
}

TEST(HttpClient, OversizedBodyEndsTheTransfer) {
  TestServer server;
  net::TIdHTTP client;
  // The body of /big has 1048576 bytes. The part that fits may already be in the stream, hence the
  // check for at most 1000 instead of none.
  client.MaxContentSize = 1000;
  vcl::TMemoryStream body;
  EXPECT_THROW(client.Get(server.Url("/big"), body), net::EIdBodyCut);
  EXPECT_LE(body.Size(), 1000);
  EXPECT_EQ(client.ResponseCode(), 0);
  EXPECT_EQ(client.ResponseText(), "HTTP/1.1 200 OK (body cut off: larger than 1000 bytes)");
}

TEST(HttpClient, RequestValuesWithLineBreaksAreRefused) {
  net::TIdHTTPRequest r;
  // A valid value first, to show that a refused assignment leaves it in place.
  r.Referer = "http://a/";
  // A lone CR or LF is refused like the pair; sent as it is, it could end the header line and turn
  // the rest into a header of its own.
  for (const char* bad : {"x\r\nX-Injected: 1", "x\ny", "x\rY"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(r.Referer = bad, net::EIdException);
    EXPECT_EQ(r.Referer.Text(), "http://a/");
  }
  EXPECT_THROW(r.Referer = std::string("a\0b", 3), net::EIdException);
}

TEST(HttpClient, SettingsReachTheServerAndTheEnvironmentProxyIsIgnored) {
  TestServer server;
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  // With the proxy variable pointing at port 1, a request that reaches the server shows that it
  // went there directly.
  net::TIdHTTP client;
  client.Request.Referer = "http://from/";
  client.Request.UserAgent = "Agent/1";
  client.Request.ContentType = "text/plain";
  client.Request.Username = "user";
  client.Request.Password = "pw";
  vcl::TMemoryStream body;
  // Credentials go out only with basic authentication on.
  client.Get(server.Url("/ok"), body);
  EXPECT_FALSE(server.Last().HasHeader("Authorization"));
  // The same client with only this flag changed, so the flag alone decides whether the credentials
  // are sent.
  client.Request.BasicAuthentication = true;
  client.Get(server.Url("/ok"), body);
  ::unsetenv("http_proxy");
  EXPECT_EQ(client.ResponseCode(), 200);
  auto seen = server.Last();
  EXPECT_EQ(seen.Header("Referer"), "http://from/");
  EXPECT_EQ(seen.Header("User-Agent"), "Agent/1");
  EXPECT_EQ(seen.Header("Content-Type"), "text/plain");
  EXPECT_EQ(seen.Header("Authorization"), "Basic dXNlcjpwdw==");
  EXPECT_FALSE(seen.HasHeader("Last-Modified"));
}
}  // namespace
