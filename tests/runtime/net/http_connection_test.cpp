// The script's HTTP client against a loopback test server: what Get answers,
// what the request carries, how the body is read back as text or as blobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpServer.h"
#include "runtime/net/BlobServer.h"
#include "runtime/net/QORHTTPConnection.h"
#include "tests/platform/net/RawHttp.h"
#include "tests/support/Invoke.h"

namespace {
using testsupport::Call;
using testsupport::CallStatement;
using testsupport::Describe;
using testsupport::InvokeAs;
using testsupport::InvokeRaw;
using testsupport::ScriptArg;
using testsupport::Shape;

// Answers /ok "ok", /nul five bytes with a zero in the middle, /gone a 404
// with a body; anything else (an absolute URL sent to it as a proxy too) "via".
class TestServer {
 public:
  TestServer() {
    server_.OnCommandGet = [this](const net::TIdHTTPRequestInfo& req, net::TIdHTTPResponseInfo& res) {
      // The handler may run on another thread than the test, so last_ is written under the same
      // lock that Last() takes.
      std::lock_guard<std::mutex> g(m_);
      last_ = req;
      std::string body = "via";
      res.ResponseNo = 200;
      if (req.Document == "/ok") body = "ok";
      // The length is given because a string built from the bare literal would end at the zero and
      // hold only "ab".
      if (req.Document == "/nul") body = std::string("ab\0cd", 5);
      if (req.Document == "/gone") res.ResponseNo = 404, body = "gone";
      res.ContentStream = std::make_unique<vcl::TMemoryStream>();
      res.ContentStream->WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    };
    // Activation comes after the handler is set, so no request can arrive before there is
    // something to answer it.
    server_.SetActive(true);
  }
  int Port() const { return server_.Port(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }
  // Returns a copy made under the lock, so the test can examine it while a later request replaces
  // last_.
  net::TIdHTTPRequestInfo Last() {
    std::lock_guard<std::mutex> g(m_);
    return last_;
  }

 private:
  std::mutex m_;
  net::TIdHTTPRequestInfo last_;
  // Declared last and therefore destroyed first, while the mutex and last_ that the handler uses
  // still exist.
  net::TIdHTTPServer server_;
};

// 7781 is only the number that goes into blob addresses; no blob server is started here. The text
// helpers return Describe's form, so a status reads "200" while a string carries quotes, as in
// "'ok'".
struct Connection {
  Connection() : blobs(com::MakeCom<TMapBlobCollection>()), http(com::MakeCom<TQORHTTPConnection>(blobs.Get(), 7781)) {}
  IDispatch* D() const { return http.Get(); }
  std::string Get(const std::string& url) { return Describe(*Call(D(), "Get", {url}).Result); }
  std::string Text() { return Describe(*Call(D(), "ResponseText").Result); }
  std::string ReadString() { return Describe(*Call(D(), "ReadString").Result); }
  // Performs the script's assignment RequestHeader(name) = value: the name is the first argument
  // and the assigned value the last.
  HRESULT Header(const char* name, const ScriptArg& value) {
    return InvokeAs(D(), Shape::JsCallPut, "RequestHeader", {name, value}).Hr;
  }
  // Must stay ahead of http: members are initialised in declaration order, and http is built from
  // blobs.Get().
  com::ComPtr<TMapBlobCollection> blobs;
  com::ComPtr<TQORHTTPConnection> http;
};

TEST(HTTPConnection, GetAnswersTheStatusAndResponseTextItsLine) {
  TestServer server;
  Connection c;
  struct {
    std::string url;
    const char* code;
    const char* line;
  } cases[] = {
      {server.Url("/ok"), "200", "'HTTP/1.1 200 OK'"},
      {server.Url("/gone"), "404", "'HTTP/1.1 404 Not Found'"},
      {server.Url("/ok"), "200", "'HTTP/1.1 200 OK'"},
      // No answer at all: nothing of the transfer before survives.
      {"http://127.0.0.1:1/", "0", "<null bstr>"},
      {"file:///etc/hostname", "0", "<null bstr>"},
      {"", "0", "<null bstr>"},
  };
  // One connection runs through all rows, so their order matters: the /ok after /gone shows that a
  // 404 does not stick, and the failing URLs follow a good answer that they must wipe out. A
  // refused connection, a file URL and an empty URL all answer 0.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    EXPECT_EQ(c.Get(k.url), k.code);
    EXPECT_EQ(c.Text(), k.line);
  }
}

TEST(HTTPConnection, ReadStringReadsUpToAZeroOnceAndReadBlobCopiesAll) {
  TestServer server;
  Connection c;
  // The collection's port differs from the connection's 7781, so the addresses below show which of
  // the two is used.
  c.blobs->SetHttpPort(0);
  c.blobs->Add();
  ASSERT_EQ(c.Get(server.Url("/nul")), "200");
  EXPECT_EQ(c.ReadString(), "'ab'");
  // The first read gave "ab" and stopped at the zero. The "cd" behind it is not returned by a
  // second call: one ReadString uses up the whole body.
  EXPECT_EQ(c.ReadString(), "<null bstr>");
  // The connection's port is the one it was made with, not the collection's.
  EXPECT_EQ(Describe(*Call(c.D(), "ReadBlob", {0}).Result), "'http://127.0.0.1:7781/blob?0&0'");
  // ReadBlob is independent of what ReadString has consumed and can be repeated. Each call stores
  // another full copy, so the stream index goes from 0 to 1. An index given as a floating-point
  // number is accepted.
  EXPECT_EQ(Describe(*Call(c.D(), "ReadBlob", {0.0}).Result), "'http://127.0.0.1:7781/blob?0&1'");
  // There is no store 1, so nothing is stored and no address comes back; the count below stays at
  // 2.
  EXPECT_EQ(Describe(*Call(c.D(), "ReadBlob", {1}).Result), "<null bstr>");
  ASSERT_EQ(c.blobs->GetItem(0)->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const vcl::TMemoryStream* s = c.blobs->GetItem(0)->GetStream(i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->Memory()), s->Bytes().size()),
              std::string("ab\0cd", 5));
  }
  // A new Get empties the body and starts reading from its beginning.
  ASSERT_EQ(c.Get(server.Url("/ok")), "200");
  EXPECT_EQ(c.ReadString(), "'ok'");
  ASSERT_EQ(c.Get(server.Url("/gone")), "404");
  EXPECT_EQ(c.ReadString(), "'gone'");
  ASSERT_EQ(c.Get("http://127.0.0.1:1/"), "0");
  EXPECT_EQ(c.ReadString(), "<null bstr>");
}

