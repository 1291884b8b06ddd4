#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "platform/gdi/Scan.h"

namespace {
using gdi::TPointF;
using gdi::TPolygonF;
using TPixels = std::set<std::pair<int64_t, int64_t>>;

// Pixel by pixel: (x, y) is inside where the edges crossing row y (top row
// held, bottom row not) at or left of x add up as the rule says.
TPixels Reference(const std::vector<TPolygonF>& polys, gdi::TFillRule rule, int64_t w, int64_t h) {
  TPixels out;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      int crossings = 0, winding = 0;
      for (const TPolygonF& p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
          TPointF a = p[i], b = p[(i + 1) % p.size()];
          if (a.y == b.y) continue;
          int dir = 1;
          if (a.y > b.y) std::swap(a, b), dir = -1;
          const double fy = double(y);
          if (!(a.y <= fy && fy < b.y)) continue;
          const double cx = a.x + (fy - a.y) * ((b.x - a.x) / (b.y - a.y));
          if (std::ceil(cx) <= double(x)) ++crossings, winding += dir;
        }
      if (rule == gdi::TFillRule::EvenOdd ? (crossings & 1) : winding != 0) out.insert({x, y});
    }
  return out;
}

TPixels Scanned(const std::vector<TPolygonF>& polys, gdi::TFillRule rule, int64_t w, int64_t h) {
  TPixels out;
  gdi::ScanPolygons(polys, rule, 0, h, 0, w, [&](int64_t y, int64_t x0, int64_t x1) {
    for (int64_t x = x0; x < x1; ++x) EXPECT_TRUE(out.insert({x, y}).second) << "pixel filled twice";
  });
  return out;
}

// A comb with many teeth (rows crossing dozens of edges), a self-crossing
// star, small quadrilaterals with shared and fractional corners, and several
// overlapping polygons at once.
TEST(ScanPolygons, FillsWhatThePixelByPixelRuleFillsFewOrManyCrossingsARow) {
  TPolygonF comb{{2, 2}, {61, 2}, {61, 40}};
  for (int k = 14; k >= 0; --k) {
    const double x = 4 + k * 4;
    comb.push_back({x + 2.5, 40});
    comb.push_back({x + 1.25, 12.5});
    comb.push_back({x, 40});
  }
  TPolygonF star;
  for (int i = 0; i < 9; ++i) {
    const double a = 2 * std::numbers::pi * (i * 4 % 9) / 9;
    star.push_back({32 + 28 * std::cos(a), 32 + 28 * std::sin(a)});
  }
  const TPolygonF quad{{10, 5}, {15.5, 10}, {10, 15}, {4.5, 10}};
  const TPolygonF thin{{3, 3}, {40.25, 20.75}, {3.5, 3}};
  const std::vector<std::vector<TPolygonF>> cases{{comb}, {star}, {quad}, {thin}, {comb, star}, {quad, star, thin}};
  for (size_t c = 0; c < cases.size(); ++c)
    for (gdi::TFillRule rule : {gdi::TFillRule::EvenOdd, gdi::TFillRule::Winding}) {
      const TPixels want = Reference(cases[c], rule, 64, 64);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(Scanned(cases[c], rule, 64, 64), want) << "case " << c << " rule " << int(rule);
    }
}

// Row by row, the pixels of spans [x0, x1) as one sorted list of runs with
// touching runs joined: spans that meet fill the same pixels as one.
using TRuns = std::vector<std::tuple<int64_t, int64_t, int64_t>>;
void AddRun(TRuns& runs, int64_t y, int64_t x0, int64_t x1) {
  if (!runs.empty() && std::get<0>(runs.back()) == y && std::get<2>(runs.back()) == x0)
    std::get<2>(runs.back()) = x1;
  else
    runs.push_back({y, x0, x1});
}

