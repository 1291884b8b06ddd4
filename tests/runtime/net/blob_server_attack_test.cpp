// The blob server against hostile local peers: ranges past the blob, slow
// and idle connection floods, stopping under trickling peers, header floods,
// pipelining, half-closed clients, request bodies and the protocol's cheap
// rules. Each attack is bounded in time and in count.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <optional>
#include <thread>

#include "runtime/net/BlobServer.h"
#include "tests/platform/net/Attack.h"

namespace {
using namespace std::chrono_literals;
using nettest::Answer;
using nettest::ChildAttacker;
using nettest::Clock;
using nettest::ConnectTo;
using nettest::Exchange;
using nettest::SendAll;

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

// Store 0 holds "first", "second", "third", a 1 KiB blob and a 4 MiB blob;
// store 1 holds bytes no answer about store 0 may ever carry.
struct Served {
  explicit Served(bool start = true) : blobs(com::MakeCom<TMapBlobCollection>()), server(blobs.Get()) {
    blobs->Add();
    for (const std::string& b : {std::string("first"), std::string("second"), std::string("third"), Small(), Large()})
      Append(0, b);
    blobs->Add();
    Append(1, std::string(64 * 1024, 'S'));
    if (start) started = server.Start(0);
  }
  void Append(int store, const std::string& bytes) {
    auto s = std::make_unique<vcl::TMemoryStream>();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    blobs->GetItem(store)->AppendStream(std::move(s));
  }
  static std::string Small() { return Pattern(1024, 1); }
  static std::string Large() { return Pattern(4 << 20, 2); }
  int Port() const { return server.Port(); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }
  std::string Get(const std::string& query, const std::string& extra = "", const char* method = "GET") const {
    return std::string(method) + " /blob?" + query + " HTTP/1.1\r\nHost: " + Host() + "\r\n" + extra + "\r\n";
  }
  std::string GetAndClose(const std::string& query, const std::string& extra = "") const {
    return Get(query, extra + "Connection: close\r\n");
  }
  com::ComPtr<TMapBlobCollection> blobs;
  TBlobServer server;
  bool started = false;
};

// A normal client's fetch of the 1 KiB blob: the time it took, or none when
// it was not served whole.
std::optional<Clock::duration> TimedFetch(const Served& s, std::chrono::milliseconds limit) {
  auto start = Clock::now();
  auto answers = Exchange(s.Port(), s.GetAndClose("0&3"), limit);
  if (answers.size() != 1 || answers[0].Status != 200 || answers[0].Body != Served::Small()) return std::nullopt;
  return Clock::now() - start;
}

TEST(BlobServerAttack, RangesNeverServeBeyondTheBlob) {
  Served s;
  ASSERT_TRUE(s.started);
  for (const char* range : {"bytes=0-4095", "bytes=5000-", "bytes=-5000", "bytes=1000-2000", "bytes=0-0,2000-3000",
                            "bytes=18446744073709551615-", "bytes=0-18446744073709551615", "bytes=1023-1023",
                            "bytes=abc", "pages=0-10"}) {
    SCOPED_TRACE(range);
    auto answers = Exchange(s.Port(), s.GetAndClose("0&3", std::string("Range: ") + range + "\r\n"));
    ASSERT_EQ(answers.size(), 1u);
    const Answer& a = answers[0];
    // The whole blob, or a refusal; never a byte that is not the blob's.
    ASSERT_TRUE(a.Status == 200 || a.Status == 416) << a.Head;
    if (a.Status == 200) {
      EXPECT_EQ(a.ContentLength, 1024);
      EXPECT_TRUE(a.Body == Served::Small());
    } else {
      EXPECT_LE(a.Body.size(), 1024u);
      EXPECT_EQ(a.Body.find('S'), std::string::npos);
    }
  }
}

TEST(BlobServerAttack, SlowLorisDoesNotStopOthers) {
  Served s;
  ASSERT_TRUE(s.started);
  const int port = s.Port();
  // 100 sockets, each sending one byte of an endless header a second.
  ChildAttacker attacker([port](const std::function<void()>& ready) {
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i) {
      int fd = ConnectTo(port, true);
      if (fd >= 0) fds.push_back(fd);
    }
    const std::string start = "GET /blob?0&3 HTTP/1.1\r\nX-Slow: ";
    ready();
    for (size_t i = 0;; ++i) {
      char c = i < start.size() ? start[i] : 'a';
      for (int fd : fds) (void)::send(fd, &c, 1, MSG_NOSIGNAL);
      ::sleep(1);
    }
  });
  ASSERT_TRUE(attacker.WaitReady(10s));
  std::this_thread::sleep_for(1500ms);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto took = TimedFetch(s, 5000ms);
    ASSERT_TRUE(took.has_value()) << "not served while the attack ran";
    // The goal is well under a second; a loaded machine gets slack.
    EXPECT_LT(*took, 4s);
  }
}