TEST(HTTPConnection, BlobsReadFromTheNetAreServedByTheBlobServer) {
  TestServer server;
  auto blobs = com::MakeCom<TMapBlobCollection>();
  TBlobServer blobServer(blobs.Get());
  ASSERT_TRUE(blobServer.Start(0));
  blobs->Add();
  // The server has to be started before this line, because the port it was given goes into each
  // address that ReadBlob makes. Server and connection share one collection, and that is how the
  // stored body becomes reachable.
  auto http = com::MakeCom<TQORHTTPConnection>(blobs.Get(), blobServer.Port());
  Call(http.Get(), "Get", {server.Url("/nul")});
  auto address = Call(http.Get(), "ReadBlob", {0});
  // The type must be checked first: bstrVal is a union member and is meaningful only for VT_BSTR.
  ASSERT_EQ(address.Result->vt, VT_BSTR);
  net::TIdHTTP client;
  vcl::TMemoryStream body;
  client.Get(text::BstrToAnsi(address.Result->bstrVal), body);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.Memory()), body.Bytes().size()),
            std::string("ab\0cd", 5));
}

TEST(HTTPConnection, ABodyCutOffIsAFailedGetWithNothingToRead) {
  using After = nettest::CannedServer::After;
  // The answer promises 100 bytes and brings 3. With Hold the connection stays open and the read
  // timeout has to end the transfer; with Close the end of the connection does.
  for (After after : {After::Hold, After::Close}) {
    SCOPED_TRACE(after == After::Hold ? "stalls" : "closes");
    nettest::CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", after);
    Connection c;
    // Set before the Get, so that the stalled case ends soon.
    c.http->Client().ReadTimeout = 300;
    c.blobs->Add();
    EXPECT_EQ(c.Get(server.Url()), "0");
    // The 32 characters compared end just after "cut off: ", because the reason that follows can
    // differ between the two cases. The status line is kept although Get answered 0.
    EXPECT_EQ(c.Text().substr(0, 32), "'HTTP/1.1 200 OK (body cut off: ") << c.Text();
    EXPECT_EQ(c.ReadString(), "<null bstr>");
    Call(c.D(), "ReadBlob", {0});
    // ReadBlob still adds a stream after the failed Get, but an empty one: the 3 bytes that did
    // arrive are discarded. The count is asserted first because the next line dereferences stream
    // 0.
    ASSERT_EQ(c.blobs->GetItem(0)->Count(), 1);
    EXPECT_EQ(c.blobs->GetItem(0)->GetStream(0)->Bytes().size(), 0u);
  }
}

