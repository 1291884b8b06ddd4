/*
 * Turns shapes into runs of pixels row by row, and builds the polygons that stand for wide strokes
 * and arcs. StrokePath yields overlapping pieces of one orientation, meant for a winding fill;
 * ScanPolygons cuts polygons into edges, sweeps the rows downwards with a list of active edges and
 * emits the spans between crossings. CollectEdges and ScanScratch feed the joined scan in the
 * header, which falls back on ScanPolygons for edges it cannot order. Ellipses and rounded
 * rectangles skip polygons and are solved for one row at a time. Scan buffers belong to the thread
 * and outlive each call.
 */
#include "platform/gdi/Scan.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace gdi {
namespace {
// Horizontal edges are never stored, so the slope's divisor is not zero. The bottom row is left
// out so that two edges meeting at a vertex count once on its row.
struct Edge {
  double yTop, yBottom;  // rows yTop <= y < yBottom
  double x0, y0, slope;  // x at y0 and dx/dy
  // 1 where the polygon's own order runs towards larger y, -1 where the ends were swapped to put
  // the top first.
  int dir;
};

using detail::ClampToRange;

bool Finite(const TPointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Shoelace sum. The square (0,0), (1,0), (1,1), (0,1) gives +1: positive is clockwise on screen,
// as y points down.
double SignedArea(const TPolygonF& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TPointF& u = p[i];
    const TPointF& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

// Pieces of opposite orientation would cancel to winding 0 where they overlap and leave holes in a
// stroke.
void Orient(TPolygonF& p) {
  if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());
}

constexpr int kDiscMin = 8, kDiscMax = 64;

// The unit circle's points for every disc size, worked out once: wide pens
// put a disc at every join.
const std::vector<TPointF>& UnitCircle(int n) {
  static const std::vector<std::vector<TPointF>> circles = [] {
    std::vector<std::vector<TPointF>> all(kDiscMax + 1);
    for (int k = kDiscMin; k <= kDiscMax; ++k)
      for (int i = 0; i < k; ++i) {
        double a = 2 * std::numbers::pi * i / k;
        all[static_cast<size_t>(k)].push_back({std::cos(a), std::sin(a)});
      }
    return all;
  }();
  // n must lie in kDiscMin..kDiscMax: smaller sizes hold no points, larger ones are past the end.
  return circles[static_cast<size_t>(n)];
}

// Appends to p, so the caller passes it empty.
void Disc(TPointF c, double r, TPolygonF& p) {
  // Radius 1 asks for 4 points and gets 8, radius 5 gets 20, and from radius 16 on it stays at 64.
  int n = std::clamp(static_cast<int>(std::ceil(r * 4)), kDiscMin, kDiscMax);
  p.reserve(static_cast<size_t>(n));
  for (const TPointF& u : UnitCircle(n)) p.push_back({c.x + r * u.x, c.y + r * u.y});
}
}  // namespace

void ScanPolygons(const std::vector<TPolygonF>& polygons, TFillRule rule, int64_t rowFrom, int64_t rowTo,
                  int64_t colFrom, int64_t colTo, const TSpanSink& emit) {
  // Buffers kept between calls: most calls fill small polygons, where allocation would dominate.
  // A row's crossings are kept as two arrays: sorting them moves plain values,
  // never a pair just written by halves.
  struct Scratch {
    std::vector<Edge> edges;
    std::vector<const Edge*> active;
    std::vector<double> xs;
    std::vector<int> dirs;
    std::vector<std::pair<double, int>> wide;
  };
  // One set per thread: emit must not call ScanPolygons itself, as that would clear the edges
  // still being walked.
  thread_local Scratch scratch;
  std::vector<Edge>& edges = scratch.edges;
  std::vector<const Edge*>& active = scratch.active;
  std::vector<double>& xs = scratch.xs;
  std::vector<int>& dirs = scratch.dirs;
  edges.clear();
  active.clear();
  double minY = INFINITY, maxY = -INFINITY;
  for (const TPolygonF& poly : polygons) {
    if (poly.size() < 3 || !std::all_of(poly.begin(), poly.end(), Finite)) continue;
    for (size_t i = 0; i < poly.size(); ++i) {
      TPointF a = poly[i], b = poly[(i + 1) % poly.size()];
      if (a.y == b.y) continue;
      int dir = 1;
      if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
      }
      // Edges wholly above or below the rows asked for cross none of them.
      if (b.y <= static_cast<double>(rowFrom) || a.y >= static_cast<double>(rowTo)) continue;
      // The top is stored unclipped even when it lies above rowFrom, so crossings are computed
      // from the true line.
      edges.push_back({a.y, b.y, a.x, a.y, (b.x - a.x) / (b.y - a.y), dir});
      minY = std::min(minY, a.y);
      maxY = std::max(maxY, b.y);
    }
  }
  if (edges.empty() || colFrom >= colTo) return;
  // Rows are whole numbers in [minY, maxY): for 2.3 to 5.0 these are rows 3 and 4.
  int64_t y0 = std::max(rowFrom, ClampToRange(std::ceil(minY), rowFrom, rowTo));
  int64_t y1 = std::min(rowTo, ClampToRange(std::ceil(maxY), rowFrom, rowTo));
  // With the tops in order, a single index is enough to admit edges as the rows advance.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.yTop < b.yTop; });
  const bool evenOdd = rule == TFillRule::EvenOdd;

