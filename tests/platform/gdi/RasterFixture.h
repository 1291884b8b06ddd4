#pragma once
// A small white surface with a memory context, and pictures of it as text
// rows so that edge rules read as drawings.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"

namespace rastertest {
// Every pixel of a bitmap, row after row.
inline std::vector<uint32_t> Pixels(const vcl::TBitmap& b) {
  std::vector<uint32_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Scanline(y), b.Scanline(y) + b.Width());
  return out;
}

// The first pixel that differs between two pictures of the given width, as
// "x,y: a b", or "" when none does.
inline std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i])
      return std::to_string(i % size_t(width)) + "," + std::to_string(i / size_t(width)) + ": " +
             std::to_string(a[i]) + " " + std::to_string(b[i]);
  return a.size() == b.size() ? "" : "sizes differ";
}

constexpr gdi::COLORREF kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

class Surface {
 public:
  Surface(int w, int h) : bitmap_(w, h) {
    Fill(kWhite);
    dc_ = gdi::CreateCompatibleDC(nullptr);
    handle_ = gdi::BitmapHandle(&bitmap_);
    gdi::SelectObject(dc_, handle_);
  }
  ~Surface() {
    gdi::DeleteDC(dc_);
    gdi::DeleteObject(handle_);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  gdi::HDC dc() const { return dc_; }
  vcl::TBitmap& bitmap() { return bitmap_; }
  gdi::COLORREF at(int x, int y) const { return static_cast<gdi::COLORREF>(bitmap_.Pixel(x, y)); }
  void Fill(gdi::COLORREF c) {
    for (int y = 0; y < bitmap_.Height(); ++y)
      for (int x = 0; x < bitmap_.Width(); ++x) bitmap_.SetPixel(x, y, static_cast<vcl::TColor>(c));
  }
  // One character per pixel: '.' white, '#' black, 'r' red, 'b' blue, 'g' green, '?' other.
  std::vector<std::string> Picture() const {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap_.Height(); ++y) {
      std::string row;
      for (int x = 0; x < bitmap_.Width(); ++x) row += Letter(at(x, y));
      rows.push_back(row);
    }
    return rows;
  }
  int Count(gdi::COLORREF c) const {
    int n = 0;
    for (int y = 0; y < bitmap_.Height(); ++y)
      for (int x = 0; x < bitmap_.Width(); ++x) n += at(x, y) == c;
    return n;
  }
  static char Letter(gdi::COLORREF c) {
    switch (c) {
      case kWhite: return '.';
      case kBlack: return '#';
      case kRed: return 'r';
      case kBlue: return 'b';
      case kGreen: return 'g';
    }
    return '?';
  }

 private:
  vcl::TBitmap bitmap_;
  gdi::HDC dc_ = nullptr;
  gdi::HBITMAP handle_ = nullptr;
};

// Selects a pen and a brush for the life of the scope and deletes them after.
class Tools {
 public:
  Tools(gdi::HDC dc, gdi::HPEN pen, gdi::HBRUSH brush) : dc_(dc), pen_(pen), brush_(brush) {
    oldPen_ = pen_ ? gdi::SelectObject(dc_, pen_) : nullptr;
    oldBrush_ = brush_ ? gdi::SelectObject(dc_, brush_) : nullptr;
  }
  ~Tools() {
    if (oldPen_) gdi::SelectObject(dc_, oldPen_);
    if (oldBrush_) gdi::SelectObject(dc_, oldBrush_);
    if (pen_) gdi::DeleteObject(pen_);
    if (brush_) gdi::DeleteObject(brush_);
  }
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;

 private:
  gdi::HDC dc_;
  gdi::HPEN pen_;
  gdi::HBRUSH brush_;
  gdi::HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr;
};
}  // namespace rastertest
