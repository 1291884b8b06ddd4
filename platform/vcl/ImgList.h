#pragma once
// Image lists: pictures of one size kept by index, drawn with their
// transparent colour left out.
#include <memory>
#include <vector>

#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"

namespace vcl {
class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner) : TComponent(AOwner) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Changing the size empties the list.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(images_.size()); }
  // A picture wider than the list's width adds one image per width; the last
  // is -1 when nothing was added.
  int Add(const TBitmap& image);
  // As Add, leaving out pixels of that colour when drawn.
  int AddMasked(const TBitmap& image, TColor transparent);
  void Delete(int index);
  void Clear() { images_.clear(); }
  // Nothing for an index outside the list.
  void Draw(TCanvas& canvas, int x, int y, int index);
  // A copy of one image; false outside the list.
  bool GetBitmap(int index, TBitmap& out) const;

 private:
  int width_ = 16;
  int height_ = 16;
  std::vector<std::unique_ptr<TBitmap>> images_;
};
}  // namespace vcl
