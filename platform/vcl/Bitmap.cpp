#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <utility>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {
namespace {
int Distance(TColor a, TColor b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int x = ((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}
}  // namespace

TBitmap::TBitmap() : alive_(std::make_shared<TBitmap*>(this)) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::TBitmap(const TBitmap& other) : TBitmap() { CopyPixelsFrom(other); }

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) CopyPixelsFrom(other);
  return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept : TBitmap() { TakePixelsFrom(other); }

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) TakePixelsFrom(other);
  return *this;
}

void TBitmap::TakePixelsFrom(TBitmap& other) {
  CopySettingsFrom(other);
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::move(other.pixels_);
  other.pixels_.clear();
}

TBitmap::~TBitmap() {
  canvas_.reset();
  if (handle_) gdi::DeleteObject(handle_);
}

void TBitmap::CopyPixelsFrom(const TBitmap& other) {
  width_ = other.width_;
  height_ = other.height_;
  pixels_ = other.pixels_;
  CopySettingsFrom(other);
}

void TBitmap::CopySettingsFrom(const TBitmap& other) {
  format_ = other.format_;
  palette_[0] = other.palette_[0];
  palette_[1] = other.palette_[1];
  transparent_ = other.transparent_;
  transparentMode_ = other.transparentMode_;
  transparentColor_ = other.transparentColor_;
}

void TBitmap::Assign(const TBitmap& other) {
  if (this != &other) CopyPixelsFrom(other);
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (static_cast<int64_t>(width) * height > kMaxPixels) throw Exception("Out of system resources");
  uint32_t fill = Monochrome() ? static_cast<uint32_t>(palette_[0]) : 0;
  std::vector<uint32_t> fresh(static_cast<size_t>(width) * height, fill);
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
  if (Contains(x, y)) pixels_[static_cast<size_t>(y) * width_ + x] = static_cast<uint32_t>(SnapColor(c));
}

TColor TBitmap::SnapColor(TColor c) const {
  c &= 0x00FFFFFF;
  if (!Monochrome()) return c;
  return Distance(c, palette_[1]) < Distance(c, palette_[0]) ? palette_[1] : palette_[0];
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  bool toMono = format == TPixelFormat::pf1bit && !Monochrome();
  format_ = format;
  if (!toMono) return;
  // Dark pixels take colour 0, light ones colour 1.
  for (uint32_t& p : pixels_) {
    int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
    p = static_cast<uint32_t>(r * 30 + g * 59 + b * 11 >= 12800 ? palette_[1] : palette_[0]);
  }
}

void TBitmap::SetMonochrome(bool mono) {
  if (mono == Monochrome()) return;
  SetPixelFormat(mono ? TPixelFormat::pf1bit : TPixelFormat::pfDevice);
}

void TBitmap::SetPalette(TColor colour0, TColor colour1) {
  colour0 &= 0x00FFFFFF;
  colour1 &= 0x00FFFFFF;
  if (Monochrome())
    for (uint32_t& p : pixels_) p = static_cast<uint32_t>(static_cast<TColor>(p) == palette_[1] ? colour1 : colour0);
  palette_[0] = colour0;
  palette_[1] = colour1;
}

TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == TTransparentMode::tmFixed) return transparentColor_;
  if (Empty()) return 0;
  return Pixel(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor c) {
  transparentColor_ = c & 0x00FFFFFF;
  transparentMode_ = TTransparentMode::tmFixed;
}

void TBitmap::LoadFromStream(TStream& stream) {
  TBitmap loaded;
  gdi::LoadBmp(stream, loaded);
  SetSize(loaded.Width(), loaded.Height());
  pixels_ = std::move(loaded.pixels_);
  format_ = TPixelFormat::pfDevice;
}

void TBitmap::SaveToStream(TStream& stream) const { gdi::SaveBmp(*this, stream); }

void TBitmap::LoadFromFile(const std::string& ansiPath) {
  TFileStream stream(ansiPath, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream);
}

void TBitmap::SaveToFile(const std::string& ansiPath) const {
  TFileStream stream(ansiPath, fmCreate);
  SaveToStream(stream);
}

gdi::TGdiObject* TBitmap::Handle() {
  if (!handle_ || gdi::BitmapOf(handle_) != this) handle_ = gdi::BitmapHandle(this);
  return handle_;
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(dc, Handle());
    canvas_ = std::make_unique<TCanvas>(dc, true);
  }
  return *canvas_;
}
}  // namespace vcl
