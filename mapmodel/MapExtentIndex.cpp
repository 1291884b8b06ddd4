// Grids of item bounds for the culling by the view.
#include "mapmodel/MapExtentIndex.h"

#include <algorithm>
#include <cmath>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"

namespace {
// Cells an item may cover before it is kept aside and picked every time.
constexpr int64_t kMaxCellsPerItem = 16;
// Caps cols_ and rows_ alike, so start_ never needs more than 2048 * 2048 + 1 entries, however
// long and thin the spread of the items is.
constexpr int64_t kMaxSide = 2048;

// The far edge is summed in 64 bits, so a box at the end of the 32-bit range does not wrap around:
// x = 2147483647 with w = 10 reaches 2147483657. With x = 10 and w = -4 the box runs from 6 to 10.
TMapBox BoxOf(int32_t x, int32_t y, int32_t w, int32_t h) {
  // A negative size (sizes wrap in 32 bits) puts the box on the other side
  // of the point: the test by the view holds it between the two.
  const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  return {std::min<int64_t>(x, x1), std::min<int64_t>(y, y1), std::max<int64_t>(x, x1), std::max<int64_t>(y, y1)};
}
}  // namespace

// Expects boxes with l <= r and t <= b. Goes over them twice with the same tests, first to count
// the entries of each cell and then to place them. An empty list leaves cols_ at 0, which Query
// answers with no picks.
void TExtentGrid::Build(const std::vector<TMapBox>& boxes) {
  count_ = boxes.size();
  start_.clear();
  items_.clear();
  wide_.clear();
  cols_ = rows_ = 0;
  if (boxes.empty()) return;
  int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
  for (const TMapBox& x : boxes) {
    l = std::min(l, x.l), t = std::min(t, x.t), r = std::max(r, x.r), b = std::max(b, x.b);
  }
  // About four items a cell, square cells whose side is a power of two (a
  // shift finds the cell of a point), no more than kMaxSide of them a row.
  const double w = double(r - l) + 1, h = double(b - t) + 1;
  const double cells = std::max(1.0, double(boxes.size()) / 4);
  // The area is a product of doubles because it could overflow 64-bit integers. For 100 boxes over
  // 1000 by 1000 units, cells is 25 and side 200; the loop below stops at shift_ 7 (128 units),
  // which gives 8 columns and 8 rows.
  const double side = std::max(1.0, std::sqrt(w * h / cells));
  shift_ = 0;
  while (shift_ < 40 && double(int64_t(1) << (shift_ + 1)) <= side) ++shift_;
  while (((r - l) >> shift_) >= kMaxSide || ((b - t) >> shift_) >= kMaxSide) ++shift_;
  // Cells count from the smallest corner, so the offsets shifted in span are never negative and
  // need no clamping while building.
  x0_ = l, y0_ = t;
  cols_ = ((r - l) >> shift_) + 1;
  rows_ = ((b - t) >> shift_) + 1;
  auto span = [&](const TMapBox& x, int64_t& c0, int64_t& c1, int64_t& r0, int64_t& r1) {
    c0 = (x.l - x0_) >> shift_, c1 = (x.r - x0_) >> shift_;
    r0 = (x.t - y0_) >> shift_, r1 = (x.b - y0_) >> shift_;
  };
  // Counted, then placed: one array for every cell.
  start_.assign(size_t(cols_ * rows_) + 1, 0);
  for (const TMapBox& x : boxes) {
    int64_t c0, c1, r0, r1;
    span(x, c0, c1, r0, r1);
    // Must skip exactly the items the placing pass sends to wide_, or the counts and the entries
    // would no longer match. A box over 4 by 4 cells is still placed, one over 4 by 5 is not.
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsPerItem) continue;
    for (int64_t row = r0; row <= r1; ++row)
      for (int64_t c = c0; c <= c1; ++c) ++start_[size_t(row * cols_ + c) + 1];
  }
  // Counts were put one slot late, so the running sum turns them into starts: cells with 2, 0 and
  // 3 entries give 0, 2, 2, 5, and the last value is the length of items_.
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  items_.resize(start_.back());
  // A copy to advance while placing, since start_ itself has to keep the starts for Query. The
  // closing total is left out, being no cell's start.
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (size_t i = 0; i < boxes.size(); ++i) {
    int64_t c0, c1, r0, r1;
    span(boxes[i], c0, c1, r0, r1);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > kMaxCellsPerItem) {
      wide_.push_back(uint32_t(i));
      continue;
    }
    for (int64_t row = r0; row <= r1; ++row)
      for (int64_t c = c0; c <= c1; ++c) items_[fill[size_t(row * cols_ + c)]++] = uint32_t(i);
  }
}