// The time zone is fixed to UTC so that the local time given for LastModified appears in the
// header with the same hour.
TEST(HTTPConnection, TheTenRequestSettingsReachTheServer) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  TestServer server;
  Connection c;
  const std::string port = std::to_string(server.Port());
  struct {
    const char* name;
    std::string value;
  } settings[] = {
      {"Username", "user"},         {"Password", "secret"},      {"ProxyServer", "127.0.0.1"},
      {"ProxyPort", port + "xyz"},  {"ProxyUsername", "pu"},     {"ProxyPassword", "pp"},
      {"Referer", "http://from/"},  {"UserAgent", "Agent/2"},    {"LastModified", "21.12.2026 10:30:05"},
      {"ContentType", "text/plain; charset=windows-1251"},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(c.Header(s.name, s.value), S_OK);
  }
  // The port was set as text with "xyz" behind it; the digits count and the rest is dropped.
  EXPECT_EQ(c.http->Client().ProxyParams.ProxyPort, server.Port());
  // Through the proxy: the test server receives the absolute URL.
  EXPECT_EQ(c.Get("http://nuvo.invalid/page?q=1"), "200");
  // Names under .invalid do not resolve, so the 200 above can only have come through the proxy.
  auto seen = server.Last();
  // A proxy is sent the absolute URL. The query is split off, so "?q=1" is not part of Document.
  EXPECT_EQ(seen.Document, "http://nuvo.invalid/page");
  // Basic authentication joins name and password with a colon and encodes them in Base64, so this
  // one value checks both settings.
  EXPECT_EQ(seen.Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(seen.Header("Proxy-Authorization"), "Basic cHU6cHA=");
  EXPECT_EQ(seen.Header("Referer"), "http://from/");
  EXPECT_EQ(seen.Header("User-Agent"), "Agent/2");
  // The setting is read as day.month.year; the weekday is worked out from it.
  EXPECT_EQ(seen.Header("Last-Modified"), "Mon, 21 Dec 2026 10:30:05 GMT");
  EXPECT_EQ(seen.Header("Content-Type"), "text/plain; charset=windows-1251");
  EXPECT_EQ(seen.Header("Host"), "nuvo.invalid");

  // Settings stay for later transfers; ProxyServer empty goes direct again.
  EXPECT_EQ(c.Header("ProxyServer", ""), S_OK);
  // Emptying ProxyServer is enough to go direct. The proxy's port, name and password are still
  // set, yet no proxy credentials are sent, as checked below.
  EXPECT_EQ(c.Get(server.Url("/ok")), "200");
  seen = server.Last();
  EXPECT_EQ(seen.Document, "/ok");
  EXPECT_EQ(seen.Header("User-Agent"), "Agent/2");
  EXPECT_FALSE(seen.HasHeader("Proxy-Authorization"));
}

