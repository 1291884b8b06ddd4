// Text composed and blended a word at a time gives exactly the pixels the
// byte-at-a-time composition gave: each case below is drawn over a colour
// ramp and its pixels' digest compared with the one that composition made.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/gdi/FontEngine.h"
#include "tests/platform/gdi/RasterFixture.h"

using rastertest::Surface;

namespace {
constexpr int kW = 256, kH = 96;

struct TCase {
  const char* face;
  int height;
  int weight;
  bool italic, underline, strikeOut;
  int escapement;
  gdi::COLORREF colour;
  int x, y;
  const char* text;
};

// A ramp under the text, so that every coverage value blends with a different colour.
void Ramp(Surface& s) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) s.bitmap().SetPixel(x, y, vcl::TColor((x * 255 / kW) | ((y * 255 / kH) << 8) | 0x400000));
}

uint64_t Digest(const vcl::TBitmap& b) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      h ^= uint32_t(b.Pixel(x, y));
      h *= 1099511628211ull;
    }
  return h;
}

uint64_t Draw(const TCase& c, unsigned options = 0, const gdi::RECT* rect = nullptr) {
  Surface s(kW, kH);
  Ramp(s);
  gdi::HFONT f = gdi::CreateFont(c.height, 0, c.escapement, c.escapement, c.weight, c.italic, c.underline,
                                 c.strikeOut, gdi::DEFAULT_CHARSET, 0, 0, 4, 0, c.face);
  gdi::SelectObject(s.dc(), f);
  gdi::SetBkMode(s.dc(), gdi::TRANSPARENT);
  gdi::SetTextColor(s.dc(), c.colour);
  gdi::ExtTextOut(s.dc(), c.x, c.y, options, rect, c.text);
  gdi::SelectObject(s.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
  gdi::DeleteObject(f);
  return Digest(s.bitmap());
}

const TCase kCases[] = {
    {"Arial", -13, 400, false, false, false, 0, 0x000000, 4, 4, "Line 42 of the map captions"},
    {"Arial", -8, 400, false, false, false, 0, 0x0000FF, 1, 1, "tiny text, many glyphs: 0123456789"},
    {"Times New Roman", -20, 700, false, false, false, 0, 0xFFFFFF, 10, 30, "Bold serif WAVE"},
    {"Courier New", -15, 400, true, true, false, 0, 0x00FF00, 3, 60, "Italic, underlined_"},
    {"Arial", -18, 400, false, false, true, 0, 0x803020, 20, 10,
     "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!"},  // Cyrillic in Windows-1251
    {"Arial", -14, 400, false, false, false, 450, 0x000080, 20, 90, "Turned forty-five"},
    {"Times New Roman", -16, 700, false, true, false, 900, 0x202020, 230, 94, "Upwards"},
    {"Arial", -12, 400, false, false, false, 1800, 0x00A0A0, 250, 50, "Upside down"},
    {"Arial", -40, 400, false, false, false, 0, 0x101010, -15, -8, "Wide AVA, off the edge"},
    {"Arial", -13, 400, false, false, false, 0, 0x000000, 2, 40,
     "A run much wider than the surface it is drawn on, so that most of its glyphs fall off the right edge"},
};

// Taken from the byte-at-a-time composition; a case that differs prints its own.
uint64_t Expected(size_t i);
}  // namespace

TEST(TextBlend, EveryCaseDrawsThePixelsItDrewBefore) {
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const uint64_t got = Draw(kCases[i]);
    EXPECT_EQ(got, Expected(i)) << "case " << i << " (" << kCases[i].text << "): 0x" << std::hex << got;
  }
}

TEST(TextBlend, ClippingToARectangleKeepsThePixelsInsideIt) {
  const gdi::RECT rect{30, 6, 140, 14};
  const uint64_t clipped = Draw(kCases[0], gdi::ETO_CLIPPED, &rect);
  EXPECT_EQ(clipped, Expected(std::size(kCases))) << std::hex << "0x" << clipped;
}

namespace {
uint64_t Expected(size_t i) {
  static const uint64_t kDigests[] = {
      0xa475f997ecc9cdd3, 0xe64e3e99018a3497, 0x52116d116a80a58f, 0xc963744fbfdba2ce,
      0x5495ed4c05898a8f, 0xf928f7f99a0cc1ca, 0x088f8f90e77b1ca8, 0x4943a1f65762de39,
      0xbb3e3ab06fad53fe, 0x9db0ba01579c9af0, 0x39d2f733217e5f6d,
  };
  return i < std::size(kDigests) ? kDigests[i] : 0;
}
}  // namespace