  size_t next = 0;
  double nextEnd = INFINITY;  // the first row at which an active edge ends
  for (int64_t y = y0; y < y1; ++y) {
    double fy = static_cast<double>(y);
    bool added = false;
    while (next < edges.size() && edges[next].yTop <= fy) {
      active.push_back(&edges[next++]);
      added = true;
    }
    // A fresh edge may already be over: one from 2.3 to 2.8 is admitted at row 3 and must go
    // before it counts as a crossing.
    if (added || nextEnd <= fy) {
      std::erase_if(active, [fy](const Edge* e) { return e->yBottom <= fy; });
      nextEnd = INFINITY;
      for (const Edge* e : active) nextEnd = std::min(nextEnd, e->yBottom);
    }
    const size_t n = active.size();
    if (n < 2) continue;
    xs.resize(n);
    dirs.resize(n);
    if (n > 16) {
      std::vector<std::pair<double, int>>& wide = scratch.wide;
      wide.clear();
      for (const Edge* e : active) wide.push_back({e->x0 + (fy - e->y0) * e->slope, e->dir});
      std::sort(wide.begin(), wide.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < n; ++i) xs[i] = wide[i].first, dirs[i] = wide[i].second;
    }
    // Most rows cross few edges: insertion by x as the crossings are made.
    // The order of equal crossings changes nothing (the spans between them are empty).
    for (size_t i = 0; i < n && n <= 16; ++i) {
      const Edge* e = active[i];
      const double x = e->x0 + (fy - e->y0) * e->slope;
      const int dir = e->dir;
      size_t j = i;
      for (; j > 0 && x < xs[j - 1]; --j) {
        xs[j] = xs[j - 1];
        dirs[j] = dirs[j - 1];
      }
      xs[j] = x;
      dirs[j] = dir;
    }
    int winding = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
      // With directions 1, 1, -1, -1 the winding rule fills all three gaps; even-odd fills the
      // first and the third.
      winding += evenOdd ? 1 : dirs[i];
      bool inside = evenOdd ? (winding & 1) : winding != 0;
      if (!inside) continue;
      // Rounding both ends up keeps spans half-open: crossings 2.2 and 5.0 give pixels 3 and 4,
      // and a shape starting at 5.0 takes over at pixel 5. Spans wholly outside the columns clamp
      // to nothing.
      int64_t a = ClampToRange(std::ceil(xs[i]), colFrom, colTo);
      int64_t b = ClampToRange(std::ceil(xs[i + 1]), colFrom, colTo);
      if (a < b) emit(y, a, b);
    }
  }
}