TEST(BlobServerAttack, IdleConnectionsDoNotStopOthers) {
  constexpr int kIdle = 2000;
  // Both ends of every connection live on this machine, the server's in
  // this process.
  if (!nettest::RaiseFileLimit(2 * kIdle + 512)) GTEST_SKIP() << "the open-file limit is below " << 2 * kIdle + 512;
  Served s;
  ASSERT_TRUE(s.started);
  const int port = s.Port();
  ChildAttacker attacker([port](const std::function<void()>& ready) {
    std::vector<int> fds;
    for (int i = 0; i < kIdle; ++i) {
      // Non-blocking: a full backlog must not hold the attacker either.
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (fd < 0) break;
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fds.push_back(fd);
    }
    ready();
    for (;;) ::pause();
  });
  ASSERT_TRUE(attacker.WaitReady(20s));
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto took = TimedFetch(s, 5000ms);
    ASSERT_TRUE(took.has_value()) << "not served while the attack ran";
    EXPECT_LT(*took, 4s);
  }
}

TEST(BlobServerAttack, StopsWithinASecondWhateverPeersDo) {
  Served s;
  ASSERT_TRUE(s.started);
  const int port = s.Port();
  const std::string big = s.Get("0&4"), host = s.Host();
  ChildAttacker attacker([port, big, host](const std::function<void()>& ready) {
    // A trickler, a peer that stopped half way through its request, and a
    // peer that asks for 4 MiB eight times and reads nothing.
    int trickle = ConnectTo(port), half = ConnectTo(port), stuck = ConnectTo(port);
    SendAll(half, "GET /blob?0&0 HTTP/1.1\r\nHost: " + host + "\r\nX-Half");
    std::string many;
    for (int i = 0; i < 8; ++i) many += big;
    SendAll(stuck, many);
    const std::string line = "GET /blob?0&0 HTTP/1.1\r\nX-Trickle: ";
    ready();
    for (size_t i = 0;; ++i) {
      char c = i < line.size() ? line[i] : 'a';
      (void)::send(trickle, &c, 1, MSG_NOSIGNAL);
      ::usleep(100000);
    }
  });
  ASSERT_TRUE(attacker.WaitReady(10s));
  std::this_thread::sleep_for(1s);
  auto start = Clock::now();
  s.server.Stop();
  auto took = Clock::now() - start;
  EXPECT_FALSE(s.server.Active());
  EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_FALSE(nettest::CanConnect(port));
}