bool TExtentGrid::Query(const TMapBox& box, std::vector<uint32_t>& picks) const {
  if (count_ == 0 || cols_ == 0) {
    picks.clear();
    return true;
  }
  // An edge left of or above the grid counts as the first cell. One beyond the far side is not
  // clamped: with 8 columns of 128 units from 0, a box from 1100 to 1300 gets c0 = 8 and c1 = 7,
  // an empty range that leaves just the wide items.
  const int64_t c0 = (std::max(box.l, x0_) - x0_) >> shift_;
  const int64_t r0 = (std::max(box.t, y0_) - y0_) >> shift_;
  const int64_t c1 = box.r < x0_ ? -1 : std::min(cols_ - 1, (box.r - x0_) >> shift_);
  const int64_t r1 = box.b < y0_ ? -1 : std::min(rows_ - 1, (box.b - y0_) >> shift_);
  picks.assign(wide_.begin(), wide_.end());
  if (c0 > c1 || r0 > r1) return true;
  // A view over much of the page gains nothing from the grid.
  if ((c1 - c0 + 1) * (r1 - r0 + 1) * 4 > cols_ * rows_) return false;
  for (int64_t row = r0; row <= r1; ++row) {
    // Cells of a row follow one another in items_, so columns c0 to c1 are a single run that ends
    // where the cell after c1 starts.
    const size_t from = start_[size_t(row * cols_ + c0)], to = start_[size_t(row * cols_ + c1) + 1];
    picks.insert(picks.end(), items_.begin() + ptrdiff_t(from), items_.begin() + ptrdiff_t(to));
  }
  // An item is listed in each cell it covers and may be picked several times. Sorting brings the
  // repeats together for unique and gives the increasing order the caller is promised.
  std::sort(picks.begin(), picks.end());
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  return true;
}

bool TPageExtentIndex::Current(TMapPage& page) const {
  if (stamp_ != mapmodel::GeometryStamp()) return false;
  TMapCommLevels& levels = page.GetLevels();
  // Equal sizes are checked first, so that k stays within owners_ and counts_ in the loops below.
  // The owners are only compared by address here, not read through.
  if (owners_.size() != size_t(page.GetLayersCount()) + size_t(levels.GetCount())) return false;
  size_t k = 0;
  for (int l = 0; l < page.GetLayersCount(); ++l, ++k) {
    const TMapObjects* layer = page.GetLayer(l);
    if (owners_[k] != layer || counts_[k] != size_t(layer->GetCount())) return false;
  }
  for (int l = 0; l < levels.GetCount(); ++l, ++k) {
    const TMapComms* level = levels.GetLevel(l);
    if (owners_[k] != level || counts_[k] != size_t(level->GetCount())) return false;
  }
  return true;
}

void TPageExtentIndex::Update(TMapPage& page, const TRunner& run) {
  if (Current(page)) return;
  TMapCommLevels& levels = page.GetLevels();
  layers_ = size_t(page.GetLayersCount());
  owners_.clear();
  counts_.clear();
  for (int l = 0; l < page.GetLayersCount(); ++l) {
    owners_.push_back(page.GetLayer(l));
    counts_.push_back(size_t(page.GetLayer(l)->GetCount()));
  }
  for (int l = 0; l < levels.GetCount(); ++l) {
    owners_.push_back(levels.GetLevel(l));
    counts_.push_back(size_t(levels.GetLevel(l)->GetCount()));
  }
  // Sized before any build starts, so each call fills its own element and the vector does not move
  // while other threads work on it.
  grids_.resize(owners_.size());
  auto build = [&](size_t k) {
    std::vector<TMapBox> boxes(counts_[k]);
    if (k < layers_) {
      // The casts rely on owners_ having just been refilled with layers first and levels after
      // them, the same order Current and Level count in.
      const TMapObjects& layer = *static_cast<const TMapObjects*>(owners_[k]);
      for (size_t i = 0; i < boxes.size(); ++i) {
        const TMapObject& o = *layer.GetObject(int(i));
        boxes[i] = BoxOf(o.X, o.Y, o.Width, o.Height);
      }
    } else {
      const TMapComms& level = *static_cast<const TMapComms*>(owners_[k]);
      for (size_t i = 0; i < boxes.size(); ++i) {
        const TMapComm& c = *level.GetComm(int(i));
        boxes[i] = BoxOf(c.X, c.Y, c.Width, c.Height);
      }
    }
    grids_[k].Build(boxes);
  };
  if (run) {
    run(grids_.size(), build);
  } else {
    for (size_t k = 0; k < grids_.size(); ++k) build(k);
  }
  // The stamp is read after the building, so the page's geometry must not change during Update: a
  // change made meanwhile would count as already covered.
  stamp_ = mapmodel::GeometryStamp();
}
