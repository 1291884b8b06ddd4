/*
 * Keeps equal-sized bitmaps in a vector and hands them out by index. Add cuts a wide picture into
 * pieces from left to right, and AddMasked then marks those pieces with a transparent colour that
 * is applied when they are drawn. Deleting an image moves the later ones down by one index.
 */
#include "platform/vcl/ImgList.h"

#include <algorithm>

namespace vcl {
void TImageList::SetSize(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  images_.clear();
}

int TImageList::Add(const TBitmap& image) {
  int last = -1;
  // Whole widths only: a 40-pixel picture in a 16-wide list gives 2 images and its last 8 columns
  // are dropped.
  int pieces = std::max(1, image.Width() / width_);
  for (int p = 0; p < pieces; ++p) {
    auto piece = std::make_unique<TBitmap>(width_, height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        TColor c = image.Pixel(p * width_ + x, y);
        // A negative colour from Pixel is stored as black.
        piece->SetPixel(x, y, c < 0 ? clBlack : c);
      }
    images_.push_back(std::move(piece));
    last = Count() - 1;
  }
  return last;
}

int TImageList::AddMasked(const TBitmap& image, TColor transparent) {
  int first = Count();
  int last = Add(image);
  for (int i = first; i <= last; ++i) {
    images_[static_cast<size_t>(i)]->SetTransparentColor(ColorToRGB(transparent));
    images_[static_cast<size_t>(i)]->SetTransparent(true);
  }
  return last;
}

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  images_.erase(images_.begin() + index);
}

void TImageList::Draw(TCanvas& canvas, int x, int y, int index) {
  if (index < 0 || index >= Count()) return;
  canvas.Draw(x, y, *images_[static_cast<size_t>(index)]);
}

bool TImageList::GetBitmap(int index, TBitmap& out) const {
  if (index < 0 || index >= Count()) return false;
  out.Assign(*images_[static_cast<size_t>(index)]);
  return true;
}
}  // namespace vcl