TEST(BlobServerAttack, HeaderFloodsAreRefusedInBoundedMemory) {
  Served s;
  ASSERT_TRUE(s.started);
  // One request of a million short headers, eight at once.
  std::string flood = "GET /blob?0&3 HTTP/1.1\r\nHost: " + s.Host() + "\r\n";
  flood.reserve(flood.size() + 6'000'010);
  for (int i = 0; i < 1'000'000; ++i) flood += "a: b\r\n";
  flood += "\r\n";
  const long long before = nettest::ResidentBytes();
  std::atomic<long long> peak{before};
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      long long now = nettest::ResidentBytes();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<int> statuses(8, 0);
  std::vector<std::thread> peers;
  for (int p = 0; p < 8; ++p) {
    peers.emplace_back([&, p] {
      int fd = ConnectTo(s.Port(), true);
      if (fd < 0) return;
      // Sends and reads at once: the refusal comes before the flood is out.
      size_t sent = 0;
      std::string got;
      bool closed = false;
      auto end = Clock::now() + 20s;
      while (!closed && Clock::now() < end && got.find("\r\n\r\n") == std::string::npos) {
        pollfd pf{fd, static_cast<short>(POLLIN | (sent < flood.size() ? POLLOUT : 0)), 0};
        if (::poll(&pf, 1, 200) <= 0) continue;
        if (pf.revents & (POLLIN | POLLHUP | POLLERR)) {
          char buf[4096];
          ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
          else if (n == 0 || errno != EAGAIN) closed = true;
        }
        if (!closed && sent < flood.size() && (pf.revents & POLLOUT)) {
          ssize_t n = ::send(fd, flood.data() + sent, std::min<size_t>(flood.size() - sent, 65536), MSG_NOSIGNAL);
          if (n > 0) sent += static_cast<size_t>(n);
          else if (errno != EAGAIN) closed = true;
        }
      }
      ::close(fd);
      statuses[static_cast<size_t>(p)] = got.size() >= 12 && got.compare(0, 5, "HTTP/") == 0 ? std::atoi(got.c_str() + 9) : -1;
    });
  }
  for (auto& t : peers) t.join();
  std::this_thread::sleep_for(100ms);
  done = true;
  watch.join();
  for (int st : statuses) EXPECT_TRUE(st == 431 || st == 400) << st;
  EXPECT_LT(peak - before, 64ll << 20) << "peak growth " << ((peak - before) >> 20) << " MiB";
  EXPECT_LT(nettest::ResidentBytes() - before, 32ll << 20);
  // A request with many ordinary headers is still served.
  std::string extra;
  for (int i = 0; i < 60; ++i) extra += "X-Header-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  auto answers = Exchange(s.Port(), s.GetAndClose("0&0", extra));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Status, 200);
  EXPECT_EQ(answers[0].Body, "first");
}

struct Expected {
  int status;
  const char* body;
};

void ExpectAnswers(const std::vector<Answer>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Status, want[i].status);
    EXPECT_EQ(got[i].Body, want[i].body);
  }
}

TEST(BlobServerAttack, PipelinedRequestsAreAnsweredInOrder) {
  Served s;
  ASSERT_TRUE(s.started);
  ExpectAnswers(Exchange(s.Port(), s.Get("0&0") + s.Get("0&1") + s.Get("9&9") + s.GetAndClose("0&2")),
                {{200, "first"}, {200, "second"}, {404, ""}, {200, "third"}});
  // Sent byte by byte the same requests give the same answers.
  int fd = ConnectTo(s.Port());
  ASSERT_GE(fd, 0);
  std::string all = s.Get("0&1") + s.GetAndClose("0&0");
  for (char c : all) SendAll(fd, std::string_view(&c, 1));
  std::string got = nettest::ReadUntilClosed(fd, 5000ms);
  ::close(fd);
  ExpectAnswers(nettest::SplitAnswers(got), {{200, "second"}, {200, "first"}});
}

TEST(BlobServerAttack, HalfClosedClientIsAnswered) {
  Served s;
  ASSERT_TRUE(s.started);
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined);
    int fd = ConnectTo(s.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, pipelined ? s.Get("0&0") + s.Get("0&2") : s.Get("0&1"));
    ::shutdown(fd, SHUT_WR);
    // Every answer comes; the connection may then stay open until it idles out.
    std::string got = nettest::ReadUntilClosed(fd, 3000ms);
    ::close(fd);
    if (pipelined)
      ExpectAnswers(nettest::SplitAnswers(got), {{200, "first"}, {200, "third"}});
    else
      ExpectAnswers(nettest::SplitAnswers(got), {{200, "second"}});
  }
}

