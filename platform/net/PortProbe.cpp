/*
 * Tests a TCP port by really binding and listening on it, and scans a range upwards for the first
 * one that passes.
 */
#include "platform/net/PortProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {
bool ProbeListenPort(int port) {
  if (port <= 0 || port > 65535) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

int FirstOpenPort(int first, int last) {
  // Both ends are included; with first above last the loop does not run and the result is 0.
  for (int port = first; port <= last; ++port)
    if (ProbeListenPort(port)) return port;
  return 0;
}
}  // namespace net
