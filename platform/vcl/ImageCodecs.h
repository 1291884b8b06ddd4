#pragma once
// BMP and PNG files to and from 32-bit bitmaps. Readers bound every size by
// what the stream holds and raise EInvalidGraphic on a damaged or lying file.
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Classes.h"

namespace vcl {
class EInvalidGraphic : public vcl::Exception {
  using vcl::Exception::Exception;
};

// 1/4/8/16/24/32 bpp, BI_RGB, BI_BITFIELDS, RLE4, RLE8, bottom-up and top-down,
// core and info headers v1 to v5. The stream is read from its current position.
void LoadBmp(vcl::TStream& stream, vcl::TBitmap& out);
// Always 24 bits per pixel, bottom-up.
void SaveBmp(const vcl::TBitmap& bitmap, vcl::TStream& stream);

enum class TPngAlpha { CompositeOverWhite, Ignore };
void LoadPng(vcl::TStream& stream, vcl::TBitmap& out, TPngAlpha alpha = TPngAlpha::CompositeOverWhite);
// 8-bit RGB.
void SavePng(const vcl::TBitmap& bitmap, vcl::TStream& stream);
// Convenience for tests and the display: path is Windows-1251.
void SavePngFile(const vcl::TBitmap& bitmap, const AnsiString& path);
// Writes what a device context's surface holds as a PNG file (path in
// Windows-1251); raises as SavePngFile does. False when it has no surface.
bool SaveSurfacePng(gdi::HDC dc, const std::string& ansiPath);
}  // namespace vcl
