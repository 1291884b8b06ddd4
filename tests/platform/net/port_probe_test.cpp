// The port probe opens a throw-away listener and moves past busy ports.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/net/PortProbe.h"
#include "tests/platform/net/RawHttp.h"

namespace {
using nettest::HeldPort;

// Three consecutive ports on 127.0.0.1 held by the test.
std::vector<std::unique_ptr<HeldPort>> HoldRun(int length) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<std::unique_ptr<HeldPort>> run;
    run.push_back(std::make_unique<HeldPort>(0));
    int first = run[0]->Port();
    if (first + length > 65535) continue;
    for (int i = 1; i < length; ++i) {
      auto next = std::make_unique<HeldPort>(first + i);
      if (!next->Held()) break;
      run.push_back(std::move(next));
    }
    if (static_cast<int>(run.size()) == length) return run;
  }
  return {};
}

TEST(PortProbe, BusyPortsAreSkippedAndNoneFreeGivesZero) {
  auto run = HoldRun(3);
  ASSERT_EQ(run.size(), 3u);
  int first = run[0]->Port();
  EXPECT_FALSE(net::ProbeListenPort(first));
  EXPECT_EQ(net::FirstOpenPort(first, first + 2), 0);
  run[2].reset();
  EXPECT_EQ(net::FirstOpenPort(first, first + 2), first + 2);
  // The probe leaves nothing open behind it.
  EXPECT_TRUE(HeldPort(first + 2).Held());
}

TEST(PortProbe, PortsOutsideTheRangeNeverOpen) {
  for (int port : {-1, 0, 65536, 100000}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(net::ProbeListenPort(port));
  }
  EXPECT_EQ(net::FirstOpenPort(10, 5), 0);
}
}  // namespace