// The painting scan against the general one: strokes of wide pens (many
// overlapping polygons), figures whose edges end between rows, rows and
// columns cut by the clip, coordinates far out, and slopes that are not
// finite numbers (left to the general scan).
TEST(ScanPolygons, JoinedScanFillsWhatTheGeneralScanFills) {
  const std::vector<TPointF> zigzag{{3.5, 4}, {60, 9.25}, {10, 30}, {55.75, 52}, {8, 61}};
  const TPolygonF diamond{{20, 2}, {38, 20}, {20, 38}, {2, 20}};
  const TPolygonF slivers{{0.2, 0.3}, {63.9, 0.7}, {0.1, 0.9}};
  TPolygonF bow{{5, 5}, {50, 40}, {50, 5}, {5, 40}};
  TPolygonF far{{-3e9, -2e9}, {4e9, 10.5}, {-1e9, 3e9}};
  TPolygonF steep{{10, 0}, {1e300, 1e-300}, {12, 50}};  // slope beyond any double
  TPolygonF huge{{-1.5e308, 10}, {1.5e308, 11}, {0, 40}};  // x differences overflow
  const TPolygonF notANumber{{5, 5}, {50, 9}, {NAN, 30}, {8, 44}};  // left out whole
  const TPolygonF endless{{40, 1}, {60, 60}, {INFINITY, 20}};
  std::vector<std::vector<TPolygonF>> cases{{diamond}, {slivers},         {bow},
                                            {far},     {steep},           {huge},
                                            {diamond, bow}, {notANumber, slivers}, {bow, endless, notANumber}};
  for (double width : {2.0, 7.5, 16.0, 33.0}) {
    cases.push_back(gdi::StrokePath(zigzag, false, width));
    cases.push_back(gdi::StrokePath(diamond, true, width));
  }
  struct TWindow {
    int64_t rowFrom, rowTo, colFrom, colTo;
  };
  const TWindow windows[] = {{0, 64, 0, 64}, {7, 33, 11, 40}, {-100, 20, -5, 200}, {30, 31, 0, 64}, {5, 5, 0, 64},
                             {0, 64, 20, 20}};
  for (size_t c = 0; c < cases.size(); ++c)
    for (gdi::TFillRule rule : {gdi::TFillRule::EvenOdd, gdi::TFillRule::Winding})
      for (const TWindow& w : windows) {
        TRuns want, got;
        gdi::ScanPolygons(cases[c], rule, w.rowFrom, w.rowTo, w.colFrom, w.colTo,
                          [&](int64_t y, int64_t x0, int64_t x1) { AddRun(want, y, x0, x1); });
        int64_t lastY = INT64_MIN, lastX = INT64_MIN;
        gdi::ScanPolygonsJoined(cases[c], rule, w.rowFrom, w.rowTo, w.colFrom, w.colTo,
                                [&](int64_t y, int64_t x0, int64_t x1) {
                                  EXPECT_LT(x0, x1);
                                  EXPECT_TRUE(y > lastY || x0 > lastX) << "spans out of order or touching";
                                  lastY = y, lastX = x1;
                                  AddRun(got, y, x0, x1);
                                });
        EXPECT_EQ(got, want) << "case " << c << " rule " << int(rule) << " rows " << w.rowFrom << ".." << w.rowTo;
      }
}

// Random sets of polygons, corners on the pixel grid, on halves and anywhere,
// some far outside the rows and columns asked for.
TEST(ScanPolygons, JoinedScanFillsWhatTheGeneralScanFillsForRandomFigures) {
  std::mt19937 rng(20270104);
  auto coord = [&](int mode) {
    switch (mode) {
      case 0: return double(int(rng() % 90) - 13);
      case 1: return (int(rng() % 180) - 26) * 0.5;
      default: return std::uniform_real_distribution<double>(-20, 90)(rng);
    }
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<TPolygonF> polys(1 + rng() % 4);
    for (TPolygonF& p : polys) {
      const int mode = int(rng() % 3), corners = 3 + int(rng() % 9);
      for (int k = 0; k < corners; ++k) p.push_back({coord(mode), coord(mode)});
    }
    const gdi::TFillRule rule = rng() % 2 ? gdi::TFillRule::EvenOdd : gdi::TFillRule::Winding;
    const int64_t top = int64_t(rng() % 20), left = int64_t(rng() % 20);
    TRuns want, got;
    gdi::ScanPolygons(polys, rule, top, top + 50, left, left + 50,
                      [&](int64_t y, int64_t x0, int64_t x1) { AddRun(want, y, x0, x1); });
    gdi::ScanPolygonsJoined(polys, rule, top, top + 50, left, left + 50,
                            [&](int64_t y, int64_t x0, int64_t x1) { AddRun(got, y, x0, x1); });
    ASSERT_EQ(got, want) << "round " << round;
  }
}