TEST(BlobServerAttack, RequestBodiesAreNeverRequests) {
  Served s;
  ASSERT_TRUE(s.started);
  // The body of a GET spells a request of its own; it is read and dropped.
  const std::string inner = s.Get("0&1");
  SCOPED_TRACE("Content-Length");
  ExpectAnswers(Exchange(s.Port(), s.Get("0&0", "Content-Length: " + std::to_string(inner.size()) + "\r\n") + inner +
                                       s.GetAndClose("0&2")),
                {{200, "first"}, {200, "third"}});
  char size[16];
  std::snprintf(size, sizeof size, "%zx", inner.size());
  const std::string chunked = size + std::string("\r\n") + inner + "\r\n0\r\n\r\n";
  SCOPED_TRACE("chunked");
  ExpectAnswers(Exchange(s.Port(), s.Get("0&0", "Transfer-Encoding: chunked\r\n") + chunked + s.GetAndClose("0&2")),
                {{200, "first"}, {200, "third"}});
  // A POST's body is never one either, and POST is not served.
  SCOPED_TRACE("POST");
  ExpectAnswers(Exchange(s.Port(), s.Get("0&0", "Content-Length: " + std::to_string(inner.size()) + "\r\n", "POST") +
                                       inner + s.GetAndClose("0&2")),
                {{404, ""}, {200, "third"}});
}

