/*
 * Runs 150 seeded batches of random drawing calls and then scans the surface for changes outside
 * the clip region. Each batch picks its clip, modes, transform, pen and brush once and then makes
 * thirty calls with them. The choices come from a generator started with the seed, so the seed
 * printed on failure identifies the batch.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "tests/platform/gdi/RasterFixture.h"

using namespace rastertest;

namespace {
// Random drawing, near and far coordinates mixed, under a random clip rectangle:
// nothing outside the clip may change and nothing may take long.
TEST(Robustness, RandomDrawingStaysInsideTheClip) {
  auto start = std::chrono::steady_clock::now();
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    // A quarter of the values span plus or minus 1,000,000,000, a quarter run from -80 to 119, and
    // the rest from 0 to 39, on or near the surface. The cast precedes the subtraction because
    // unsigned arithmetic would wrap instead of going negative.
    auto coord = [&] {
      switch (rng() % 4) {
        case 0: return static_cast<int>(rng() % 2'000'000'001u) - 1'000'000'000;
        case 1: return static_cast<int>(rng() % 200) - 80;
        default: return static_cast<int>(rng() % 40);
      }
    };
    Surface s(32, 24);
    int cl = rng() % 16, ct = rng() % 12;
    int cr = cl + 1 + rng() % 16, cb = ct + 1 + rng() % 12;
    gdi::HRGN clip = rng() % 2 ? gdi::CreateRectRgn(cl, ct, cr, cb) : gdi::CreateEllipticRgn(cl, ct, cr + 4, cb + 4);
    // The test keeps its own handle until after the scan, which asks this same region which pixels
    // were off limits.
    gdi::SelectClipRgn(s.dc(), clip);
    gdi::SetROP2(s.dc(), 1 + rng() % 16);
    gdi::SetBkMode(s.dc(), rng() % 2 ? gdi::OPAQUE : gdi::TRANSPARENT);
    gdi::SetBkColor(s.dc(), kGreen);
    if (rng() % 3 == 0) {
      gdi::SetGraphicsMode(s.dc(), gdi::GM_ADVANCED);
      // The angle is converted from degrees to radians, and the scale k is 0.5, 1.5, 2.5 or 3.5.
      float a = static_cast<float>(rng() % 360) * 0.01745f, k = 0.5f + static_cast<float>(rng() % 4);
      gdi::SetWorldTransform(s.dc(), gdi::XFORM{k * std::cos(a), k * std::sin(a), -k * std::sin(a),
                                                k * std::cos(a), static_cast<float>(coord()), 3});
    }
    int styles[] = {gdi::PS_SOLID, gdi::PS_DASH, gdi::PS_DOT, gdi::PS_DASHDOT, gdi::PS_DASHDOTDOT,
                    gdi::PS_NULL, gdi::PS_INSIDEFRAME};
    Tools t(s.dc(), gdi::CreatePen(styles[rng() % 7], rng() % 3 ? rng() % 3 : rng() % 100, kBlue),
            rng() % 2 ? gdi::CreateHatchBrush(rng() % 6, kRed) : gdi::CreateSolidBrush(kRed));
    for (int i = 0; i < 30; ++i) {
      // Adding or removing a call to rng shifts all later choices of a seed.
      int a = coord(), b = coord(), c = coord(), d = coord();
      switch (rng() % 10) {
        case 8: {
          gdi::HFONT f = gdi::CreateFont(static_cast<int>(rng() % 81) - 40, 0, static_cast<int>(rng() % 7200) - 3600,
                                         0, 400, rng() % 2, rng() % 2, rng() % 2, 1, 0, 0, 4, 0, "Arial");
          gdi::HGDIOBJ old = gdi::SelectObject(s.dc(), f);
          gdi::TextOut(s.dc(), a % 100, b % 100, "Text \xCF\xF0\xE8\xE2\xE5\xF2");
          gdi::SelectObject(s.dc(), old);
          gdi::DeleteObject(f);
          break;
        }
        case 0: gdi::MoveToEx(s.dc(), a, b, nullptr), gdi::LineTo(s.dc(), c, d); break;
        case 1: gdi::Rectangle(s.dc(), a, b, c, d); break;
        case 2: gdi::Ellipse(s.dc(), a, b, c, d); break;
        case 3: gdi::RoundRect(s.dc(), a, b, c, d, coord(), coord()); break;
        case 4: gdi::Arc(s.dc(), a, b, c, d, coord(), coord(), coord(), coord()); break;
        case 5: gdi::Pie(s.dc(), a, b, c, d, coord(), coord(), coord(), coord()); break;
        case 6: {
          gdi::POINT p[] = {{a, b}, {c, d}, {coord(), coord()}, {coord(), coord()}};
          gdi::Polygon(s.dc(), p, 4);
          break;
        }
        case 7: gdi::PatBlt(s.dc(), a, b, c, d, gdi::PATINVERT); break;
        // The surface is its own source here, so the areas may overlap, and widths and heights may
        // be negative or huge.
        default: gdi::StretchBlt(s.dc(), a, b, c, d, s.dc(), coord(), coord(), coord(), coord(), gdi::SRCCOPY);
      }
    }
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        if (!gdi::PtInRegion(clip, x, y)) {
          // White is the starting colour; pixels inside the clip may hold anything.
          ASSERT_EQ(s.at(x, y), kWhite) << "seed " << seed << " at " << x << "," << y;
        }
      }
    gdi::DeleteObject(clip);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
}  // namespace
