/*
 * Gives a pixmap value semantics, transparency settings, BMP loading and saving, and a canvas made
 * on demand. Copies and moves transfer pixels and settings only; canvas, handle and link stay with
 * each object, so whoever borrowed the target keeps a valid link. Canvas relies on Handle, and the
 * destructor takes them down in the reverse order.
 */
#include "platform/vcl/Bitmap.h"

#include <algorithm>
#include <utility>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageCodecs.h"
#include "platform/vcl/SysUtils.h"

namespace vcl {
TBitmap::TBitmap() : alive_(std::make_shared<TBitmap*>(this)) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::TBitmap(const TBitmap& other) : gdi::TPixmap(other), alive_(std::make_shared<TBitmap*>(this)) {
  CopySettingsFrom(other);
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  gdi::TPixmap::operator=(other);
  CopySettingsFrom(other);
  return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : gdi::TPixmap(std::move(other)), alive_(std::make_shared<TBitmap*>(this)) {
  // The settings live outside the moved base part, so they are still readable in other.
  CopySettingsFrom(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  gdi::TPixmap::operator=(std::move(other));
  CopySettingsFrom(other);
  return *this;
}

TBitmap::~TBitmap() {
  // The canvas draws through a context that has handle_ selected, so it goes before the handle is
  // deleted.
  canvas_.reset();
  if (handle_) gdi::DeleteObject(handle_);
}

void TBitmap::CopySettingsFrom(const TBitmap& other) {
  transparent_ = other.transparent_;
  transparentMode_ = other.transparentMode_;
  transparentColor_ = other.transparentColor_;
}

void TBitmap::Assign(const TBitmap& other) { *this = other; }

TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == TTransparentMode::tmFixed) return transparentColor_;
  if (Empty()) return 0;
  return Pixel(0, Height() - 1);
}

void TBitmap::SetTransparentColor(TColor c) {
  // The top byte is dropped to match the pixel layout: 0x02FF8000 becomes 0x00FF8000.
  transparentColor_ = c & 0x00FFFFFF;
  transparentMode_ = TTransparentMode::tmFixed;
}

void TBitmap::LoadFromStream(TStream& stream) {
  TBitmap loaded;
  LoadBmp(stream, loaded);
  // A decoding error leaves before this line, so the old picture survives.
  TakeDecoded(loaded);
}

void TBitmap::SaveToStream(TStream& stream) const { vcl::SaveBmp(*this, stream); }

void TBitmap::LoadFromFile(const std::string& ansiPath) {
  TFileStream stream(ansiPath, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream);
}

void TBitmap::SaveToFile(const std::string& ansiPath) const {
  TFileStream stream(ansiPath, fmCreate);
  SaveToStream(stream);
}

gdi::TGdiObject* TBitmap::Handle() {
  // A stored handle is reused only while it still refers to this bitmap.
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
