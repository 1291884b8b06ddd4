#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Pixmap.h"

namespace {
// Contexts are found without a lock through slots several contexts share:
// with far more contexts than slots, a deleted one is never found again and
// every live one always is, from any thread.
TEST(HandleLookup, DeletedContextsAreNeverFoundAndLiveOnesAlwaysAre) {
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
// Stock objects are told from others by a hash of their address: every one
// stays what it is after a delete, and no made object is taken for one.
TEST(HandleLookup, StockObjectsAreToldFromMadeOnes) {
  const std::pair<int, int> stock[] = {{gdi::WHITE_BRUSH, gdi::OBJ_BRUSH}, {gdi::BLACK_BRUSH, gdi::OBJ_BRUSH},
                                       {gdi::NULL_BRUSH, gdi::OBJ_BRUSH},  {gdi::WHITE_PEN, gdi::OBJ_PEN},
                                       {gdi::BLACK_PEN, gdi::OBJ_PEN},     {gdi::NULL_PEN, gdi::OBJ_PEN},
                                       {gdi::SYSTEM_FONT, gdi::OBJ_FONT},  {gdi::DC_BRUSH, gdi::OBJ_BRUSH},
                                       {gdi::DC_PEN, gdi::OBJ_PEN}};
  std::vector<gdi::HGDIOBJ> made;
  for (int i = 0; i < 2000; ++i) made.push_back(gdi::CreatePen(gdi::PS_SOLID, i % 5, 0x123456));
  for (const auto& [which, kind] : stock) {
    gdi::HGDIOBJ o = gdi::GetStockObject(which);
    ASSERT_NE(o, nullptr) << which;
    EXPECT_TRUE(gdi::DeleteObject(o)) << which;
    EXPECT_EQ(gdi::GetObjectType(o), kind) << which;
    EXPECT_EQ(gdi::GetStockObject(which), o) << which;
  }
  for (gdi::HGDIOBJ o : made) EXPECT_TRUE(gdi::DeleteObject(o));
  int left = 0;
  for (gdi::HGDIOBJ o : made) left += gdi::GetObjectType(o) != 0 || gdi::DeleteObject(o);
  EXPECT_EQ(left, 0);
}
}  // namespace