TEST(BlobServerAttack, HostAndHeadFollowTheProtocol) {
  Served s;
  ASSERT_TRUE(s.started);
  const std::string host = s.Host();
  struct {
    const char* label;
    std::string request;
    int status;
  } cases[] = {
      {"two Host headers", "GET /blob?0&0 HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 400},
      {"two Host headers, other one first",
       "GET /blob?0&0 HTTP/1.1\r\nHost: evil.example\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET /blob?0&0 HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
      {"HTTP/1.0 without Host: not this server's address", "GET /blob?0&0 HTTP/1.0\r\n\r\n", 404},
      {"one Host header", s.GetAndClose("0&0"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answers = Exchange(s.Port(), c.request);
    ASSERT_GE(answers.size(), 1u);
    EXPECT_EQ(answers[0].Status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(answers[0].Body.find("first"), std::string::npos);
    }
  }
  // HEAD is GET without the body: the next answer follows the head at once.
  auto answers = Exchange(s.Port(), s.Get("0&3", "", "HEAD") + s.Get("9&9", "", "HEAD") + s.GetAndClose("0&1"), 5000ms,
                          {true, true, false});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].Status, 200);
  EXPECT_EQ(answers[0].ContentLength, 1024);
  EXPECT_EQ(answers[0].Body, "");
  EXPECT_EQ(answers[1].Status, 404);
  EXPECT_EQ(answers[2].Status, 200);
  EXPECT_EQ(answers[2].Body, "second");
}

// Everything a connection answers to the request: the answer `before`
// expects (empty for none), then one refusal (400 unless told), one status
// line each, and the connection closed, so that nothing after the refused
// head is answered.
void ExpectOneRefusal(int port, const std::string& request, const std::string& before, int status = 400) {
  int fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  SendAll(fd, request);
  bool closed = false;
  std::string got = nettest::ReadUntilClosed(fd, 5000ms, &closed);
  ::close(fd);
  EXPECT_TRUE(closed);
  const size_t want = before.empty() ? 1 : 2;
  auto answers = nettest::SplitAnswers(got);
  ASSERT_EQ(answers.size(), want) << got;
  // A second head sent for one answer is read as the start of its body.
  for (const auto& a : answers)
    EXPECT_TRUE(a.Body.rfind("HTTP/1.", 0) != 0 && a.Body.find("\nHTTP/1.") == std::string::npos) << got;
  if (!before.empty()) {
    EXPECT_EQ(answers[0].Status, 200);
    EXPECT_EQ(answers[0].Body, before);
  }
  EXPECT_EQ(answers.back().Status, status);
  EXPECT_EQ(got.find("second"), std::string::npos) << "the hidden request was answered";
}

// Framing two readers could take apart differently, and requests HTTP/1.1
// forbids: one 400, then the connection is closed, so that nothing sent
// after the head (a second request hidden in a body) is ever answered.
TEST(BlobServerAttack, AmbiguousFramingIsRefusedOnceAndCloses) {
  Served s;
  ASSERT_TRUE(s.started);
  const std::string host = "Host: " + s.Host() + "\r\n";
  const std::string hidden = "GET /blob?0&1 HTTP/1.1\r\n" + host + "\r\n";
  const std::string chunkedHidden = "0\r\n\r\n" + hidden;
  const std::string length = "Content-Length: " + std::to_string(chunkedHidden.size()) + "\r\n";
  struct {
    const char* label;
    std::string request;
  } cases[] = {
      {"Content-Length and Transfer-Encoding", s.Get("0&0", length + "Transfer-Encoding: chunked\r\n") + chunkedHidden},
      {"Transfer-Encoding and Content-Length", s.Get("0&0", "Transfer-Encoding: chunked\r\n" + length) + chunkedHidden},
      {"a POST with both", s.Get("0&0", length + "Transfer-Encoding: chunked\r\n", "POST") + chunkedHidden},
      {"two Content-Length headers",
       s.Get("0&0", "Content-Length: 0\r\nContent-Length: " + std::to_string(hidden.size()) + "\r\n") + hidden},
      {"two equal Content-Length headers", s.Get("0&0", "Content-Length: 0\r\nContent-Length: 0\r\n") + hidden},
      {"two Transfer-Encoding headers",
       s.Get("0&0", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + chunkedHidden},
      {"a Transfer-Encoding other than chunked", s.Get("0&0", "Transfer-Encoding: gzip, chunked\r\n") + chunkedHidden},
      {"HTTP/1.1 without Host", "GET /blob?0&0 HTTP/1.1\r\n\r\n" + hidden},
      {"two Host headers", s.Get("0&0", host) + hidden},
      {"a space in the target", "GET /blob?0&0 x HTTP/1.1\r\n" + host + "\r\n" + hidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectOneRefusal(s.Port(), c.request, "");
  }
  // The server goes on serving.
  ExpectAnswers(Exchange(s.Port(), s.GetAndClose("0&2")), {{200, "third"}});
}

// Heads the library refuses itself once it has read them, before any
// handler runs: a Content-Length no reader can take as one number, a Cookie
// header too large to be copied within the connection's memory, and lines
// that readers split differently (a bare LF, a folded header line), which
// the server's strict reading refuses. One refusal on the first request of a
// connection and on a later one alike.
TEST(BlobServerAttack, RefusalsOfTheLibraryAreSentOnceAndClose) {
  // libmicrohttpd up to 0.9.75 writes the head of these refusals twice (its
  // state after the refused head is overwritten); nothing outside the
  // library can change that. The server links the library privately; it is
  // loaded by now.
  auto* libraryVersion = reinterpret_cast<const char* (*)()>(::dlsym(RTLD_DEFAULT, "MHD_get_version"));
  ASSERT_NE(libraryVersion, nullptr);
  const char* version = libraryVersion();
  if (::strverscmp(version, "0.9.76") < 0)
    GTEST_SKIP() << "libmicrohttpd " << version << " sends these refusals with two heads";
  Served s;
  ASSERT_TRUE(s.started);
  const std::string hidden = "GET /blob?0&1 HTTP/1.1\r\nHost: " + s.Host() + "\r\n\r\n";
  struct {
    std::string header;
    int status;
  } cases[] = {
      {"Content-Length: abc", 400}, {"Content-Length: 5, 5", 400}, {"Content-Length: 5,5", 400},
      {"Content-Length: -5", 400},  {"Content-Length: +5", 400},   {"Content-Length:", 400},
      {"Content-Length: 5 5", 400}, {"Content-Length: 0x5", 400},  {"Content-Length: 99999999999999999999999", 413},
      {"Cookie: a=" + std::string(24000, 'c'), 431},
      {"X-A: b\nContent-Length: 5", 400},        {"X-A: b\r\n Content-Length: 5", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.substr(0, 40));
    const std::string bad = s.Get("0&0", c.header + "\r\n") + hidden;
    ExpectOneRefusal(s.Port(), bad, "", c.status);
    ExpectOneRefusal(s.Port(), s.Get("0&2") + bad, "third", c.status);
  }
  ExpectAnswers(Exchange(s.Port(), s.GetAndClose("0&2")), {{200, "third"}});
}
}  // namespace
