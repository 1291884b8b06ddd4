// The grid of item bounds picks, in order, every item whose box meets the
// box asked about, whatever the boxes: far apart, at the ends of 32 bits,
// wide, points, or all on one spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "mapmodel/MapExtentIndex.h"

namespace {
bool Meets(const TMapBox& a, const TMapBox& b) { return a.l <= b.r && b.l <= a.r && a.t <= b.b && b.t <= a.b; }

struct TSet {
  const char* name;
  std::vector<TMapBox> boxes;
};

std::vector<TMapBox> Random(int n, int64_t lo, int64_t hi, int64_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> at(lo, hi), side(0, size);
  std::vector<TMapBox> out;
  for (int i = 0; i < n; ++i) {
    const int64_t x = at(rng), y = at(rng);
    out.push_back({x, y, x + side(rng), y + side(rng)});
  }
  return out;
}
}  // namespace

TEST(ExtentGrid, PicksEveryItemWhoseBoxMeetsTheQuery) {
  constexpr int64_t kMin = INT32_MIN, kMax = int64_t(INT32_MAX) * 2;
  std::vector<TMapBox> mixed = Random(3000, 0, 100000, 300, 1);
  mixed.push_back({0, 0, 100000, 100000});  // over the whole map
  mixed.push_back({50000, 0, 50001, 100000});  // a thin column
  std::vector<TMapBox> apart = Random(500, 0, 1000, 50, 2);
  for (TMapBox b : Random(500, kMax - 5000, kMax, 50, 3)) apart.push_back(b);
  const TSet sets[] = {
      {"none", {}},
      {"one point", {{7, 7, 7, 7}}},
      {"all on one spot", std::vector<TMapBox>(200, TMapBox{-3, -3, 4, 4})},
      {"scattered with wide ones", mixed},
      {"two clusters at the ends of the range", apart},
      {"the whole 32-bit plane", Random(2000, kMin, kMax, int64_t(1) << 28, 4)},
  };
  std::vector<TMapBox> queries = Random(300, -2000, 102000, 3000, 5);
  for (TMapBox q : Random(100, kMin, kMax, int64_t(1) << 24, 6)) queries.push_back(q);
  queries.push_back({kMin, kMin, kMax, kMax});
  queries.push_back({-10, -10, -5, -5});
  queries.push_back({kMax + 10, 0, kMax + 20, 10});
  for (const TSet& set : sets) {
    TExtentGrid grid;
    grid.Build(set.boxes);
    for (const TMapBox& q : queries) {
      std::vector<uint32_t> want;
      for (size_t i = 0; i < set.boxes.size(); ++i)
        if (Meets(set.boxes[i], q)) want.push_back(uint32_t(i));
      std::vector<uint32_t> got{12345};
      if (!grid.Query(q, got)) continue;  // all of them: the caller goes through every item
      // Picks may include items near the box, never leave one out, and keep the order.
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << set.name;
      for (uint32_t i : want)
        ASSERT_TRUE(std::binary_search(got.begin(), got.end(), i))
            << set.name << ": item " << i << " left out of " << q.l << "," << q.t << " - " << q.r << "," << q.b;
      for (uint32_t i : got) ASSERT_LT(i, set.boxes.size()) << set.name;
    }
  }
}

TEST(ExtentGrid, ASmallQueryOnABigSetPicksFewItems) {
  const std::vector<TMapBox> boxes = Random(100000, 0, 1000000, 100, 7);
  TExtentGrid grid;
  grid.Build(boxes);
  std::vector<uint32_t> got;
  ASSERT_TRUE(grid.Query({500000, 500000, 510000, 505000}, got));
  // 1/20000 of the map holds some 5 items; cells along the edges add a few more.
  EXPECT_LT(got.size(), 200u);
  std::vector<uint32_t> all;
  EXPECT_FALSE(grid.Query({0, 0, 1000000, 1000000}, all));
}
