// The server component over loopback: what a handler sees of a request, what
// goes back, and where the server listens.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "platform/net/HttpServer.h"
#include "tests/platform/net/RawHttp.h"

namespace {
using nettest::GetRequest;
using nettest::RawRequest;

// The byte count comes from the string's size, so a body with a zero byte in it is written whole.
std::unique_ptr<vcl::TMemoryStream> StreamOf(const std::string& bytes) {
  auto s = std::make_unique<vcl::TMemoryStream>();
  s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return s;
}

TEST(HttpServer, HandlerSeesTheRequestAsSent) {
  // The handler and the checks at the end both take this lock around `seen`, so the test does not
  // depend on which thread the server calls the handler from.
  std::mutex m;
  net::TIdHTTPRequestInfo seen;
  net::TIdHTTPServer server;
  server.OnCommandGet = [&](const net::TIdHTTPRequestInfo& req, net::TIdHTTPResponseInfo& res) {
    std::lock_guard<std::mutex> g(m);
    seen = req;
    res.ResponseNo = 200;
    // The length 7 is spelled out because building the string from the literal alone would stop at
    // the zero byte and keep only "abc".
    res.ContentStream = StreamOf(std::string("abc\0def", 7));
  };
  server.SetActive(true);
  ASSERT_TRUE(server.Active());
  int port = server.Port();
  ASSERT_GT(port, 0);

  // The checks below want this target split at the '?' with neither half decoded: "%20" stays in
  // the path and "%41" does not become "A" in the query.
  auto answer = RawRequest("127.0.0.1", port,
                           "GET /a%20b/c?5&3&x=%41 HTTP/1.1\r\nHost: h:1\r\nX-Test: v\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(answer.Connected);
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.Body, std::string("abc\0def", 7));
  // The lock is taken only once the answer is in. Held across the request, it would block the
  // handler that has to produce that answer.
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(seen.RemoteIP, "127.0.0.1");
  EXPECT_EQ(seen.Command, "GET");
  EXPECT_EQ(seen.Document, "/a%20b/c");
  EXPECT_EQ(seen.QueryParams, "5&3&x=%41");  // order and escapes as written
  // The names are asked for in another case than they were sent in, so the lookup has to ignore
  // case.
  EXPECT_EQ(seen.Header("x-test"), "v");
  EXPECT_EQ(seen.Header("HOST"), "h:1");
  EXPECT_TRUE(seen.HasHeader("Connection"));
  EXPECT_FALSE(seen.HasHeader("Referer"));
}

TEST(HttpServer, AnswersOfHandlersThatSetNothingOrFail) {
  struct {
    const char* label;
    net::TIdHTTPCommandEvent handler;
    int status;
  } cases[] = {
      {"no handler", nullptr, 404},
      {"handler sets nothing", [](const net::TIdHTTPRequestInfo&, net::TIdHTTPResponseInfo&) {}, 404},
      {"handler raises",
       [](const net::TIdHTTPRequestInfo&, net::TIdHTTPResponseInfo& res) {
         // Status and body are both set before the throw, so the row shows that a half-made answer
         // is dropped: the client gets 500 and no "partial".
         res.ResponseNo = 200;
         res.ContentStream = StreamOf("partial");
         throw std::runtime_error("boom");
       },
       500},
      {"empty body", [](const net::TIdHTTPRequestInfo&, net::TIdHTTPResponseInfo& res) {
         res.ResponseNo = 200;
         // A stream that is there but empty counts as an answer and keeps its 200, unlike the
         // handler that sets nothing and ends in 404.
         res.ContentStream = std::make_unique<vcl::TMemoryStream>();
       }, 200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    net::TIdHTTPServer server;
    server.OnCommandGet = c.handler;
    server.SetActive(true);
    auto answer = RawRequest("127.0.0.1", server.Port(), GetRequest("/x", "127.0.0.1"));
    EXPECT_EQ(answer.Status, c.status);
    EXPECT_EQ(answer.Body, "");
  }
}

TEST(HttpServer, SharedContentIsSentAsItStandsWithItsType) {
  // The length is 6 + 1 + 5 = 12, with the zero byte in the middle. One content object serves all
  // four requests below; the handler hands out a shared pointer to it instead of building a stream
  // for each answer.
  auto content = std::make_shared<const net::TIdHTTPContent>(StreamOf(std::string("shared\0bytes", 12)));
  net::TIdHTTPServer server;
  server.OnCommandGet = [content](const net::TIdHTTPRequestInfo& req, net::TIdHTTPResponseInfo& res) {
    res.ResponseNo = 200;
    res.Content = content;
    if (req.Document == "/text") res.ContentType = "text/plain";
  };
  server.SetActive(true);
  // The paths alternate so that a type set for one answer would be noticed if it stuck to the
  // shared content: the second "/a" must be back at application/octet-stream.
  for (const char* path : {"/a", "/text", "/a", "/text"}) {
    SCOPED_TRACE(path);
    auto answer = RawRequest("127.0.0.1", server.Port(), GetRequest(path, "a"));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, std::string("shared\0bytes", 12));
    const bool text = std::string(path) == "/text";
    EXPECT_NE(answer.Head.find(text ? "Content-Type: text/plain" : "Content-Type: application/octet-stream"),
              std::string::npos)
        << answer.Head;
  }
}

TEST(HttpServer, ListensOnlyOnTheBindAddress) {
  net::TIdHTTPServer server;
  server.SetActive(true);
  // This connection has to succeed first. It proves that the server is up, so the failure after it
  // can only come from the address.
  EXPECT_TRUE(RawRequest("127.0.0.1", server.Port(), GetRequest("/", "a")).Connected);
  // Another address of the same machine finds no listener.
  EXPECT_FALSE(RawRequest("127.0.0.2", server.Port(), GetRequest("/", "a")).Connected);
}

TEST(HttpServer, BusyPortRaisesAndRestartTakesANewPort) {
  net::TIdHTTPServer first;
  first.SetActive(true);
  net::TIdHTTPServer second;
  second.DefaultPort = first.Port();
  EXPECT_THROW(second.SetActive(true), net::EIdSocketError);
  // A failed start must leave the object as it was before, inactive and with port 0, because the
  // same object is started again further down.
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(second.Port(), 0);

  // The number is saved before the stop, since Port() falls back to 0 with it.
  int port = first.Port();
  first.SetActive(false);
  EXPECT_FALSE(first.Active());
  EXPECT_EQ(first.Port(), 0);
  EXPECT_FALSE(RawRequest("127.0.0.1", port, GetRequest("/", "a")).Connected);
  // `second` still has this port as its DefaultPort from the failed try, so it gets exactly the
  // number that `first` gave up. With no handler set, it answers 404.
  second.SetActive(true);
  EXPECT_EQ(second.Port(), port);
  EXPECT_EQ(RawRequest("127.0.0.1", port, GetRequest("/", "a")).Status, 404);
}

TEST(HttpServer, OtherMethodsReachTheHandlerToo) {
  std::mutex m;
  std::vector<std::string> commands;
  net::TIdHTTPServer server;
  // This one event serves every method sent here. The handler only records the command and sets
  // nothing, which is why the POST is answered with 404.
  server.OnCommandGet = [&](const net::TIdHTTPRequestInfo& req, net::TIdHTTPResponseInfo&) {
    std::lock_guard<std::mutex> g(m);
    commands.push_back(req.Command);
  };
  server.SetActive(true);
  auto answer = RawRequest("127.0.0.1", server.Port(),
                           "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
  EXPECT_EQ(answer.Status, 404);
  RawRequest("127.0.0.1", server.Port(), "HEAD /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  // The two requests are sent one after the other, so the recorded order is fixed.
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(commands, (std::vector<std::string>{"POST", "HEAD"}));
}
}  // namespace
