#pragma once
// Where the objects of each layer and the lines of each level lie, kept in
// grids across paints so a view of a small part of a big page looks at the
// few items there rather than at all of them. Built from the bounds the
// model keeps (the same ones the culling by the view tests); rebuilt once the
// model's geometry stamp or the page's layer and level lists differ from what
// it was built from.
#include <cstdint>
#include <functional>
#include <vector>

#include "mapmodel/MapModel.h"

// A box in map units, both edges held.
struct TMapBox {
  int64_t l = 0, t = 0, r = 0, b = 0;
};

// The items of one layer or level by the grid cells their boxes cover.
class TExtentGrid {
 public:
  // boxes[i] is item i's.
  void Build(const std::vector<TMapBox>& boxes);
  // The items whose boxes may meet the box, in increasing order, into picks;
  // false, with picks untouched, where most items would be: the caller then
  // goes through all of them.
  bool Query(const TMapBox& box, std::vector<uint32_t>& picks) const;
  size_t Count() const { return count_; }

 private:
  size_t count_ = 0;
  int64_t x0_ = 0, y0_ = 0;
  int shift_ = 0;  // cells are 2^shift_ map units square
  int64_t cols_ = 0, rows_ = 0;
  std::vector<uint32_t> start_;  // cell c's items are items_[start_[c] .. start_[c+1])
  std::vector<uint32_t> items_;
  std::vector<uint32_t> wide_;  // items over too many cells, always picked
};

// The grids of a page: its layers, then its levels of lines.
class TPageExtentIndex {
 public:
  // Runs work(0) .. work(n - 1), in any order, on any threads, and returns once all are done.
  using TRunner = std::function<void(size_t n, const std::function<void(size_t)>& work)>;
  // Brings the grids up to date with the page: rebuilt where anything that
  // decides which items there are or where they lie may have changed; the
  // grids are built through run where given.
  void Update(TMapPage& page, const TRunner& run = {});
  // After Update: the grid of the k-th layer, or of the k-th level.
  const TExtentGrid& Layer(size_t k) const { return grids_[k]; }
  const TExtentGrid& Level(size_t k) const { return grids_[layers_ + k]; }

 private:
  bool Current(TMapPage& page) const;
  uint64_t stamp_ = 0;
  size_t layers_ = 0;
  std::vector<const void*> owners_;  // the layers, then the levels, the grids were built for
  std::vector<size_t> counts_;
  std::vector<TExtentGrid> grids_;
};
