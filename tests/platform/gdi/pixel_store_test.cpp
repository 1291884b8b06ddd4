// Pixmaps whose pixels live in memory someone else provides: the pixels stay
// what they were across every move between the heap and such stores, sizes
// change through the maker, copies go to the heap, and a maker that cannot
// make a store leaves the pixels on the heap.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gdi/Pixmap.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Classes.h"

namespace {
using gdi::TPixmap;

// Memory of its own, counted, so a test sees where the pixels are.
struct Ledger {
  int made = 0, alive = 0;
  bool refuse = false;
};
class OwnStore final : public gdi::TPixelStore {
 public:
  OwnStore(Ledger& l, int w, int h) : ledger_(l), pixels_(static_cast<size_t>(w) * h, 0xDEADBEEF) {
    ++ledger_.made;
    ++ledger_.alive;
  }
  ~OwnStore() override { --ledger_.alive; }
  uint32_t* Pixels() override { return pixels_.data(); }

 private:
  Ledger& ledger_;
  std::vector<uint32_t> pixels_;
};
gdi::TPixelStoreMaker MakerOf(Ledger& l) {
  return [&l](int w, int h) -> std::unique_ptr<gdi::TPixelStore> {
    if (l.refuse) return nullptr;
    return std::make_unique<OwnStore>(l, w, h);
  };
}

void Paint(TPixmap& p) {
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) p.SetPixel(x, y, (x * 7 + y * 131) & 0xFFFFFF);
}
bool Painted(const TPixmap& p, int w, int h) {
  if (p.Width() != w || p.Height() != h) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (p.Pixel(x, y) != ((x * 7 + y * 131) & 0xFFFFFF)) return false;
  return true;
}

TEST(PixelStore, PixelsKeepTheirValuesIntoAStoreAcrossSizesAndBackToTheHeap) {
  Ledger l;
  TPixmap p(20, 10);
  Paint(p);
  p.SetStoreMaker(MakerOf(l));
  ASSERT_NE(p.Store(), nullptr);
  EXPECT_EQ(p.Scanline(0), p.Store()->Pixels());
  EXPECT_TRUE(Painted(p, 20, 10));
  // A bigger size: a new store, the old pixels kept, the new ones black.
  p.SetSize(30, 12);
  EXPECT_EQ(l.made, 2);
  EXPECT_EQ(l.alive, 1);
  EXPECT_EQ(p.Scanline(0), p.Store()->Pixels());
  EXPECT_EQ(p.Pixel(19, 9), (19 * 7 + 9 * 131) & 0xFFFFFF);
  EXPECT_EQ(p.Pixel(25, 11), 0);
  Paint(p);
  p.SetStoreMaker({});
  EXPECT_EQ(p.Store(), nullptr);
  EXPECT_EQ(l.alive, 0);
  EXPECT_TRUE(Painted(p, 30, 12));
  // Empty pixmaps need no store.
  p.SetStoreMaker(MakerOf(l));
  p.SetSize(0, 0);
  EXPECT_EQ(p.Store(), nullptr);
  EXPECT_EQ(l.alive, 0);
}

TEST(PixelStore, CopiesGoToTheHeapAndAssignmentsIntoAStoreStayThere) {
  Ledger l;
  TPixmap stored(8, 6);
  stored.SetStoreMaker(MakerOf(l));
  Paint(stored);
  TPixmap copy(stored);
  EXPECT_EQ(copy.Store(), nullptr);
  EXPECT_FALSE(copy.HasStoreMaker());
  EXPECT_TRUE(Painted(copy, 8, 6));

  // Copied and moved into: the pixels arrive in a store of the maker's.
  TPixmap other(5, 4);
  Paint(other);
  stored = other;
  ASSERT_NE(stored.Store(), nullptr);
  EXPECT_TRUE(Painted(stored, 5, 4));
  EXPECT_TRUE(Painted(other, 5, 4));
  TPixmap moved(9, 3);
  Paint(moved);
  stored = std::move(moved);
  ASSERT_NE(stored.Store(), nullptr);
  EXPECT_EQ(stored.Scanline(0), stored.Store()->Pixels());
  EXPECT_TRUE(Painted(stored, 9, 3));
  EXPECT_TRUE(moved.Empty());
  EXPECT_EQ(l.alive, 1);

  // Moved out of: the store goes with the pixels.
  TPixmap taken(std::move(stored));
  EXPECT_NE(taken.Store(), nullptr);
  EXPECT_TRUE(Painted(taken, 9, 3));
  EXPECT_TRUE(stored.Empty());
  EXPECT_EQ(stored.Store(), nullptr);
  stored.SetSize(2, 2);
  EXPECT_NE(stored.Store(), nullptr) << "the maker stays with the pixmap";
  EXPECT_EQ(l.alive, 2);
}

TEST(PixelStore, AMakerThatCannotMakeAStoreLeavesThePixelsOnTheHeap) {
  Ledger l;
  l.refuse = true;
  TPixmap p(6, 6);
  Paint(p);
  p.SetStoreMaker(MakerOf(l));
  EXPECT_EQ(p.Store(), nullptr);
  EXPECT_TRUE(Painted(p, 6, 6));
  p.SetSize(7, 7);
  EXPECT_EQ(p.Store(), nullptr);
  l.refuse = false;
  p.SetSize(8, 8);
  EXPECT_NE(p.Store(), nullptr);
  EXPECT_EQ(p.Pixel(5, 5), (5 * 7 + 5 * 131) & 0xFFFFFF);
}

// A bitmap loaded from a file into a surface with a store stays in it.
TEST(PixelStore, ABitmapLoadedIntoAStoreKeepsIt) {
  Ledger l;
  vcl::TBitmap source(12, 5);
  Paint(source);
  vcl::TMemoryStream file;
  source.SaveToStream(file);
  vcl::TBitmap target(3, 3);
  target.SetStoreMaker(MakerOf(l));
  file.SetPosition(0);
  target.LoadFromStream(file);
  ASSERT_NE(target.Store(), nullptr);
  EXPECT_TRUE(Painted(target, 12, 5));
  EXPECT_EQ(l.alive, 1);
}
}  // namespace
