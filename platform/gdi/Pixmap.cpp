#include "platform/gdi/Pixmap.h"

#include <algorithm>
#include <utility>

#include "platform/text/Exception.h"

namespace gdi {
namespace {
int Distance(int32_t a, int32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int x = ((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}
}  // namespace

TPixmap::TPixmap(TPixmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)),
      format_(other.format_),
      palette_{other.palette_[0], other.palette_[1]} {
  other.pixels_.clear();
}

TPixmap& TPixmap::operator=(TPixmap&& other) noexcept {
  if (this == &other) return *this;
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::move(other.pixels_);
  other.pixels_.clear();
  format_ = other.format_;
  palette_[0] = other.palette_[0];
  palette_[1] = other.palette_[1];
  return *this;
}

void TPixmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (static_cast<int64_t>(width) * height > kMaxPixels) throw vcl::Exception("Out of system resources");
  uint32_t fill = Monochrome() ? ToStored(static_cast<uint32_t>(palette_[0])) : 0;
  std::vector<uint32_t> fresh(static_cast<size_t>(width) * height, fill);
  for (int y = 0; y < std::min(height, height_); ++y)
    std::copy_n(Scanline(y), std::min(width, width_), fresh.data() + static_cast<size_t>(y) * width);
  pixels_ = std::move(fresh);
  width_ = width;
  height_ = height;
}

int32_t TPixmap::Pixel(int x, int y) const {
  if (!Contains(x, y)) return -1;
  return static_cast<int32_t>(FromStored(pixels_[static_cast<size_t>(y) * width_ + x]));
}

void TPixmap::SetPixel(int x, int y, int32_t c) {
  if (Contains(x, y)) pixels_[static_cast<size_t>(y) * width_ + x] = ToStored(static_cast<uint32_t>(SnapColor(c)));
}

int32_t TPixmap::SnapColor(int32_t c) const {
  c &= 0x00FFFFFF;
  if (!Monochrome()) return c;
  return Distance(c, palette_[1]) < Distance(c, palette_[0]) ? palette_[1] : palette_[0];
}

void TPixmap::SetPixelFormat(TPixelFormat format) {
  bool toMono = format == TPixelFormat::pf1bit && !Monochrome();
  format_ = format;
  if (!toMono) return;
  // Dark pixels take colour 0, light ones colour 1.
  const uint32_t dark = ToStored(static_cast<uint32_t>(palette_[0]));
  const uint32_t light = ToStored(static_cast<uint32_t>(palette_[1]));
  for (uint32_t& p : pixels_) {
    int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    p = r * 30 + g * 59 + b * 11 >= 12800 ? light : dark;
  }
}

void TPixmap::SetMonochrome(bool mono) {
  if (mono == Monochrome()) return;
  SetPixelFormat(mono ? TPixelFormat::pf1bit : TPixelFormat::pfDevice);
}

void TPixmap::SetPalette(int32_t colour0, int32_t colour1) {
  colour0 &= 0x00FFFFFF;
  colour1 &= 0x00FFFFFF;
  if (Monochrome()) {
    const uint32_t old1 = ToStored(static_cast<uint32_t>(palette_[1]));
    const uint32_t new0 = ToStored(static_cast<uint32_t>(colour0)), new1 = ToStored(static_cast<uint32_t>(colour1));
    for (uint32_t& p : pixels_) p = p == old1 ? new1 : new0;
  }
  palette_[0] = colour0;
  palette_[1] = colour1;
}

void TPixmap::TakeDecoded(TPixmap& decoded) {
  SetSize(decoded.Width(), decoded.Height());
  pixels_ = std::move(decoded.pixels_);
  decoded.pixels_.clear();
  decoded.width_ = decoded.height_ = 0;
  format_ = TPixelFormat::pfDevice;
}
}  // namespace gdi
