#pragma once
// Drawing routines shared by pages, objects, marks and lines, the page's
// background image, and the clipping that keeps far map coordinates (beyond
// 32 bits once zoomed in) away from the raster.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"

class TMapMark;
class TMapPage;

// The page's background image: a bitmap placed on the map.
class TBMP {
 public:
  TBMP();
  ~TBMP();
  int32_t X = 0, Y = 0;
  int32_t Scale = 100;  // bitmap pixels per 100 map units
  uint8_t Visible = 1;
  vcl::TBitmap& Bitmap() { return *bitmap_; }
  void SetWidth(int w);
  void SetHeight(int h);
  void LoadFromFile(const AnsiString& fileName);
  gdi::HDC GetCanvasHandle();

 private:
  std::unique_ptr<vcl::TBitmap> bitmap_;
};

// A pixel point that may lie far outside 32 bits.
struct TPixelPoint {
  int64_t X = 0, Y = 0;
};

// Halves away from zero; values beyond 32 bits saturate.
int32_t RoundToInt(double v);
int32_t IntAbs(int32_t v);

// The tallest text the raster draws, in pixels: the font engine would render
// glyphs larger than any view for text nobody can read whole.
constexpr int64_t kMaxTextHeight = 4096;

void DrawCaptionText(gdi::HDC dc, int64_t x, int64_t y, int32_t angle, int32_t textColor, int32_t bkColor,
                     int64_t height, const AnsiString& text);
gdi::SIZE TextExtent(gdi::HDC dc, int64_t height, const AnsiString& text);
// Mode 0: lines (marks drawn with thin lines), 1: polylines of objects
// (thin lines left out), 2: marks at 100% whatever the scale.
void DrawMarkAlongPolyline(gdi::HDC dc, std::span<const TPixelPoint> points, const TMapMark& mark, double scale,
                           int mode);

AnsiString DistanceText(const TMapPage& page, int64_t v);
AnsiString LatitudeText(const TMapPage& page, int32_t y);
AnsiString LongitudeText(const TMapPage& page, int32_t x, int32_t y);

// Primitives in logical coordinates of any size: what lies far outside the
// device surface is cut away before the raster sees it. The cut keeps a margin
// wider than the pen, so outlines along the cut never show.
namespace mapdraw {
struct TGuard {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(double x, double y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
};
// The device surface grown by margin, in the context's logical coordinates.
TGuard GuardOf(gdi::HDC dc, double margin);
// The pen width a scaled width gets: 0..limit (a wider pen covers the view anyway).
int32_t ClampPenWidth(double w, gdi::HDC dc);

void Line(gdi::HDC dc, double x1, double y1, double x2, double y2);
void Polyline(gdi::HDC dc, std::span<const TPixelPoint> points);
void Polygon(gdi::HDC dc, std::span<const TPixelPoint> points);
void Rectangle(gdi::HDC dc, int64_t l, int64_t t, int64_t r, int64_t b);
void Ellipse(gdi::HDC dc, int64_t l, int64_t t, int64_t r, int64_t b);
void Arc(gdi::HDC dc, int64_t l, int64_t t, int64_t r, int64_t b, int64_t x3, int64_t y3, int64_t x4, int64_t y4);
// Selects a new object and deletes it again when the scope ends.
class TSelected {
 public:
  TSelected(gdi::HDC dc, gdi::HGDIOBJ object) : dc_(dc), object_(object), old_(gdi::SelectObject(dc, object)) {}
  ~TSelected() {
    gdi::SelectObject(dc_, old_);
    gdi::DeleteObject(object_);
  }
  TSelected(const TSelected&) = delete;
  TSelected& operator=(const TSelected&) = delete;

 private:
  gdi::HDC dc_;
  gdi::HGDIOBJ object_;
  gdi::HGDIOBJ old_;
};

// A solid pen of the width and colour for the scope. One-pixel pens are the
// context's own DC pen recoloured (drawn the same, and nothing made or freed
// for each figure); others are made for the scope.
class TSolidPen {
 public:
  TSolidPen(gdi::HDC dc, int32_t width, gdi::COLORREF colour);
  ~TSolidPen();
  TSolidPen(const TSolidPen&) = delete;
  TSolidPen& operator=(const TSolidPen&) = delete;

 private:
  gdi::HDC dc_;
  gdi::HGDIOBJ made_ = nullptr;
  gdi::HGDIOBJ old_ = nullptr;
  gdi::COLORREF oldColour_ = 0;
};

// A solid brush of the colour for the scope: the context's DC brush recoloured.
class TSolidBrush {
 public:
  TSolidBrush(gdi::HDC dc, gdi::COLORREF colour);
  ~TSolidBrush();
  TSolidBrush(const TSolidBrush&) = delete;
  TSolidBrush& operator=(const TSolidBrush&) = delete;

 private:
  gdi::HDC dc_;
  gdi::HGDIOBJ old_ = nullptr;
  gdi::COLORREF oldColour_ = 0;
};
}  // namespace mapdraw
