// CTest resource lock: nuvo_blob_ports
// The data module's blob server on the first port of its range that opens,
// with real listening sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/PortProbe.h"
#include "tests/runtime/datamodule/DataModuleFixture.h"

namespace {

// A listening socket on 127.0.0.1:port for as long as it lives.
class HeldPort {
 public:
  explicit HeldPort(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

 private:
  int fd_ = -1;
  bool held_ = false;
};

TEST(DataModulePorts, TheServerListensOnTheFirstPortThatOpens) {
  win::TMessageBoxResponders responders([](const win::TMessageBoxRequest& box) {
    ADD_FAILURE() << "unexpected message box: " << box.Text;
  });
  std::vector<std::unique_ptr<HeldPort>> busy;
  for (int port = 7781; port <= 7790; ++port) busy.push_back(std::make_unique<HeldPort>(port));
  // Whatever else this machine holds, the module must take the first free one.
  int expected = net::FirstOpenPort(7781, 7999);
  ASSERT_GE(expected, 7791);
  {
    TMDData data(nullptr, "", TMDProfile::Plugin());
    // A test program without the lock may have taken that port meanwhile.
    if (data.HttpPort != expected && !net::ProbeListenPort(expected)) expected = data.HttpPort;
    EXPECT_EQ(data.HttpPort, expected);
    EXPECT_EQ(data.Blobs()->HttpPort(), expected);
    // The port is the module's now.
    EXPECT_FALSE(net::ProbeListenPort(expected));
    // A second module moves on to the next port.
    TMDData second(nullptr, "", TMDProfile::Plugin());
    EXPECT_GT(second.HttpPort, expected);
  }
  // Destroying the module stops its server.
  EXPECT_TRUE(net::ProbeListenPort(expected));
}

TEST(DataModulePorts, NoPortOpensNoServerAndPortZero) {
  TMDServices services = DefaultMDServices();
  services.ProbePort = [](int) { return false; };
  TMDData data(nullptr, "", TMDProfile::Plugin(), std::move(services));
  EXPECT_EQ(data.HttpPort, 0);
  EXPECT_EQ(data.Blobs()->HttpPort(), 0);
}
}  // namespace
