// CTest resource lock: nuvo_blob_ports
// The local blob server over loopback: blobs stored through the script faces
// come back byte for byte to a real HTTP client; every other request is
// refused with its code; the GUI thread may clear and refill meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "platform/net/HttpClient.h"
#include "runtime/net/BlobServer.h"
#include "tests/platform/net/Attack.h"
#include "tests/platform/net/RawHttp.h"
#include "tests/support/Invoke.h"
#include "tests/support/Support.h"

namespace {
using nettest::GetRequest;
using nettest::RawRequest;
using testsupport::Call;
using testsupport::Describe;

std::string Bytes(const vcl::TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), s.Bytes().size());
}

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) % 256);
  return s;
}

void AppendBytes(TMapBlobData* store, const std::string& bytes) {
  auto s = std::make_unique<vcl::TMemoryStream>();
  s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  store->AppendStream(std::move(s));
}

// A collection with a running server on an ephemeral port.
struct Served {
  Served() : blobs(com::MakeCom<TMapBlobCollection>()), server(blobs.Get()) {
    started = server.Start(0);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }
  com::ComPtr<TMapBlobCollection> blobs;
  TBlobServer server;
  bool started = false;
};

TEST(BlobServer, BlobsStoredByScriptsComeBackByteForByte) {
  testsupport::TempDir dir;
  std::string small = Pattern(1024, 1), large = Pattern(3 << 20, 2);
  std::ofstream(dir.File("small"), std::ios::binary) << small;
  std::ofstream(dir.File("large"), std::ios::binary) << large;
  Served s;
  ASSERT_TRUE(s.started);
  EXPECT_EQ(s.blobs->HttpPort(), s.server.Port());
  Call(s.blobs.Get(), "Add");
  Call(s.blobs.Get(), "Add");
  auto store = Call(s.blobs.Get(), "Items", {1});
  ASSERT_EQ(store.Result->vt, VT_DISPATCH);
  std::string a1 = Describe(*Call(store.Result->pdispVal, "AddFromFile", {dir.File("small")}).Result);
  std::string a2 = Describe(*Call(store.Result->pdispVal, "AddFromFile", {dir.File("large")}).Result);
  EXPECT_EQ(a1, "'http://" + s.Host() + "/blob?1&0'");
  EXPECT_EQ(a2, "'http://" + s.Host() + "/blob?1&1'");

  struct {
    std::string query;
    int code;
    std::string body;
  } cases[] = {
      {"1&0", 200, small}, {"1&1", 200, large}, {"+1&%200", 200, small} /* no digits read as 0 */,
      {"1&1x", 200, large}, {"%201&0", 404, ""} /* escapes are not decoded: store 0 */, {"1&2", 404, ""}, {"2&0", 404, ""}, {"0&0", 404, ""}, {"-1&0", 404, ""},
      {"99999999999&0", 404, ""},
  };
  net::TIdHTTP client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    vcl::TMemoryStream body;
    try {
      client.Get("http://" + s.Host() + "/blob?" + c.query, body);
    } catch (const net::EIdException&) {
    }
    EXPECT_EQ(client.ResponseCode(), c.code);
    EXPECT_TRUE(Bytes(body) == c.body);
  }
}

