#pragma once
// Finding a free listening port on the loopback address.

namespace net {
// Opens a throw-away listening socket on 127.0.0.1:port and closes it again;
// true when that worked.
bool ProbeListenPort(int port);
// The first port of first..last that the probe opens, 0 when none does.
int FirstOpenPort(int first, int last);
}  // namespace net
