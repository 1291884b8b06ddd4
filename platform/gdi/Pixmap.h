#pragma once
// The pixels every surface of the graphics layer holds: 32 bits a pixel, or
// two colours of a palette. A pixel is kept as 0x00RRGGBB (bytes B, G, R, 0
// in memory), the order of an X server's visual, SDL's XRGB8888, cairo's RGB24
// and a 32-bit DIB, so frames go to a window as they are. Colours outside
// (COLORREF, 0x00BBGGRR) pass through ToStored/FromStored at the boundary.
// The class library's bitmap is one of these with a canvas, a handle and
// picture files on top.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdi {
// A COLORREF (0x00BBGGRR) as a stored pixel (0x00RRGGBB); the flag byte is dropped.
constexpr uint32_t ToStored(uint32_t colour) {
  return (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}
// A stored pixel as a COLORREF; the unused top byte is dropped.
constexpr uint32_t FromStored(uint32_t pixel) { return ToStored(pixel); }

// Every format but pf1bit is kept as 32 bits per pixel.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TPixmap {
 public:
  TPixmap() = default;
  TPixmap(int width, int height) { SetSize(width, height); }
  TPixmap(const TPixmap&) = default;
  TPixmap& operator=(const TPixmap&) = default;
  // A move takes the pixels and leaves the source empty with its settings.
  TPixmap(TPixmap&& other) noexcept;
  TPixmap& operator=(TPixmap&& other) noexcept;
  virtual ~TPixmap() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Pixels a bitmap may hold at most (16384 x 16384).
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;
  // Negative sizes count as 0; the new pixels are black (palette colour 0 when monochrome).
  // A size beyond kMaxPixels raises vcl::Exception and leaves the pixels as they were.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Outside the pixels: reads -1, writes are ignored.
  int32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, int32_t c);
  // Raw rows of stored pixels (0x00RRGGBB); whoever writes them into a
  // monochrome pixmap writes palette colours, stored.
  uint32_t* Scanline(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Scanline(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  bool Monochrome() const { return format_ == TPixelFormat::pf1bit; }
  void SetMonochrome(bool mono);
  // The two colours of a monochrome pixmap (black and white unless set).
  int32_t PaletteColor(int index) const { return palette_[index & 1]; }
  // Pixels keep their palette index.
  void SetPalette(int32_t colour0, int32_t colour1);
  // The colour (COLORREF) a pixel written here ends up with.
  int32_t SnapColor(int32_t c) const;

 protected:
  // The pixels of a decoded picture, taken whole; the format becomes 32-bit.
  void TakeDecoded(TPixmap& decoded);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  int32_t palette_[2] = {0x000000, 0xFFFFFF};
};
}  // namespace gdi
