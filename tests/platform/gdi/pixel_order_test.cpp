// Pixels are stored as an X server's visual holds them (0x00RRGGBB) while
// every colour handed in or read out is a COLORREF (0x00BBGGRR). The colours
// here have different red and blue, so a conversion left out or made twice
// shows as a swapped pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/platform/gdi/RasterFixture.h"

using namespace rastertest;

namespace {
constexpr gdi::COLORREF kOdd = gdi::RGB(0x12, 0x34, 0xF0), kOther = gdi::RGB(0xC0, 0x60, 0x08);

TEST(PixelOrder, StoredWordsAreXrgbWhicheverWayTheColourArrives) {
  struct Case {
    const char* name;
    std::function<void(Surface&)> draw;
  };
  const Case cases[] = {
      {"pixmap", [](Surface& s) { s.bitmap().SetPixel(0, 0, static_cast<vcl::TColor>(kOdd)); }},
      {"context", [](Surface& s) { gdi::SetPixel(s.dc(), 0, 0, kOdd); }},
      {"brush",
       [](Surface& s) {
         Tools t(s.dc(), nullptr, gdi::CreateSolidBrush(kOdd));
         gdi::PatBlt(s.dc(), 0, 0, 2, 1, gdi::PATCOPY);
       }},
      {"pen",
       [](Surface& s) {
         Tools t(s.dc(), gdi::CreatePen(gdi::PS_SOLID, 1, kOdd), nullptr);
         gdi::MoveToEx(s.dc(), 0, 0, nullptr);
         gdi::LineTo(s.dc(), 2, 0);
       }},
  };
  for (const Case& c : cases) {
    Surface s(2, 1);
    c.draw(s);
    const uint32_t word = s.bitmap().Scanline(0)[0];
    EXPECT_EQ(word, 0x001234F0u) << c.name;
    uint8_t bytes[4] = {};
    std::memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 0xF0) << c.name << ": blue comes first in memory";
    EXPECT_EQ(bytes[2], 0x12) << c.name;
    EXPECT_EQ(s.at(0, 0), kOdd) << c.name;
    EXPECT_EQ(gdi::GetPixel(s.dc(), 0, 0), kOdd) << c.name;
  }
  EXPECT_EQ(gdi::ToStored(kOdd), 0x001234F0u);
  EXPECT_EQ(gdi::FromStored(0xFF1234F0u), kOdd);
  EXPECT_EQ(gdi::ToStored(gdi::CLR_INVALID), 0x00FFFFFFu);
}

// Pen, brush and background colours that meet stored pixels inside a raster operation.
TEST(PixelOrder, ColoursMixedWithStoredPixelsAreConvertedFirst) {
  struct Point {
    int x, y;
    gdi::COLORREF colour;
  };
  struct Case {
    const char* name;
    std::function<void(Surface&)> draw;
    std::vector<Point> expected;
  };
  auto hatched = [](Surface& s) {
    gdi::SetBkMode(s.dc(), gdi::OPAQUE);
    gdi::SetBkColor(s.dc(), kOther);
    return gdi::CreateHatchBrush(gdi::HS_HORIZONTAL, kOdd);
  };
  const Case cases[] = {
      {"opaque hatch fill",
       [&](Surface& s) {
         gdi::HBRUSH b = hatched(s);
         gdi::FillRect(s.dc(), {0, 0, 4, 4}, b);
         gdi::DeleteObject(b);
       },
       {{0, 0, kOdd}, {1, 1, kOther}}},
      {"hatched pattern blit",
       [&](Surface& s) {
         Tools t(s.dc(), nullptr, hatched(s));
         gdi::PatBlt(s.dc(), 0, 0, 4, 4, gdi::PATCOPY);
       },
       {{0, 0, kOdd}, {1, 1, kOther}}},
      {"xor pen",
       [](Surface& s) {
         s.Fill(kOther);
         Tools t(s.dc(), gdi::CreatePen(gdi::PS_SOLID, 1, kOdd), nullptr);
         gdi::SetROP2(s.dc(), gdi::R2_XORPEN);
         gdi::MoveToEx(s.dc(), 0, 0, nullptr);
         gdi::LineTo(s.dc(), 4, 0);
       },
       {{0, 0, kOdd ^ kOther}, {0, 1, kOther}}},
      {"xor hatch",
       [&](Surface& s) {
         s.Fill(kOther);
         Tools t(s.dc(), nullptr, hatched(s));
         gdi::SetBkColor(s.dc(), kOdd);
         gdi::PatBlt(s.dc(), 0, 0, 4, 4, gdi::PATINVERT);
       },
       {{0, 0, kOdd ^ kOther}, {1, 1, kOdd ^ kOther}}},
  };
  for (const Case& c : cases) {
    Surface s(4, 4);
    c.draw(s);
    for (const Point& p : c.expected) EXPECT_EQ(s.at(p.x, p.y), p.colour) << c.name << " at " << p.x << "," << p.y;
  }
}