namespace detail {
// These buffers are apart from the ones inside ScanPolygons, so falling back on it leaves them
// alone.
TScanScratch& ScanScratch() {
  thread_local TScanScratch scratch;
  return scratch;
}

// Edges come out unsorted, and only the first s.count are valid; later entries are left from
// earlier calls.
TEdges CollectEdges(const std::vector<TPolygonF>& polygons, int64_t rowFrom, int64_t rowTo, TScanScratch& s,
                    double& minY, double& maxY) {
  // Written in place: the buffer only grows, to the most points a call had.
  size_t points = 0;
  for (const TPolygonF& poly : polygons) points += poly.size();
  // A point starts at most one edge, so this size covers every write below.
  if (s.edges.size() < points) s.edges.resize(points);
  TScanEdge* const edges = s.edges.data();
  size_t n = 0;
  minY = INFINITY;
  maxY = -INFINITY;
  bool finite = true;
  const double top = static_cast<double>(rowFrom), bottom = static_cast<double>(rowTo);
  for (const TPolygonF& poly : polygons) {
    if (poly.size() < 3) continue;
    // A polygon with a point that is not a finite number is left out whole.
    const size_t start = n;
    double low = INFINITY, high = -INFINITY;
    bool whole = true, slopes = true;
    for (size_t i = 0; i < poly.size(); ++i) {
      TPointF a = poly[i], b = poly[i + 1 < poly.size() ? i + 1 : 0];
      // Testing a alone is enough, since each point takes its turn as a. An edge already stored
      // with a bad b is dropped by the rollback to start.
      if (!Finite(a)) {
        whole = false;
        break;
      }
      if (a.y == b.y) continue;
      int dir = 1;
      if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
      }
      if (b.y <= top || a.y >= bottom) continue;
      const double slope = (b.x - a.x) / (b.y - a.y);
      // Finite points can still overflow here, as with a huge dx over a tiny dy.
      slopes = slopes && std::isfinite(slope);
      edges[n++] = {a.y, b.y, a.x, slope, 0, dir};
      low = std::min(low, a.y);
      high = std::max(high, b.y);
    }
    if (!whole) {
      n = start;
      continue;
    }
    finite = finite && slopes;
    minY = std::min(minY, low);
    maxY = std::max(maxY, high);
  }
  s.count = n;
  if (n == 0) return TEdges::None;
  // The joined scan links edges by 32-bit index.
  if (n > size_t(INT32_MAX)) return TEdges::Other;
  return finite ? TEdges::Finite : TEdges::Other;
}
}  // namespace detail

// EllipseRow and RoundRectRow treat a reversed box as empty, so boxes need this first.
TBox Normalized(TBox box) {
  if (box.l > box.r) std::swap(box.l, box.r);
  if (box.t > box.b) std::swap(box.t, box.b);
  return box;
}

// In a 5 by 5 box at 0, row 0 has d = -0.8 and hw = 1.5 around centre 2, giving pixels 1..3; row 2
// gives 0..4.
bool EllipseRow(const TBox& box, int64_t y, int64_t& x0, int64_t& x1) {
  if (box.r <= box.l || box.b <= box.t || y < box.t || y >= box.b) return false;
  double cx = (static_cast<double>(box.l) + static_cast<double>(box.r) - 1) / 2;
  double cy = (static_cast<double>(box.t) + static_cast<double>(box.b) - 1) / 2;
  double ax = (static_cast<double>(box.r) - static_cast<double>(box.l)) / 2;
  double ay = (static_cast<double>(box.b) - static_cast<double>(box.t)) / 2;
  double d = (static_cast<double>(y) - cy) / ay;
  // The small addition keeps pixels lying exactly on the curve from being lost to rounding.
  double hw = ax * std::sqrt(std::max(0.0, 1 - d * d)) + 1e-9;
  double a = std::ceil(cx - hw), b = std::floor(cx + hw);
  // No pixel falls within the width: take the middle one, or the middle two when the centre lies
  // between pixels, so the row is not left blank.
  if (a > b) {
    a = std::floor(cx);
    b = std::ceil(cx);
  }
  x0 = std::max(box.l, static_cast<int64_t>(a));
  x1 = std::min(box.r - 1, static_cast<int64_t>(b));
  return x0 <= x1;
}

