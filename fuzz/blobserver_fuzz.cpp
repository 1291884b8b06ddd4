// Raw request bytes from another local program, sent over loopback to the
// blob server, which runs in this process under the sanitizers. Each input
// is one connection; "$PORT" in it stands for the server's port (for the Host
// header). An answer is read under a deadline: it must be HTTP, and a 200 may
// carry no more bytes than the largest blob. After every input a plain
// request must still get its blob in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "runtime/net/BlobServer.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t kLargestBlob = 65536;

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) % 256);
  return s;
}

void Append(TMapBlobData* store, const std::string& bytes) {
  auto s = std::make_unique<vcl::TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  store->AppendStream(std::move(s));
}

// Started once and never stopped: the process ends with it.
struct Served {
  Served() : blobs(com::MakeCom<TMapBlobCollection>()), server(blobs.Get()) {
    TMapBlobData* first = blobs->GetItem(blobs->Add());
    Append(first, Pattern(1024, 1));
    Append(first, "");
    Append(blobs->GetItem(blobs->Add()), Pattern(kLargestBlob, 2));
    // libFuzzer's timeout alarm belongs to the fuzzing thread; the server's
    // threads, created now, inherit a mask that keeps it away from them.
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    bool started = server.Start(0);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
      fprintf(stderr, "the blob server does not start\n");
      abort();
    }
  }
  com::ComPtr<TMapBlobCollection> blobs;
  TBlobServer server;
};

Served& Server() {
  static Served* served = new Served();
  return *served;
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) abort();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // The fuzzer's own timer signal can cut into a connect that waits for a
  // full backlog; the connection then goes on by itself.
  if (errno == EINTR || errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    for (int tries = 0; tries < 100 && ready <= 0; ++tries) ready = ::poll(&p, 1, 100);
    int error = 0;
    socklen_t size = sizeof error;
    if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
    if (error != 0) errno = error;
  }
  perror("the blob server refuses connections");
  abort();
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Bytes of the first answer: its head and as much body as its
// Content-Length names (or all until the peer closes).
struct Answer {
  std::string Bytes;
  bool Closed = false;
  size_t HeadEnd = std::string::npos;
  long long Length = -1;
  bool Complete() const {
    return HeadEnd != std::string::npos && Length >= 0 &&
           Bytes.size() >= HeadEnd + static_cast<unsigned long long>(Length);
  }
};

long long ContentLength(const std::string& head) {
  for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
    at += 2;
    if (head.compare(at, 15, "Content-Length:") == 0 || head.compare(at, 15, "content-length:") == 0)
      return std::strtoll(head.c_str() + at + 15, nullptr, 10);
  }
  return -1;
}

Answer Read(int fd, std::chrono::milliseconds limit) {
  Answer a;
  Clock::time_point deadline = Clock::now() + limit;
  char buf[65536];
  while (!a.Complete()) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      a.Closed = true;
      break;
    }
    a.Bytes.append(buf, static_cast<size_t>(n));
    if (a.HeadEnd == std::string::npos) {
      size_t end = a.Bytes.find("\r\n\r\n");
      if (end != std::string::npos) {
        a.HeadEnd = end + 4;
        // No length: an answer without a body, as every refusal here is.
        a.Length = std::max(ContentLength(a.Bytes.substr(0, end + 2)), 0LL);
      }
    }
  }
  return a;
}

void Fail(const char* what, const std::string& answer) {
  fprintf(stderr, "%s; the answer began:\n%.2000s\n", what, answer.c_str());
  abort();
}

void CheckAnswer(const Answer& a) {
  if (a.Bytes.empty()) return;
  if (a.Bytes.compare(0, 7, "HTTP/1.") != 0) Fail("an answer that is not HTTP", a.Bytes);
  if (a.Bytes.compare(8, 5, " 200 ") == 0 && a.Length > static_cast<long long>(kLargestBlob))
    Fail("a 200 longer than any blob", a.Bytes);
}

// A normal client still gets the first blob, whole. A loaded machine may
// delay one answer; a second try must get it.
bool PlainRequestAnswered(int port, std::string& answer) {
  int fd = Connect(port);
  std::string request = "GET /blob?0&0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n\r\n";
  bool sent = SendAll(fd, request);
  Answer a = sent ? Read(fd, std::chrono::seconds(10)) : Answer();
  ::close(fd);
  answer = a.Bytes;
  return a.Bytes.compare(0, 12, "HTTP/1.1 200") == 0 && a.Complete() && a.Length == 1024;
}

void CheckAlive(int port) {
  std::string answer;
  if (PlainRequestAnswered(port, answer) || PlainRequestAnswered(port, answer)) return;
  fprintf(stderr, "server active: %d\n", Server().server.Active());
  Fail("a plain request no longer gets its blob", answer);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int port = Server().server.Port();
  std::string request(fuzz::Text(data, size));
  const std::string portText = std::to_string(port);
  for (size_t at = 0; (at = request.find("$PORT", at)) != std::string::npos; at += portText.size())
    request.replace(at, 5, portText);

  int fd = Connect(port);
  if (SendAll(fd, request)) {
    // A request still missing its end would keep the server waiting: say
    // that nothing more comes.
    if (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos)
      ::shutdown(fd, SHUT_WR);
    CheckAnswer(Read(fd, std::chrono::milliseconds(250)));
  }
  ::close(fd);
  CheckAlive(port);
  return 0;
}
