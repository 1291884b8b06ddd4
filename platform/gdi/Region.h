#pragma once
// A set of device pixels kept as horizontal bands of sorted, disjoint spans:
// rectangles cost one band whatever their size, curved shapes one band per row.
#include <cstdint>
#include <functional>
#include <vector>

namespace gdi {
// Pixels x0 .. x1-1 of one row.
struct TSpan {
  int32_t x0 = 0;
  int32_t x1 = 0;
  bool operator==(const TSpan&) const = default;
};

struct TRect32 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

enum class TCombine { And, Or, Xor, Diff, Copy };

class TRegion {
 public:
  // Curved and polygonal shapes are only built for rows within this distance
  // of the origin: nothing beyond can ever reach a surface.
  static constexpr int32_t kRowLimit = 1 << 17;

  TRegion() = default;
  static TRegion Rect(int64_t left, int64_t top, int64_t right, int64_t bottom);
  // row(y, out) fills the spans of row y (sorted, disjoint) for y in [top, bottom).
  static TRegion FromRows(int64_t top, int64_t bottom,
                          const std::function<void(int32_t y, std::vector<TSpan>& out)>& row);

  bool Empty() const { return bands_.empty(); }
  bool IsRect() const { return bands_.size() == 1 && bands_[0].spans.size() == 1; }
  bool Contains(int64_t x, int64_t y) const;
  TRect32 Bounds() const;
  // Spans of row y, or null when the row is empty.
  const std::vector<TSpan>* Row(int64_t y) const;
  TRegion Combine(const TRegion& other, TCombine mode) const;
  void Offset(int64_t dx, int64_t dy);
  bool operator==(const TRegion& other) const;

 private:
  struct Band {
    int32_t y0 = 0, y1 = 0;
    std::vector<TSpan> spans;
  };
  void Append(int32_t y0, int32_t y1, std::vector<TSpan>&& spans);
  std::vector<Band> bands_;  // sorted by y, disjoint, no empty band
};

// Sorted disjoint spans combined by a boolean operation.
std::vector<TSpan> CombineSpans(const std::vector<TSpan>& a, const std::vector<TSpan>& b, TCombine mode);
}  // namespace gdi
