#pragma once
// Hostile peers for server tests: raw sockets that send exactly what a test
// says, answers split by their Content-Length, and attackers that run in a
// child process of their own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/net/RawHttp.h"

namespace nettest {
using Clock = std::chrono::steady_clock;

// A connected socket to 127.0.0.1:port, -1 when the connect failed.
inline int ConnectTo(int port, bool nonBlocking = false) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  if (nonBlocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Everything the peer sends until it closes or the time is up.
inline std::string ReadUntilClosed(int fd, std::chrono::milliseconds limit, bool* closed = nullptr) {
  std::string all;
  auto end = Clock::now() + limit;
  char buf[65536];
  if (closed) *closed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

struct Answer {
  int Status = 0;
  std::string Head;
  std::string Body;
  long long ContentLength = -1;
};

// The answers in a byte stream, one after another; a HEAD answer has no
// body whatever its Content-Length says.
inline std::vector<Answer> SplitAnswers(std::string_view all, const std::vector<bool>& headOnly = {}) {
  std::vector<Answer> out;
  while (!all.empty()) {
    size_t end = all.find("\r\n\r\n");
    if (end == std::string_view::npos || all.substr(0, 5) != "HTTP/") break;
    Answer a;
    a.Head = std::string(all.substr(0, end));
    if (a.Head.size() >= 12) a.Status = std::atoi(a.Head.c_str() + 9);
    std::string lower = a.Head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t cl = lower.find("\r\ncontent-length:");
    if (cl != std::string::npos) a.ContentLength = std::atoll(lower.c_str() + cl + 17);
    all.remove_prefix(end + 4);
    bool head = out.size() < headOnly.size() && headOnly[out.size()];
    size_t body = head || a.ContentLength < 0 ? 0 : static_cast<size_t>(a.ContentLength);
    if (a.ContentLength < 0 && !head) body = all.size();  // read to the close
    body = std::min(body, all.size());
    a.Body = std::string(all.substr(0, body));
    all.remove_prefix(body);
    out.push_back(std::move(a));
  }
  return out;
}

// One exchange on a fresh connection: the request, then every answer until
// the peer closes or the time is up.
inline std::vector<Answer> Exchange(int port, std::string_view request,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                                    const std::vector<bool>& headOnly = {}) {
  int fd = ConnectTo(port);
  if (fd < 0) return {};
  SendAll(fd, request);
  std::string all = ReadUntilClosed(fd, limit);
  ::close(fd);
  return SplitAnswers(all, headOnly);
}

// The soft limit of open files raised to at least `need` (within the hard
// limit); false when the hard limit is lower.
inline bool RaiseFileLimit(rlim_t need) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= need) return true;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < need) return false;
  r.rlim_cur = need;
  return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

// Runs a hostile peer in a child process until the test ends it. The child
// says when it is ready; it gets nothing of the test's state but what the
// function captured before the fork.
class ChildAttacker {
 public:
  // `attack` gets a function to call once its connections stand; it should
  // loop until killed.
  explicit ChildAttacker(std::function<void(const std::function<void()>& ready)> attack) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int w = fds[1];
      attack([w] {
        char c = 1;
        (void)!::write(w, &c, 1);
      });
      ::_exit(0);
    }
    ::close(fds[1]);
    ready_ = fds[0];
  }
  ~ChildAttacker() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (ready_ >= 0) ::close(ready_);
  }
  ChildAttacker(const ChildAttacker&) = delete;
  ChildAttacker& operator=(const ChildAttacker&) = delete;

  // True once the child said it is ready, within the time given.
  bool WaitReady(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || ready_ < 0) return false;
    pollfd p{ready_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c = 0;
    return ::read(ready_, &c, 1) == 1;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

// The resident memory of this process in bytes.
inline long long ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long pages = 0, resident = 0;
  if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * ::sysconf(_SC_PAGESIZE);
}
}  // namespace nettest