TEST(HTTPConnection, RefusedValuesChangeNothing) {
  TestServer server;
  Connection c;
  // Good values go in first, so that a refusal shows as the old value surviving and not merely as
  // an absent header.
  EXPECT_EQ(c.Header("UserAgent", "Agent/3"), S_OK);
  EXPECT_EQ(c.Header("LastModified", "21.12.2026 10:30"), S_OK);
  struct {
    const char* name;
    const char* value;
  } refused[] = {
      {"UserAgent", "evil\r\nX-Injected: 1"}, {"Referer", "a\nb"}, {"ContentType", "x\ry"},
      {"LastModified", "yesterday"},          {"LastModified", "32.01.2026"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    // A refused value still answers S_OK, so the script is not told; only the request shows it. A
    // single CR or LF is enough for refusal, since it could end the header line and begin another.
    EXPECT_EQ(c.Header(r.name, r.value), S_OK);
  }
  EXPECT_EQ(c.Get(server.Url("/ok")), "200");
  auto seen = server.Last();
  EXPECT_EQ(seen.Header("User-Agent"), "Agent/3");
  EXPECT_FALSE(seen.HasHeader("X-Injected"));
  EXPECT_FALSE(seen.HasHeader("Referer"));
  EXPECT_FALSE(seen.HasHeader("Content-Type"));
  // A time without seconds is accepted. Only the header's presence is checked, because its text
  // would depend on the time zone.
  EXPECT_TRUE(seen.HasHeader("Last-Modified"));
}

TEST(HTTPConnection, RequestHeaderNamesOutsideTheTableAnswerNull) {
  Connection c;
  for (const char* name : {"Accept", "useragent", "ProxyAuthenticate", "WWWAuthenticate", ""}) {
    SCOPED_TRACE(name);
    // An assignment normally yields no result, but this raw call asks for one. Both outcomes
    // answer S_OK, and only the result separates them: "<null>" for a name outside the table,
    // "<empty>" for a known one. "useragent" shows that these names are case-sensitive.
    auto out = InvokeRaw(c.D(), "RequestHeader", DISPATCH_PROPERTYPUT, {name, "x"}, true, true);
    EXPECT_EQ(out.Hr, S_OK);
    EXPECT_EQ(Describe(*out.Result), "<null>");
  }
  auto known = InvokeRaw(c.D(), "RequestHeader", DISPATCH_PROPERTYPUT, {"Referer", "x"}, true, true);
  EXPECT_EQ(Describe(*known.Result), "<empty>");
  EXPECT_EQ(c.http->Client().Request.Referer.Text(), "x");
  // A sign without digits reads as 0, and the assignment still succeeds.
  EXPECT_EQ(c.Header("ProxyPort", "  -"), S_OK);
  EXPECT_EQ(c.http->Client().ProxyParams.ProxyPort, 0);
}

// A wrong count reports the number of arguments passed, as in the blob faces, but a type mismatch
// leaves argErr untouched here, where those faces set it to 1. ResponseText ignores extra
// arguments when called, and ResponseHeader accepts even an assignment.
TEST(HTTPConnection, ArgumentsCountsAndKinds) {
  Connection c;
  const auto untouched = testsupport::kArgErrUntouched;
  struct {
    const char* label;
    Shape shape;
    const char* member;
    std::vector<ScriptArg> args;
    HRESULT hr;
    UINT argErr;
  } cases[] = {
      {"Get of a number", Shape::JsCall, "Get", {5}, DISP_E_TYPEMISMATCH, untouched},
      {"Get without a URL", Shape::JsCall, "Get", {}, DISP_E_BADPARAMCOUNT, 0},
      {"Get read as a property", Shape::JsGet, "Get", {}, DISP_E_BADPARAMCOUNT, 0},
      {"RequestHeader read", Shape::JsCall, "RequestHeader", {"Referer", "x"}, DISP_E_BADPARAMCOUNT, 2},
      {"RequestHeader of a number", Shape::JsCallPut, "RequestHeader", {"ProxyPort", 80}, DISP_E_TYPEMISMATCH, untouched},
      {"RequestHeader with one argument", Shape::JsPut, "RequestHeader", {"x"}, DISP_E_BADPARAMCOUNT, 1},
      {"ReadBlob of a text", Shape::JsCall, "ReadBlob", {"0"}, DISP_E_TYPEMISMATCH, untouched},
      {"ReadString with an argument", Shape::JsCall, "ReadString", {1}, DISP_E_BADPARAMCOUNT, 1},
      {"ResponseText with arguments", Shape::JsCall, "ResponseText", {1, 2}, S_OK, untouched},
      {"ResponseText assigned", Shape::JsPut, "ResponseText", {"x"}, DISP_E_BADPARAMCOUNT, 1},
      {"ResponseHeader in any form", Shape::JsPut, "ResponseHeader", {"x"}, S_OK, untouched},
      {"name in other case", Shape::JsCall, "get", {"x"}, S_OK, untouched},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    auto out = InvokeAs(c.D(), k.shape, k.member, k.args);
    EXPECT_EQ(out.Hr, k.hr);
    EXPECT_EQ(out.ArgErr, k.argErr);
  }
  EXPECT_EQ(Describe(*Call(c.D(), "ResponseHeader").Result), "<null>");
  // No row fetched a body, so there is nothing to read and the answer is a null string.
  EXPECT_EQ(Describe(*Call(c.D(), "ReadString").Result), "<null bstr>");
}

}  // namespace
