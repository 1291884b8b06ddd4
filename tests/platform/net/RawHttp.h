#pragma once
// Requests written byte for byte over a plain socket, for the cases no
// well-behaved client would send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace nettest {
struct RawAnswer {
  bool Connected = false;
  int Status = 0;
  std::string StatusLine;
  std::string Head;
  std::string Body;
};

// Sends the request as it stands and reads until the peer closes (requests
// should ask for "Connection: close"), at most a few seconds.
inline RawAnswer RawRequest(const char* ip, int port, const std::string& request) {
  RawAnswer answer;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip, &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  answer.Connected = true;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t eol = all.find("\r\n");
  answer.StatusLine = all.substr(0, eol);
  if (answer.StatusLine.size() > 12) answer.Status = std::stoi(answer.StatusLine.substr(9, 3));
  size_t end = all.find("\r\n\r\n");
  if (end != std::string::npos) {
    answer.Head = all.substr(0, end);
    answer.Body = all.substr(end + 4);
  }
  return answer;
}

// True when something listens on 127.0.0.1:port.
inline bool CanConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

inline std::string GetRequest(const std::string& target, const std::string& host) {
  std::string r = "GET " + target + " HTTP/1.1\r\n";
  if (!host.empty()) r += "Host: " + host + "\r\n";
  return r + "Connection: close\r\n\r\n";
}

// A listening socket held for the test's lifetime, on 127.0.0.1; port 0 takes any.
class HeldPort {
 public:
  explicit HeldPort(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  bool Held() const { return fd_ >= 0; }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};
}  // namespace nettest