bool RoundRectRow(const TBox& box, int64_t ew, int64_t eh, int64_t y, int64_t& x0, int64_t& x1) {
  if (box.r <= box.l || box.b <= box.t || y < box.t || y >= box.b) return false;
  ew = std::min(ew < 0 ? -ew : ew, box.r - box.l);
  eh = std::min(eh < 0 ? -eh : eh, box.b - box.t);
  x0 = box.l;
  x1 = box.r - 1;
  // Corners this small cut nothing off, so the row is full width.
  if (ew < 2 || eh < 2) return true;
  TBox corner{box.l, 0, box.l + ew, 0};
  if (y < box.t + eh / 2) {
    corner.t = box.t;
  } else if (y >= box.b - eh / 2) {
    corner.t = box.b - eh;
  } else {
    return true;
  }
  corner.b = corner.t + eh;
  int64_t c0 = 0, c1 = 0;
  if (!EllipseRow(corner, y, c0, c1)) return false;
  // The left corner's inset is mirrored on the right. For a 10 by 10 box at 0 with 5 by 5 corners,
  // row 0 is inset by 1 and covers 1..8.
  int64_t inset = c0 - box.l;
  x0 = box.l + inset;
  x1 = box.r - 1 - inset;
  return x0 <= x1;
}

void WalkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const TClipRect& clip,
              const std::function<void(int64_t, int64_t, int64_t)>& plot) {
  WalkLinePixels(x0, y0, x1, y1, clip, plot);
}

std::vector<TPolygonF> StrokePath(const std::vector<TPointF>& points, bool closed, double width) {
  std::vector<TPolygonF> out;
  StrokePath(points, closed, width, out);
  return out;
}

// Replaces what out held rather than adding to it.
void StrokePath(const std::vector<TPointF>& points, bool closed, double width, std::vector<TPolygonF>& out) {
  size_t used = 0;
  // The polygons out already holds are filled again, keeping their memory.
  auto next = [&]() -> TPolygonF& {
    if (used == out.size()) out.emplace_back();
    TPolygonF& p = out[used++];
    p.clear();
    return p;
  };
  double hw = width / 2;
  // Written as a negation so that a NaN width also yields nothing.
  if (points.empty() || !(hw > 0)) {
    out.clear();
    return;
  }
  size_t n = points.size();
  size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    TPointF a = points[i], b = points[(i + 1) % n];
    double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // A repeated point has no direction to take a normal from.
    if (!(len > 0)) continue;
    // The direction turned a quarter and scaled to half the width: from (0,0) to (10,0) at width 4
    // the corners lie at y = 2 and y = -2.
    double nx = -dy / len * hw, ny = dx / len * hw;
    TPolygonF& quad = next();
    quad.resize(4);
    quad[0] = {a.x + nx, a.y + ny};
    quad[1] = {b.x + nx, b.y + ny};
    quad[2] = {b.x - nx, b.y - ny};
    quad[3] = {a.x - nx, a.y - ny};
    Orient(quad);
  }
  // Discs round the caps and every join that turns enough to open a visible gap.
  for (size_t i = 0; i < n; ++i) {
    bool end = !closed && (i == 0 || i == n - 1);
    // With one or two points every point gets a disc, so a single point draws a dot.
    if (!end && n > 2) {
      const TPointF& prev = points[(i + n - 1) % n];
      const TPointF& next = points[(i + 1) % n];
      double ax = points[i].x - prev.x, ay = points[i].y - prev.y;
      double bx = next.x - points[i].x, by = next.y - points[i].y;
      bool degenerate = (ax == 0 && ay == 0) || (bx == 0 && by == 0);
      double turn = std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by));
      // hw * turn is the length of the gap's outer arc in pixels: at half width 2 a turn of 0.1 is
      // skipped and one of 0.2 gets a disc.
      if (!degenerate && hw * turn < 0.25) continue;
    }
    TPolygonF& d = next();
    Disc(points[i], hw, d);
    Orient(d);
  }
  // Drops polygons left over from a longer earlier path.
  out.resize(used);
}

TPolygonF EllipseArc(double cx, double cy, double rx, double ry, double a0, double a1) {
  double r = std::max(std::fabs(rx), std::fabs(ry));
  double sweep = a1 - a0;
  // Steps grow with the root of the radius, which keeps the chords about equally close to the
  // curve until the cap: a full circle of radius 100 takes 126.
  int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) * std::sqrt(std::max(r, 1.0)) * 2)), 8, 1024);
  TPolygonF p;
  p.reserve(n + 1);
  // Both ends are included, so n steps give n + 1 points.
  for (int i = 0; i <= n; ++i) {
    double a = a0 + sweep * i / n;
    p.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return p;
}
}  // namespace gdi
