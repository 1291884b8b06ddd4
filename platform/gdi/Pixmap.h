#pragma once
// The pixels every surface of the graphics layer holds: 32 bits a pixel, or
// two colours of a palette. A pixel is kept as 0x00RRGGBB (bytes B, G, R, 0
// in memory), the order of an X server's visual, SDL's XRGB8888, cairo's RGB24
// and a 32-bit DIB, so frames go to a window as they are. Colours outside
// (COLORREF, 0x00BBGGRR) pass through ToStored/FromStored at the boundary.
// The class library's bitmap is one of these with a canvas, a handle and
// picture files on top.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gdi {
// Memory for a pixmap's pixels that someone else provides, such as a window
// system's shared memory, so that what is painted there needs no copy on its
// way to the screen.
class TPixelStore {
 public:
  virtual ~TPixelStore() = default;
  // width * height pixels, the rows one after another.
  virtual uint32_t* Pixels() = 0;
};
// Makes a store for a size (both at least 1); null when it cannot, and the
// pixels then stay on the heap.
using TPixelStoreMaker = std::function<std::unique_ptr<TPixelStore>(int width, int height)>;

// A COLORREF (0x00BBGGRR) as a stored pixel (0x00RRGGBB); the flag byte is dropped.
constexpr uint32_t ToStored(uint32_t colour) {
  return (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}
// A stored pixel as a COLORREF; the unused top byte is dropped.
constexpr uint32_t FromStored(uint32_t pixel) { return ToStored(pixel); }

// Every format but pf1bit is kept as 32 bits per pixel.
enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class TPixmap {
 public:
  TPixmap() = default;
  TPixmap(int width, int height) { SetSize(width, height); }
  // A copy's pixels are on the heap; assigning to a pixmap with a store maker
  // copies the pixels into memory of the maker's.
  TPixmap(const TPixmap& other);
  TPixmap& operator=(const TPixmap& other);
  // A move takes the pixels and leaves the source empty with its settings;
  // into a pixmap with a store maker the pixels are copied.
  TPixmap(TPixmap&& other) noexcept;
  TPixmap& operator=(TPixmap&& other) noexcept;
  virtual ~TPixmap();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Pixels a bitmap may hold at most (16384 x 16384).
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;
  // Negative sizes count as 0; the new pixels are black (palette colour 0 when monochrome).
  // A size beyond kMaxPixels raises vcl::Exception and leaves the pixels as they were.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Outside the pixels: reads -1, writes are ignored.
  int32_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, int32_t c);
  // Raw rows of stored pixels (0x00RRGGBB); whoever writes them into a
  // monochrome pixmap writes palette colours, stored.
  uint32_t* Scanline(int y) { return data_ + static_cast<size_t>(y) * width_; }
  const uint32_t* Scanline(int y) const { return data_ + static_cast<size_t>(y) * width_; }

  // From now on the pixels live in stores the maker makes (made anew at
  // every size change); an empty maker brings them back to the heap. The
  // pixels are kept across the move.
  void SetStoreMaker(TPixelStoreMaker maker);
  bool HasStoreMaker() const { return static_cast<bool>(maker_); }
  // The store the pixels are in now; null on the heap.
  TPixelStore* Store() const { return store_.get(); }

  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  bool Monochrome() const { return format_ == TPixelFormat::pf1bit; }
  void SetMonochrome(bool mono);
  // The two colours of a monochrome pixmap (black and white unless set).
  int32_t PaletteColor(int index) const { return palette_[index & 1]; }
  // Pixels keep their palette index.
  void SetPalette(int32_t colour0, int32_t colour1);
  // The colour (COLORREF) a pixel written here ends up with.
  int32_t SnapColor(int32_t c) const;

 protected:
  // The pixels of a decoded picture, taken whole; the format becomes 32-bit.
  void TakeDecoded(TPixmap& decoded);

 private:
  // Points at heap_'s pixels or at store_'s.
  void Adopt(std::vector<uint32_t> heap, std::unique_ptr<TPixelStore> store);
  // Fresh memory for a size from the maker, else from the heap, filled with fill.
  void Allocate(int width, int height, uint32_t fill, std::vector<uint32_t>& heap,
                std::unique_ptr<TPixelStore>& store) const;
  size_t Count() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

  int width_ = 0;
  int height_ = 0;
  uint32_t* data_ = nullptr;
  std::vector<uint32_t> heap_;
  std::unique_ptr<TPixelStore> store_;
  TPixelStoreMaker maker_;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  int32_t palette_[2] = {0x000000, 0xFFFFFF};
};
}  // namespace gdi
