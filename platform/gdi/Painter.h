#pragma once
// Writes pixels into one surface through the clip: spans filled with an ink
// (solid, hatched or patterned, under a binary raster operation), single pen
// pixels and blended text coverage. Colours come in as COLORREF and are
// stored in the pixmap's order; raster operations work on stored pixels.
#include <cstdint>
#include <functional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gdi/Pixmap.h"
#include "platform/gdi/Region.h"

namespace gdi {
struct TInk {
  enum class Kind { Solid, Hatch, Pattern };
  Kind kind = Kind::Solid;
  uint32_t color = 0;         // COLORREF, as are all colours here
  uint32_t back = 0xFFFFFF;   // hatch gaps when opaque
  bool opaque = false;
  int hatch = 0;
  const TPixmap* pattern = nullptr;
  int64_t orgX = 0, orgY = 0;  // brush origin
  int rop2 = 13;               // copy
};

// Applies a binary raster operation (1..16) to pen p and destination d.
uint32_t Rop2(int rop2, uint32_t p, uint32_t d);
// Applies a ternary raster operation code (its bits 16..23) to pattern, source and destination.
uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d);
// Whether hatch pattern `hatch` covers pixel (x, y) relative to the brush origin.
bool HatchBit(int hatch, int64_t x, int64_t y);

// Pixels [0, n) of a row set to one stored value: four at a time where the
// compiler would store them one by one.
inline void FillPixels(uint32_t* p, int32_t n, uint32_t value) {
#ifdef __SSE2__
  if (n >= 4) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), v);  // the last four again
    return;
  }
#endif
  for (int32_t i = 0; i < n; ++i) p[i] = value;
}

class TPainter {
 public:
  // limit (device pixels) narrows what may be written beyond the clip.
  TPainter(TPixmap& surface, const TRegion* clip, const TRect32* limit = nullptr);

  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  // Rows and columns that can be touched at all.
  TRect32 Visible() const { return visible_; }
  // Pixels [x0, x1) of row y.
  void Span(int64_t y, int64_t x0, int64_t x1, const TInk& ink);
  // A fill of this many pixels or more into memory another process reads
  // (a window's shared memory) may write its solid spans past the caches.
  static constexpr int64_t kStreamPixels = int64_t{1} << 20;
  // Solid spans written with streaming stores while on: the server reads the
  // lines from another processor, so each store would first have to take the
  // line back from that one's cache (SDL's own fill does the same). Off again,
  // the streamed pixels are out before anything else is written.
  void StreamSolidSpans(bool on);
  bool SharedSurface() const { return surface_.Store() != nullptr; }
  void Plot(int64_t x, int64_t y, uint32_t color, int rop2);
  void Blend(int64_t x, int64_t y, uint32_t color, uint8_t coverage);
  // Blends color into pixels [x0, x0 + count) of row y by their coverage.
  void BlendRow(int64_t y, int64_t x0, const uint8_t* coverage, int64_t count, uint32_t color);
  bool Inside(int64_t x, int64_t y) const;
  // Calls visit(row, x0, x1) for the parts of [x0, x1) on row y that may be written.
  // Whoever writes through it stores colours with StoreColor, or stored
  // pixels it mixed itself with Snap.
  void Visit(int64_t y, int64_t x0, int64_t x1, const std::function<void(uint32_t*, int32_t, int32_t)>& visit);
  // A COLORREF as the pixel this surface stores for it.
  uint32_t StoreColor(uint32_t c) const { return Snap(ToStored(c)); }
  // A stored pixel as this surface keeps it (a monochrome one takes the nearer palette colour).
  uint32_t Snap(uint32_t stored) const {
    stored &= 0x00FFFFFF;
    if (!mono_) return stored;
    return ToStored(static_cast<uint32_t>(surface_.SnapColor(static_cast<int32_t>(FromStored(stored)))));
  }
  // Pixels [x0, x1) of row y in copy mode, the colour as StoreColor gave it:
  // a solid fill's spans, the colour made once a figure.
  void SpanStored(int64_t y, int64_t x0, int64_t x1, uint32_t stored) {
    Clipped(y, x0, x1, [stored](uint32_t* row, int32_t a, int32_t b) { FillPixels(row + a, b - a, stored); });
  }
  // A pixel of Visible() in copy mode, the colour as StoreColor gave it:
  // what a one-pixel solid line writes, without the per-pixel checks of Plot.
  void PutVisible(int64_t x, int64_t y, uint32_t stored) {
    if (clip_ && !clip_->Contains(x, y)) return;
    RowOf(y)[x] = stored;
  }

 private:
  // Calls f(row, a, b) for the writable parts [a, b) of [x0, x1) on row y.
  template <class F>
  void Clipped(int64_t y, int64_t x0, int64_t x1, F&& f) {
    if (y < visible_.top || y >= visible_.bottom) return;
    x0 = x0 > visible_.left ? x0 : visible_.left;
    x1 = x1 < visible_.right ? x1 : visible_.right;
    if (x0 >= x1) return;
    uint32_t* row = RowOf(y);
    if (!clip_) {
      f(row, static_cast<int32_t>(x0), static_cast<int32_t>(x1));
      return;
    }
    const std::vector<TSpan>* spans = clip_->Row(y);
    if (!spans) return;
    for (const TSpan& s : *spans) {
      int64_t a = x0 > s.x0 ? x0 : s.x0, b = x1 < s.x1 ? x1 : s.x1;
      if (a < b) f(row, static_cast<int32_t>(a), static_cast<int32_t>(b));
    }
  }
  uint32_t* RowOf(int64_t y) { return surface_.Scanline(static_cast<int>(y)); }
  void Run(uint32_t* row, int64_t y, int32_t x0, int32_t x1, const TInk& ink);
  // color is stored already.
  void BlendRun(uint32_t* row, int64_t x0, const uint8_t* coverage, int64_t from, int64_t to, uint32_t color) const;

  TPixmap& surface_;
  const TRegion* clip_;
  int64_t width_, height_;
  TRect32 visible_;
  bool mono_;
  bool stream_ = false;
};
}  // namespace gdi
