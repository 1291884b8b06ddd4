#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Painter.h"

namespace {
// Stores of four pixels at once (the last four again where the count is not a
// multiple) fill exactly the pixels one by one would, at any start and count.
TEST(FillPixels, FillsExactlyTheRunWhateverItsLengthAndStart) {
  for (int32_t start = 0; start < 5; ++start)
    for (int32_t n = 0; n <= 19; ++n) {
      std::vector<uint32_t> got(32, 0xDEAD), want(32, 0xDEAD);
      gdi::FillPixels(got.data() + start, n, 0x00123456);
      for (int32_t i = 0; i < n; ++i) want[size_t(start + i)] = 0x00123456;
      EXPECT_EQ(got, want) << "start " << start << ", " << n << " pixels";
    }
}
}  // namespace
