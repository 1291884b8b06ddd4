#pragma once
// The class library's bitmap: the graphics layer's pixels (32-bit 0x00RRGGBB
// or two colours of a palette) with a canvas to draw on, the transparency
// used for glyphs, and picture files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Pixmap.h"

namespace gdi {
class TGdiObject;
}

namespace vcl {
using TColor = int32_t;
class TCanvas;
class TStream;

using gdi::TPixelFormat;
enum class TTransparentMode { tmAuto, tmFixed };

class TBitmap : public gdi::TPixmap {
 public:
  TBitmap();
  TBitmap(int width, int height);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  // A move takes the pixels; each bitmap keeps its own canvas, handle and link.
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  ~TBitmap() override;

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
  // Windows BMP. A damaged file raises EInvalidGraphic and a missing one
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
  void CopySettingsFrom(const TBitmap& other);

  bool transparent_ = false;
  TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
  TColor transparentColor_ = 0;
  std::unique_ptr<TCanvas> canvas_;
  gdi::TGdiObject* handle_ = nullptr;
  std::shared_ptr<TBitmap*> alive_;
};
}  // namespace vcl
