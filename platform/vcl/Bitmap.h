#pragma once
// The class library's bitmap: 32-bit pixels (0x00BBGGRR) or two colours of a
// palette, with a canvas to draw on and the transparency used for glyphs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gdi {
class TGdiObject;
}

namespace vcl {
using TColor = int32_t;
class TCanvas;
class TStream;

// Every format but pf1bit is kept as 32 bits per pixel.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };
enum class TTransparentMode { tmAuto, tmFixed };

class TBitmap {
 public:
  TBitmap();
  TBitmap(int width, int height);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  // A move takes the pixels; each bitmap keeps its own canvas, handle and link.
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  virtual ~TBitmap();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Pixels a bitmap may hold at most (16384 x 16384).
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;
  // Negative sizes count as 0; the new pixels are black (palette colour 0 when monochrome).
  // A size beyond kMaxPixels raises vcl::Exception and leaves the bitmap as it was.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Outside the bitmap: reads -1, writes are ignored.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor c);
  // Raw rows; whoever writes them into a monochrome bitmap writes palette colours.
  uint32_t* Scanline(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Scanline(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  bool Monochrome() const { return format_ == TPixelFormat::pf1bit; }
  void SetMonochrome(bool mono);
  // The two colours of a monochrome bitmap (black and white unless set).
  TColor PaletteColor(int index) const { return palette_[index & 1]; }
  // Pixels keep their palette index.
  void SetPalette(TColor colour0, TColor colour1);
  // The colour a pixel written in this bitmap ends up with.
  TColor SnapColor(TColor c) const;

  // Transparent drawing leaves out pixels of the transparent colour: the
  // bottom-left pixel in automatic mode, the set colour in fixed mode.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on) { transparent_ = on; }
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
  TColor TransparentColor() const;
  // Setting a colour switches to fixed mode.
  void SetTransparentColor(TColor c);

  void Assign(const TBitmap& other);
  // Windows BMP. A damaged file raises gdi::EInvalidGraphic and a missing one
  // EFOpenError; either way the bitmap keeps what it had.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& ansiPath);
  void SaveToFile(const std::string& ansiPath) const;
  TCanvas& Canvas();
  // The graphics layer's handle of this bitmap (for SelectObject and blits).
  gdi::TGdiObject* Handle();

  // For objects that borrow the bitmap and may outlive it: the link expires
  // when the bitmap is destroyed.
  std::weak_ptr<TBitmap*> Link() const { return alive_; }

 private:
  void CopyPixelsFrom(const TBitmap& other);
  void TakePixelsFrom(TBitmap& other);
  void CopySettingsFrom(const TBitmap& other);

  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  TColor palette_[2] = {0x000000, 0xFFFFFF};
  bool transparent_ = false;
  TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
  TColor transparentColor_ = 0;
  std::unique_ptr<TCanvas> canvas_;
  gdi::TGdiObject* handle_ = nullptr;
  std::shared_ptr<TBitmap*> alive_;
};
}  // namespace vcl
