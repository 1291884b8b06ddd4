/*
 * Manages the memory and colour format of a pixmap whose pixels lie either in a heap vector or in
 * a store made by an outside maker. Operations that replace the memory get new pixels from
 * Allocate, fill them while the old ones still exist, and hand them to Adopt, which frees the old
 * memory and repoints data_. Because allocation comes first, a failure there leaves the current
 * pixels in place. Monochrome pixmaps use 32-bit pixels too, holding just the two palette colours,
 * so format and palette changes rewrite pixels in place.
 */
#include "platform/gdi/Pixmap.h"

#include <algorithm>
#include <span>
#include <utility>

#include "platform/text/Exception.h"

namespace gdi {
namespace {
// Squared distance over the three colour bytes, unweighted, so the byte order does not matter as
// long as both arguments share it.
int Distance(int32_t a, int32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int x = ((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}
}  // namespace

// The source's maker is not copied, so the copy never depends on the maker's memory.
TPixmap::TPixmap(const TPixmap& other)
    : width_(other.width_),
      height_(other.height_),
      heap_(other.data_, other.data_ + other.Count()),
      format_(other.format_),
      palette_{other.palette_[0], other.palette_[1]} {
  data_ = heap_.data();
}

TPixmap& TPixmap::operator=(const TPixmap& other) {
  if (this == &other) return *this;
  std::vector<uint32_t> heap;
  std::unique_ptr<TPixelStore> store;
  // Uses this pixmap's own maker, which assignment leaves in place. Nothing has changed yet if
  // this throws.
  Allocate(other.width_, other.height_, 0, heap, store);
  width_ = other.width_;
  height_ = other.height_;
  Adopt(std::move(heap), std::move(store));
  std::copy_n(other.data_, other.Count(), data_);
  format_ = other.format_;
  palette_[0] = other.palette_[0];
  palette_[1] = other.palette_[1];
  return *this;
}

TPixmap::TPixmap(TPixmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      heap_(std::move(other.heap_)),
      store_(std::move(other.store_)),
      format_(other.format_),
      palette_{other.palette_[0], other.palette_[1]} {
  data_ = store_ ? store_->Pixels() : heap_.data();
  // Resets the source's data_ too, which would otherwise still point at the pixels taken from it.
  other.Adopt({}, nullptr);
}

TPixmap& TPixmap::operator=(TPixmap&& other) noexcept {
  if (this == &other) return *this;
  if (maker_) {
    // The pixels stay in the maker's memory; only a failed copy lets go of them.
    try {
      *this = static_cast<const TPixmap&>(other);
    } catch (...) {
      // With the maker gone the second attempt takes the branch that only moves buffers, so the
      // function can keep its noexcept promise.
      maker_ = {};
      return *this = std::move(other);
    }
    other.width_ = other.height_ = 0;
    other.Adopt({}, nullptr);
    return *this;
  }
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  Adopt(std::move(other.heap_), std::move(other.store_));
  other.Adopt({}, nullptr);
  format_ = other.format_;
  palette_[0] = other.palette_[0];
  palette_[1] = other.palette_[1];
  return *this;
}

// The store goes before the maker that made it (it may hold what the maker holds).
TPixmap::~TPixmap() { store_.reset(); }

void TPixmap::Adopt(std::vector<uint32_t> heap, std::unique_ptr<TPixelStore> store) {
  store_ = std::move(store);
  heap_ = std::move(heap);
  // Shrinking may reallocate the vector, so data_ is read only afterwards.
  if (!store_) heap_.shrink_to_fit();
  data_ = store_ ? store_->Pixels() : heap_.data();
}

void TPixmap::Allocate(int width, int height, uint32_t fill, std::vector<uint32_t>& heap,
                       std::unique_ptr<TPixelStore>& store) const {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Fills exactly one of heap and store: a maker that returns null leads to the heap, and an empty
  // size never asks the maker.
  if (maker_ && count > 0) store = maker_(width, height);
  if (store) std::fill_n(store->Pixels(), count, fill);
  else heap.assign(count, fill);
}

void TPixmap::SetStoreMaker(TPixelStoreMaker maker) {
  maker_ = std::move(maker);
  std::vector<uint32_t> heap;
  std::unique_ptr<TPixelStore> store;
  Allocate(width_, height_, 0, heap, store);
  // The old pixels must be copied out before Adopt releases them.
  std::copy_n(data_, Count(), store ? store->Pixels() : heap.data());
  Adopt(std::move(heap), std::move(store));
}

void TPixmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  // The product is formed in 64 bits, since two large ints would overflow. 16384 x 16384 just
  // passes; one more column raises.
  if (static_cast<int64_t>(width) * height > kMaxPixels) throw vcl::Exception("Out of system resources");
  uint32_t fill = Monochrome() ? ToStored(static_cast<uint32_t>(palette_[0])) : 0;
  std::vector<uint32_t> heap;
  std::unique_ptr<TPixelStore> store;
  Allocate(width, height, fill, heap, store);
  uint32_t* fresh = store ? store->Pixels() : heap.data();
  // Scanline still steps by the old width while fresh steps by the new one, so width_ must not
  // change before this loop ends. Widening from 4 to 6 moves row 1 from offset 4 to offset 6.
  for (int y = 0; y < std::min(height, height_); ++y)
    std::copy_n(Scanline(y), std::min(width, width_), fresh + static_cast<size_t>(y) * width);
  width_ = width;
  height_ = height;
  Adopt(std::move(heap), std::move(store));
}

int32_t TPixmap::Pixel(int x, int y) const {
  // -1 cannot be mistaken for a pixel, as stored colours have a clear top byte.
  if (!Contains(x, y)) return -1;
  return static_cast<int32_t>(FromStored(data_[static_cast<size_t>(y) * width_ + x]));
}

void TPixmap::SetPixel(int x, int y, int32_t c) {
  if (Contains(x, y)) data_[static_cast<size_t>(y) * width_ + x] = ToStored(static_cast<uint32_t>(SnapColor(c)));
}

int32_t TPixmap::SnapColor(int32_t c) const {
  c &= 0x00FFFFFF;
  if (!Monochrome()) return c;
  // A tie goes to colour 0. With black and white, 0x808080 is 3 * 127² from white and 3 * 128²
  // from black, so it turns white, while 0x7F7F7F turns black.
  return Distance(c, palette_[1]) < Distance(c, palette_[0]) ? palette_[1] : palette_[0];
}

void TPixmap::SetPixelFormat(TPixelFormat format) {
  bool toMono = format == TPixelFormat::pf1bit && !Monochrome();
  format_ = format;
  // Leaving monochrome needs no rewrite: the pixels are full 32-bit colours already.
  if (!toMono) return;
  // Dark pixels take colour 0, light ones colour 1.
  const uint32_t dark = ToStored(static_cast<uint32_t>(palette_[0]));
  const uint32_t light = ToStored(static_cast<uint32_t>(palette_[1]));
  for (uint32_t& p : std::span<uint32_t>(data_, Count())) {
    int b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    // The weights add up to 100, so 12800 is a brightness of 128. Pure green reaches 15045 and
    // turns light, pure red 7650 and turns dark.
    p = r * 30 + g * 59 + b * 11 >= 12800 ? light : dark;
  }
}

void TPixmap::SetMonochrome(bool mono) {
  // Keeps a format such as pf24bit from being reset to pfDevice when the pixmap is not monochrome
  // anyway.
  if (mono == Monochrome()) return;
  SetPixelFormat(mono ? TPixelFormat::pf1bit : TPixelFormat::pfDevice);
}

void TPixmap::SetPalette(int32_t colour0, int32_t colour1) {
  colour0 &= 0x00FFFFFF;
  colour1 &= 0x00FFFFFF;
  if (Monochrome()) {
    const uint32_t old1 = ToStored(static_cast<uint32_t>(palette_[1]));
    const uint32_t new0 = ToStored(static_cast<uint32_t>(colour0)), new1 = ToStored(static_cast<uint32_t>(colour1));
    // The index is recovered by comparing with the old colour 1, so palette_ is overwritten only
    // after this pass.
    for (uint32_t& p : std::span<uint32_t>(data_, Count())) p = p == old1 ? new1 : new0;
  }
  palette_[0] = colour0;
  palette_[1] = colour1;
}

void TPixmap::TakeDecoded(TPixmap& decoded) {
  // With a maker the pixels have to be copied into its memory; otherwise the decoded picture's
  // buffers are taken over without a copy.
  if (maker_) {
    SetSize(decoded.Width(), decoded.Height());
    std::copy_n(decoded.data_, Count(), data_);
  } else {
    width_ = decoded.width_;
    height_ = decoded.height_;
    Adopt(std::move(decoded.heap_), std::move(decoded.store_));
  }
  decoded.width_ = decoded.height_ = 0;
  decoded.Adopt({}, nullptr);
  format_ = TPixelFormat::pfDevice;
}
}  // namespace gdi
