#pragma once
// A 32-bit pixel bitmap; colours are 0x00BBGGRR.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcl {
using TColor = int32_t;

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }
  virtual ~TBitmap() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Negative sizes count as 0; the new pixels are black.
  void SetSize(int width, int height);
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Outside the bitmap: reads -1, writes are ignored.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);
  uint32_t* Scanline(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Scanline(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};
}  // namespace vcl
