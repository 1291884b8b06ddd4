/*
 * Builds and combines pixel sets stored as vertical bands that share one list of horizontal spans.
 * Shapes enter through Rect or row by row through FromRows, and Combine cuts two regions into
 * common strips and hands each strip's spans to CombineSpans. FromRows and Combine add their rows
 * through Append, from top to bottom, which keeps the bands sorted and merges equal neighbours.
 * Row relies on that order for its binary search, and Contains and Combine look rows up through
 * it.
 */
#include "platform/gdi/Region.h"

#include <algorithm>
#include <limits>

namespace gdi {
namespace {
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool Apply(TCombine mode, bool a, bool b) {
  switch (mode) {
    case TCombine::And: return a && b;
    case TCombine::Or: return a || b;
    case TCombine::Xor: return a != b;
    case TCombine::Diff: return a && !b;
    case TCombine::Copy: return a;
  }
  return false;
}

// The cursor only moves forward, so a caller must ask for x in increasing order; a whole sweep
// then costs one pass over the spans.
bool Inside(const std::vector<TSpan>& spans, size_t& cursor, int32_t x) {
  while (cursor < spans.size() && spans[cursor].x1 <= x) ++cursor;
  return cursor < spans.size() && spans[cursor].x0 <= x;
}
}  // namespace

// Cuts the row at every span edge; between two neighbouring edges neither input changes, so
// testing the left edge decides the whole piece. For [0, 10) Xor [5, 15) the edges are 0, 5, 10,
// 15, and the pieces [0, 5) and [10, 15) remain.
std::vector<TSpan> CombineSpans(const std::vector<TSpan>& a, const std::vector<TSpan>& b, TCombine mode) {
  std::vector<int32_t> edges;
  edges.reserve(2 * (a.size() + b.size()));
  for (const TSpan& s : a) edges.insert(edges.end(), {s.x0, s.x1});
  for (const TSpan& s : b) edges.insert(edges.end(), {s.x0, s.x1});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<TSpan> out;
  size_t ca = 0, cb = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    int32_t x = edges[i];
    if (!Apply(mode, Inside(a, ca, x), Inside(b, cb, x))) continue;
    // A piece that touches the last one extends it, so Or of the same two spans gives one span [0,
    // 15), not three.
    if (!out.empty() && out.back().x1 == x)
      out.back().x1 = edges[i + 1];
    else
      out.push_back({x, edges[i + 1]});
  }
  return out;
}

TRegion TRegion::Rect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  TRegion r;
  // Corners may come in any order; a rectangle without width or height gives an empty region.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  int32_t l = Clamp32(left), t = Clamp32(top), rr = Clamp32(right), b = Clamp32(bottom);
  if (l < rr && t < b) r.bands_.push_back({t, b, {{l, rr}}});
  return r;
}

TRegion TRegion::FromRows(int64_t top, int64_t bottom,
                          const std::function<void(int32_t, std::vector<TSpan>&)>& row) {
  TRegion r;
  int32_t y0 = Clamp32(std::max<int64_t>(top, -kRowLimit));
  int32_t y1 = Clamp32(std::min<int64_t>(bottom, kRowLimit));
  std::vector<TSpan> spans;
  for (int32_t y = y0; y < y1; ++y) {
    spans.clear();
    row(y, spans);
    // Passes a copy, so the buffer in spans keeps its capacity for the next row.
    r.Append(y, y + 1, std::vector<TSpan>(spans));
  }
  return r;
}

// Rows must arrive in increasing y. Empty rows are dropped, and a row equal to the band it touches
// only lengthens it: rows 4 and 5 with the same spans become one band 4 to 6.
void TRegion::Append(int32_t y0, int32_t y1, std::vector<TSpan>&& spans) {
  if (spans.empty() || y0 >= y1) return;
  if (!bands_.empty() && bands_.back().y1 == y0 && bands_.back().spans == spans) {
    bands_.back().y1 = y1;
    return;
  }
  bands_.push_back({y0, y1, std::move(spans)});
}

const std::vector<TSpan>* TRegion::Row(int64_t y) const {
  // Finds the first band that ends below y. With bands [0, 2) and [5, 6), y = 3 finds the second,
  // whose top 5 shows that row 3 is empty.
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                             [](int64_t v, const Band& b) { return v < b.y1; });
  if (it == bands_.end() || y < it->y0) return nullptr;
  return &it->spans;
}

bool TRegion::Contains(int64_t x, int64_t y) const {
  const std::vector<TSpan>* row = Row(y);
  if (!row) return false;
  for (const TSpan& s : *row)
    if (x >= s.x0 && x < s.x1) return true;
  return false;
}

TRect32 TRegion::Bounds() const {
  if (bands_.empty()) return {};
  // Left and right start inverted so that the first band sets both; top and bottom follow from the
  // band order.
  TRect32 r{std::numeric_limits<int32_t>::max(), bands_.front().y0, std::numeric_limits<int32_t>::min(),
            bands_.back().y1};
  for (const Band& b : bands_) {
    r.left = std::min(r.left, b.spans.front().x0);
    r.right = std::max(r.right, b.spans.back().x1);
  }
  return r;
}

TRegion TRegion::Combine(const TRegion& other, TCombine mode) const {
  if (mode == TCombine::Copy) return *this;
  // No band starts or ends inside a strip between two neighbouring ys, so its top row stands for
  // all its rows. A gap in both regions yields no spans and Append drops it.
  std::vector<int32_t> ys;
  for (const Band& b : bands_) ys.insert(ys.end(), {b.y0, b.y1});
  for (const Band& b : other.bands_) ys.insert(ys.end(), {b.y0, b.y1});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  static const std::vector<TSpan> none;
  TRegion out;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const std::vector<TSpan>* a = Row(ys[i]);
    const std::vector<TSpan>* b = other.Row(ys[i]);
    out.Append(ys[i], ys[i + 1], CombineSpans(a ? *a : none, b ? *b : none, mode));
  }
  return out;
}

void TRegion::Offset(int64_t dx, int64_t dy) {
  for (Band& b : bands_) {
    b.y0 = Clamp32(b.y0 + dy);
    b.y1 = Clamp32(b.y1 + dy);
    for (TSpan& s : b.spans) {
      s.x0 = Clamp32(s.x0 + dx);
      s.x1 = Clamp32(s.x1 + dx);
    }
  }
  // Clamping at the ends of the range can collapse bands or spans.
  for (Band& b : bands_) std::erase_if(b.spans, [](const TSpan& s) { return s.x0 >= s.x1; });
  // Bands that lost their spans must go, since Bounds takes the front and back span of each band.
  std::erase_if(bands_, [](const Band& b) { return b.y0 >= b.y1 || b.spans.empty(); });
}

bool TRegion::operator==(const TRegion& other) const {
  if (bands_.size() != other.bands_.size()) return false;
  for (size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].y0 != other.bands_[i].y0 || bands_[i].y1 != other.bands_[i].y1 ||
        bands_[i].spans != other.bands_[i].spans)
      return false;
  return true;
}
}  // namespace gdi
