#include "platform/vcl/Bitmap.h"

#include <algorithm>

namespace vcl {
void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  std::vector<uint32_t> fresh(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < std::min(height, height_); ++y)
    std::copy_n(Scanline(y), std::min(width, width_), fresh.data() + static_cast<size_t>(y) * width);
  pixels_ = std::move(fresh);
  width_ = width;
  height_ = height;
}

TColor TBitmap::Pixel(int x, int y) const {
  if (!Contains(x, y)) return -1;
  return static_cast<TColor>(pixels_[static_cast<size_t>(y) * width_ + x] & 0x00FFFFFF);
}

void TBitmap::SetPixel(int x, int y, TColor c) {
  if (Contains(x, y)) pixels_[static_cast<size_t>(y) * width_ + x] = static_cast<uint32_t>(c) & 0x00FFFFFF;
}
}  // namespace vcl
