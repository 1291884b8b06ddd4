/*
 * Fits a mark into a grid cell. DrawMarkCell fills the cell, draws the mark into a bitmap of its
 * own and lets FitMarkCell choose where that bitmap goes: copied as it is when the sizes agree,
 * stretched otherwise.
 */
#include "mapui/MarkCell.h"

#include <algorithm>

#include "mapmodel/MapMarks.h"
#include "platform/vcl/Bitmap.h"

namespace {
// A mark this large is drawn smaller first: its picture only ever fills a cell.
constexpr int kMaxPictureSide = 2048;
}  // namespace

vcl::TRect FitMarkCell(const vcl::TRect& cell, int w, int h) {
  const vcl::TRect inner{cell.Left + 4, cell.Top + 4, cell.Right - 4, cell.Bottom - 4};
  const int iw = std::max(0, inner.Width()), ih = std::max(0, inner.Height());
  // Sizes below 1 count as 1, so the divisions further down never divide by zero.
  w = std::max(1, w);
  h = std::max(1, h);
  if (w <= iw && h <= ih) {
    const int left = inner.Left + (iw - w) / 2, top = inner.Top + (ih - h) / 2;
    return {left, top, left + w, top + h};
  }
  int dw = iw, dh = ih;
  // In a 32 x 32 cell the inner area is 24 x 24: a 48 x 24 picture becomes 24 x 12 and starts 10
  // pixels below the cell's top.
  if (w >= h)
    dh = static_cast<int>(int64_t(h) * iw / w);
  else
    dw = static_cast<int>(int64_t(w) * ih / h);
  const int left = inner.Left + (iw - dw) / 2, top = inner.Top + (ih - dh) / 2;
  return {left, top, left + dw, top + dh};
}

void DrawMarkCell(vcl::TCanvas& canvas, const vcl::TRect& cell, const TMapMark* mark, vcl::TColor background) {
  canvas.Brush().SetStyle(vcl::bsSolid);
  canvas.Brush().SetColor(background);
  canvas.FillRect(cell);
  if (!mark) return;
  int32_t ew = 0, eh = 0;
  mark->GetExtent(ew, eh);
  // A mark whose figures lie left of or above its origin has a negative extent.
  int64_t w = std::max<int64_t>(1, ew), h = std::max<int64_t>(1, eh);
  float scale = 100;
  const int64_t side = std::max(w, h);
  if (side > kMaxPictureSide) {
    // A side of 4096 gives a scale of 50 and a picture side of 2048, which bounds the bitmap
    // however large the mark is.
    scale = float(100.0 * kMaxPictureSide / double(side));
    w = std::max<int64_t>(1, w * kMaxPictureSide / side);
    h = std::max<int64_t>(1, h * kMaxPictureSide / side);
  }
  vcl::TBitmap picture(static_cast<int>(w + 2), static_cast<int>(h + 2));
  vcl::TCanvas& pc = picture.Canvas();
  pc.Brush().SetStyle(vcl::bsSolid);
  pc.Brush().SetColor(background);
  pc.FillRect({0, 0, picture.Width(), picture.Height()});
  mark->Draw(pc.Handle(), 0, 0, scale);
  const vcl::TRect dest = FitMarkCell(cell, picture.Width(), picture.Height());
  if (dest.Width() == picture.Width() && dest.Height() == picture.Height())
    canvas.Draw(dest.Left, dest.Top, picture);
  else
    canvas.StretchDraw(dest, picture);
}