// A two-colour pixmap stores its palette colours: every way a pixel gets
// there reads back as the palette's COLORREF.
TEST(PixelOrder, MonochromePixmapsStoreTheirPaletteColours) {
  gdi::TPixmap mono(2, 1);
  mono.SetMonochrome(true);
  mono.SetPalette(kOdd, kOther);
  EXPECT_EQ(mono.Pixel(0, 0), static_cast<int32_t>(kOdd));
  mono.SetPixel(1, 0, static_cast<int32_t>(gdi::RGB(0xB0, 0x50, 0x10)));  // nearer the second colour
  EXPECT_EQ(mono.Pixel(1, 0), static_cast<int32_t>(kOther));
  mono.SetSize(3, 1);
  EXPECT_EQ(mono.Pixel(2, 0), static_cast<int32_t>(kOdd)) << "grown pixels take colour 0";

  // Colour to monochrome: the source's background colour gives colour 1.
  gdi::TPixmap colour(3, 1);
  colour.SetPixel(0, 0, static_cast<int32_t>(kOdd));
  colour.SetPixel(1, 0, static_cast<int32_t>(gdi::ToStored(kOdd)));  // kOdd with red and blue traded
  gdi::HDC monoDc = gdi::CreateSurfaceDC(&mono), colourDc = gdi::CreateSurfaceDC(&colour);
  gdi::SetBkColor(colourDc, kOdd);
  gdi::BitBlt(monoDc, 0, 0, 3, 1, colourDc, 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(mono.Pixel(0, 0), static_cast<int32_t>(kOther));
  EXPECT_EQ(mono.Pixel(1, 0), static_cast<int32_t>(kOdd));
  // And back: the palette colours arrive as they read.
  gdi::BitBlt(colourDc, 0, 0, 3, 1, monoDc, 0, 0, gdi::SRCCOPY);
  EXPECT_EQ(colour.Pixel(0, 0), static_cast<int32_t>(kOther));
  EXPECT_EQ(colour.Pixel(1, 0), static_cast<int32_t>(kOdd));
  gdi::DeleteDC(monoDc);
  gdi::DeleteDC(colourDc);

  // Turning a colour pixmap monochrome weighs red most, then green, blue least.
  gdi::TPixmap turned(2, 1);
  turned.SetPalette(kOdd, kOther);
  turned.SetPixel(0, 0, static_cast<int32_t>(gdi::RGB(0xFF, 0x60, 0x00)));
  turned.SetPixel(1, 0, static_cast<int32_t>(gdi::RGB(0x00, 0x60, 0xFF)));
  turned.SetPixelFormat(gdi::TPixelFormat::pf1bit);
  EXPECT_EQ(turned.Pixel(0, 0), static_cast<int32_t>(kOther)) << "light";
  EXPECT_EQ(turned.Pixel(1, 0), static_cast<int32_t>(kOdd)) << "dark";
}
}  // namespace