TEST(BlobServer, RefusedRequestsGetTheirCodes) {
  Served s;
  ASSERT_TRUE(s.started);
  s.blobs->Add();
  AppendBytes(s.blobs->GetItem(0), "blob");
  const std::string host = s.Host(), port = std::to_string(s.server.Port());
  struct {
    const char* label;
    std::string request;
    int code;
    const char* body;
  } cases[] = {
      {"the blob", GetRequest("/blob?0&0", host), 200, "blob"},
      {"x reads as 0", GetRequest("/blob?x&0", host), 200, "blob"},
      {"one parameter", GetRequest("/blob?0", host), 404, ""},
      {"three parameters", GetRequest("/blob?0&0&0", host), 404, ""},
      {"an empty middle parameter", GetRequest("/blob?0&&0", host), 404, ""},
      {"no query", GetRequest("/blob", host), 404, ""},
      {"path in other case", GetRequest("/Blob?0&0", host), 404, ""},
      {"escaped path", GetRequest("/%62lob?0&0", host), 404, ""},
      {"other path", GetRequest("/blob/?0&0", host), 404, ""},
      {"host by name", GetRequest("/blob?0&0", "localhost:" + port), 404, ""},
      {"host of a rebound name", GetRequest("/blob?0&0", "evil.example:" + port), 404, ""},
      {"host without port", GetRequest("/blob?0&0", "127.0.0.1"), 404, ""},
      {"host with another port", GetRequest("/blob?0&0", "127.0.0.1:1"), 404, ""},
      {"no host", "GET /blob?0&0 HTTP/1.0\r\n\r\n", 404, ""},
      {"POST", "POST /blob?0&0 HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab", 404, ""},
      {"HEAD is GET without the body", "HEAD /blob?0&0 HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 200, ""},
      {"DELETE", "DELETE /blob?0&0 HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = RawRequest("127.0.0.1", s.server.Port(), c.request);
    ASSERT_TRUE(answer.Connected);
    EXPECT_EQ(answer.Status, c.code);
    EXPECT_EQ(answer.Body, c.body);
  }
  // Listens on 127.0.0.1 only: the machine's other addresses find nothing.
  EXPECT_FALSE(RawRequest("127.0.0.2", s.server.Port(), GetRequest("/blob?0&0", host)).Connected);
}

TEST(BlobServer, OtherPeersAreForbidden) {
  Served s;
  s.blobs->Add();
  AppendBytes(s.blobs->GetItem(0), "blob");
  for (const char* peer : {"192.168.1.5", "::1", "::ffff:127.0.0.1", "127.0.0.2", ""}) {
    SCOPED_TRACE(peer);
    net::TIdHTTPRequestInfo request;
    request.RemoteIP = peer;
    request.Command = "GET";
    request.Document = "/blob";
    request.QueryParams = "0&0";
    request.RawHeaders = {{"Host", s.Host()}};
    net::TIdHTTPResponseInfo response;
    s.server.IMGSrvCommandGet(request, response);
    EXPECT_EQ(response.ResponseNo, 403);
    EXPECT_EQ(response.ContentStream, nullptr);
  }
}

TEST(BlobServer, ClearedBlobsNoLongerResolve) {
  Served s;
  s.blobs->Add();
  AppendBytes(s.blobs->GetItem(0), "old");
  EXPECT_EQ(RawRequest("127.0.0.1", s.server.Port(), GetRequest("/blob?0&0", s.Host())).Body, "old");
  Call(s.blobs.Get(), "Clear");
  EXPECT_EQ(RawRequest("127.0.0.1", s.server.Port(), GetRequest("/blob?0&0", s.Host())).Status, 404);
  s.blobs->Add();
  AppendBytes(s.blobs->GetItem(0), "new");
  EXPECT_EQ(RawRequest("127.0.0.1", s.server.Port(), GetRequest("/blob?0&0", s.Host())).Body, "new");
}

TEST(BlobServer, ABlobClearedWhileItIsSentIsSentWhole) {
  Served s;
  ASSERT_TRUE(s.started);
  const std::string big = Pattern(16 << 20, 3);
  s.blobs->Add();
  AppendBytes(s.blobs->GetItem(0), big);
  int fd = nettest::ConnectTo(s.server.Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(nettest::SendAll(fd, GetRequest("/blob?0&0", s.Host())));
  // Part of the answer has come; the rest is still in the server's hands.
  std::string got;
  char buf[65536];
  while (got.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  Call(s.blobs.Get(), "Clear");
  // Freed memory taken again by other blobs would show in the answer.
  for (int i = 0; i < 8; ++i) {
    s.blobs->Add();
    AppendBytes(s.blobs->GetItem(i), std::string(2 << 20, static_cast<char>('A' + i)));
  }
  got += nettest::ReadUntilClosed(fd, std::chrono::milliseconds(10000));
  ::close(fd);
  auto answers = nettest::SplitAnswers(got);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Status, 200);
  EXPECT_TRUE(answers[0].Body == big);
  // The blob is gone for later requests.
  EXPECT_EQ(RawRequest("127.0.0.1", s.server.Port(), GetRequest("/blob?0&0", s.Host())).Body, std::string(2 << 20, 'A'));
}

TEST(BlobServer, StartsOnTheFirstPortThatOpens) {
  // The first port of the range is held by someone else. Other tests take
  // ephemeral ports meanwhile, so the next free one is not known exactly.
  nettest::HeldPort busy(0);
  ASSERT_TRUE(busy.Held());
  const int first = busy.Port();
  const int last = std::min(first + 20, 65535);
  auto blobs = com::MakeCom<TMapBlobCollection>();
  TBlobServer server(blobs.Get());
  EXPECT_EQ(StartOnFirstFreePort(server, first, first), 0);
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(blobs->HttpPort(), 0);
  int port = StartOnFirstFreePort(server, first, last);
  if (last > first) {
    EXPECT_GT(port, first);
    EXPECT_LE(port, last);
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.Port(), port);
    EXPECT_EQ(blobs->HttpPort(), port);
  }
  server.Stop();
  EXPECT_EQ(blobs->HttpPort(), 0);
  // The program's own range; other programs may hold some of it.
  port = StartOnFirstFreePort(server);
  if (port) {
    EXPECT_GE(port, 7781);
    EXPECT_LE(port, 7999);
    EXPECT_EQ(blobs->HttpPort(), port);
  }
}

TEST(BlobServer, GuiThreadClearsAndAddsWhileClientsFetch) {
  Served s;
  ASSERT_TRUE(s.started);
  constexpr int kIterations = 150;
  constexpr size_t kSize = 64 * 1024;
  std::atomic<bool> done{false};
  std::atomic<int> served{0}, refused{0}, wrong{0};
  std::vector<std::thread> clients;
  const std::string url = "http://" + s.Host() + "/blob?0&1";
  {
    // One answer of each kind first: the server library sets up its own
    // statics on first use, unseen by the race detector when uninstrumented.
    s.blobs->Add();
    AppendBytes(s.blobs->GetItem(0), "a");
    AppendBytes(s.blobs->GetItem(0), "b");
    net::TIdHTTP warm;
    vcl::TMemoryStream body;
    for (const char* q : {"/blob?0&1", "/blob?0&9"}) {
      try {
        warm.Get("http://" + s.Host() + q, body);
      } catch (const net::EIdException&) {
      }
    }
    s.blobs->Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      net::TIdHTTP client;
      while (!done) {
        vcl::TMemoryStream body;
        try {
          client.Get(url, body);
        } catch (const net::EIdException&) {
        }
        if (client.ResponseCode() == 404 && body.Size() == 0) {
          ++refused;
          continue;
        }
        // A blob is served whole, as it was stored, or not at all.
        std::string got = Bytes(body);
        bool whole = client.ResponseCode() == 200 && got.size() == kSize &&
                     got == Pattern(kSize, static_cast<unsigned char>(got[0]));
        (whole ? served : wrong)++;
      }
    });
  }
  for (int i = 0; i < kIterations; ++i) {
    Call(s.blobs.Get(), "Clear");
    Call(s.blobs.Get(), "Add");
    TMapBlobData* store = s.blobs->GetItem(0);
    AppendBytes(store, "first");
    AppendBytes(store, Pattern(kSize, i % 256));
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Let the clients see the last state too, then stop them.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  done = true;
  for (auto& c : clients) c.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(served, 0);  // the last state stays long enough to be fetched
}
}  // namespace