bool SamePolygons(const std::vector<TPolygonF>& a, const std::vector<TPolygonF>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t k = 0; k < a[i].size(); ++k)
      if (a[i][k].x != b[i][k].x || a[i][k].y != b[i][k].y) return false;
  }
  return true;
}

// An outline made into polygons left from other strokes (more, fewer, larger
// ones) is the one made afresh.
TEST(StrokePath, ReusedPolygonsGiveTheFreshOutline) {
  const std::vector<std::vector<TPointF>> paths{{{0, 0}, {40, 3}, {41, 30}},
                                                {{5, 5}, {5, 5}, {20, 5}},
                                                {{1, 2}, {30, 2}, {30, 40}, {1, 40}, {9, 9}, {50, 1}},
                                                {{3, 3}}};
  std::vector<TPolygonF> reused;
  for (int round = 0; round < 2; ++round)
    for (const auto& path : paths)
      for (bool closed : {false, true})
        for (double width : {2.0, 9.0, 40.0, 0.0}) {
          gdi::StrokePath(path, closed, width, reused);
          EXPECT_TRUE(SamePolygons(reused, gdi::StrokePath(path, closed, width)))
              << path.size() << " points, width " << width << (closed ? ", closed" : "");
        }
}

TEST(RoundToPixel, RoundsAsTheLibraryDoes) {
  const double two52 = 4503599627370496.0;
  const double values[] = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5,
                           2.4999999999999996, -2.5000000000000004, 1e-300, -1e-300, two52 / 2 + 0.5,
                           -(two52 / 2 + 0.5), two52 - 1, two52 + 2, -two52 - 2, 4.5e18, -4.5e18, 123456.75};
  for (double v : values) EXPECT_EQ(gdi::RoundToPixel(v), std::llround(v)) << v;
}

// The pixels of a one-pixel line by the rounding rule, one division a pixel.
std::vector<std::tuple<int64_t, int64_t, int64_t>> LineReference(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                                                                  const gdi::TClipRect& clip) {
  std::vector<std::tuple<int64_t, int64_t, int64_t>> out;
  const int64_t n = gdi::LineSteps(x0, y0, x1, y1);
  const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t dMaj = xMajor ? x1 - x0 : y1 - y0, dMin = xMajor ? y1 - y0 : x1 - x0;
    const int64_t maj = (xMajor ? x0 : y0) + (dMaj >= 0 ? i : -i);
    const int64_t off = (2 * i * std::abs(dMin) + n) / (2 * n);
    const int64_t mn = (xMajor ? y0 : x0) + (dMin < 0 ? -off : off);
    const int64_t x = xMajor ? maj : mn, y = xMajor ? mn : maj;
    if (x >= clip.l && x < clip.r && y >= clip.t && y < clip.b) out.push_back({x, y, i});
  }
  return out;
}

TEST(WalkLine, VisitsThePixelsOfTheRoundingRuleInsideTheClip) {
  const gdi::TClipRect clip{5, 3, 45, 30};
  const int64_t lines[][4] = {{0, 0, 50, 33},  {49, 1, 2, 29},  {10, 10, 40, 11}, {20, 0, 21, 40},
                              {44, 29, 5, 3},  {0, 15, 50, 15}, {7, 40, 30, -5},  {-100, 2, 100, 31},
                              {12, 12, 12, 12}, {6, 4, 9, 28}, {0, 2, 50, 4},   {44, 31, 5, 29},
                              {4, 1, 6, 40},    {46, 2, 44, 31}, {5, 3, 45, 30}};
  for (const auto& l : lines) {
    std::vector<std::tuple<int64_t, int64_t, int64_t>> got;
    gdi::WalkLinePixels(l[0], l[1], l[2], l[3], clip, [&](int64_t x, int64_t y, int64_t step) {
      got.push_back({x, y, step});
    });
    EXPECT_EQ(got, LineReference(l[0], l[1], l[2], l[3], clip)) << l[0] << "," << l[1] << " to " << l[2] << "," << l[3];
  }
}
}  // namespace
