// Serves two blobs, 1 MiB and 1 KiB, through the blob server until SIGINT or
// SIGTERM, for bench/blob_server_bench.sh. Writes the same bytes to
// DIR/big.bin and DIR/small.bin so another server can serve them too, and
// prints the port.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/net/BlobServer.h"

namespace {
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

void Store(TMapBlobData* store, const std::string& bytes) {
  auto s = std::make_unique<vcl::TMemoryStream>();
  s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  store->AppendStream(std::move(s));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1], big = Pattern(1 << 20), small = Pattern(1024);
  std::ofstream(dir + "/big.bin", std::ios::binary) << big;
  std::ofstream(dir + "/small.bin", std::ios::binary) << small;

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the server's threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto blobs = com::MakeCom<TMapBlobCollection>();
  blobs->Add();
  Store(blobs->GetItem(0), big);
  Store(blobs->GetItem(0), small);
  TBlobServer server(blobs.Get());
  int port = StartOnFirstFreePort(server);
  if (!port) {
    std::fprintf(stderr, "no free port in 7781..7999\n");
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
