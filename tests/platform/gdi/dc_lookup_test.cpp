#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Pixmap.h"

namespace {
// Contexts are found without a lock through slots several contexts share:
// with far more contexts than slots, a deleted one is never found again and
// every live one always is, from any thread.
TEST(ContextLookup, DeletedContextsAreNeverFoundAndLiveOnesAlwaysAre) {
  gdi::TPixmap surface(4, 4);
  std::vector<gdi::HDC> dcs;
  for (int i = 0; i < 3000; ++i) dcs.push_back(gdi::CreateSurfaceDC(&surface));
  for (size_t i = 0; i < dcs.size(); ++i) ASSERT_EQ(gdi::SetBkMode(dcs[i], gdi::TRANSPARENT), gdi::OPAQUE);
  for (size_t i = 0; i < dcs.size(); i += 2) ASSERT_TRUE(gdi::DeleteDC(dcs[i]));
  auto check = [&] {
    int wrong = 0;
    for (int round = 0; round < 3; ++round)
      for (size_t i = 0; i < dcs.size(); ++i) {
        const bool live = i % 2 == 1;
        if ((gdi::GetBkMode(dcs[i]) == gdi::TRANSPARENT) != live) ++wrong;
        if (live != (gdi::SurfaceOf(dcs[i]) == &surface)) ++wrong;
      }
    return wrong;
  };
  int other = -1;
  std::thread t([&] { other = check(); });
  EXPECT_EQ(check(), 0);
  t.join();
  EXPECT_EQ(other, 0);
  for (size_t i = 0; i < dcs.size(); i += 2) EXPECT_FALSE(gdi::DeleteDC(dcs[i]));
  for (size_t i = 1; i < dcs.size(); i += 2) EXPECT_TRUE(gdi::DeleteDC(dcs[i]));
  for (gdi::HDC dc : dcs) EXPECT_EQ(gdi::GetBkMode(dc), 0);
}
}  // namespace
