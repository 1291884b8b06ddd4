/*
 * Turns spans, single pixels and rows of text coverage into writes on a pixmap's stored pixels.
 * The constructor reduces surface, clip bounds and limit to one visible box; spans and coverage
 * rows are then cut by Clipped, single pixels tested by Inside. Plain solid copies take a short
 * way through a fill, while hatches, patterns and other raster operations go pixel by pixel
 * through Run. Colours are converted to stored order before they are mixed, and results pass
 * through Snap wherever a monochrome surface could otherwise receive a colour outside its palette.
 */
#include "platform/gdi/Painter.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/gdi/Pixmap.h"

namespace gdi {
namespace {
constexpr uint32_t kRgb = 0x00FFFFFF;

// A solid run written with streaming stores where the vector unit has them.
void StreamFill(uint32_t* p, int32_t n, uint32_t c) {
  int32_t i = 0;
#ifdef __SSE2__
  // Streaming stores fault on addresses that are not 16-byte aligned, so single pixels lead up to
  // the boundary. With p 8 bytes past one and n = 11, two pixels go singly, eight are streamed and
  // the last loop writes one.
  for (; i < n && (reinterpret_cast<uintptr_t>(p + i) & 15) != 0; ++i) p[i] = c;
  const __m128i v = _mm_set1_epi32(static_cast<int>(c));
  for (; i + 4 <= n; i += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
#endif
  for (; i < n; ++i) p[i] = c;
}

// Remainder in 0..m-1 for negative a too, so patterns repeat evenly left of and above the origin:
// Mod(-3, 8) is 5. m must be positive.
int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}
}  // namespace

uint32_t Rop2(int rop2, uint32_t p, uint32_t d) {
  if (rop2 == 13) return p & kRgb;
  // The code less one is a truth table with one bit for each combination of pen and destination
  // bits. Code 7 gives 6, bits 1 and 2, which is p XOR d. The mask folds codes outside 1..16 back
  // into the table.
  unsigned t = static_cast<unsigned>(rop2 - 1) & 15;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r & kRgb;
}

uint32_t Rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  unsigned t = (rop >> 16) & 0xFF;
  if (t == 0xCC) return s & kRgb;
  uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(t & (1u << i))) continue;
    // Bit i of the code says whether the result is set where pattern, source and destination bits
    // spell i as p*4 + s*2 + d. 0x5A has bits 1, 3, 4 and 6, where p and d differ whatever s is,
    // so it is p XOR d.
    uint32_t m = (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
    r |= m;
  }
  return r & kRgb;
}

bool HatchBit(int hatch, int64_t x, int64_t y) {
  int64_t mx = Mod(x, 8), my = Mod(y, 8);
  // Lines repeat every 8 pixels: f follows x - y and falls to the right on screen, b follows x + y
  // and rises.
  bool h = my == 0, v = mx == 0, f = Mod(x - y, 8) == 0, b = Mod(x + y, 8) == 0;
  switch (hatch) {
    case 0: return h;
    case 1: return v;
    case 2: return f;
    case 3: return b;
    case 4: return h || v;
    case 5: return f || b;
  }
  return false;
}

// The surface and the clip are borrowed, so both must outlive the painter.
TPainter::TPainter(TPixmap& surface, const TRegion* clip, const TRect32* limit)
    : surface_(surface),
      clip_(clip),
      width_(surface.Width()),
      height_(surface.Height()),
      mono_(surface.Monochrome()) {
  visible_ = {0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
  auto narrow = [this](const TRect32& b) {
    visible_ = {std::max(visible_.left, b.left), std::max(visible_.top, b.top), std::min(visible_.right, b.right),
                std::min(visible_.bottom, b.bottom)};
  };
  if (clip_) narrow(clip_->Bounds());
  if (limit) narrow(*limit);
  // Areas that do not meet leave the box inverted, say left 50 and right 30. It is collapsed to
  // zero width so that callers looping over Visible() find nothing.
  if (visible_.left > visible_.right) visible_.right = visible_.left;
  if (visible_.top > visible_.bottom) visible_.bottom = visible_.top;
}

bool TPainter::Inside(int64_t x, int64_t y) const {
  if (x < visible_.left || y < visible_.top || x >= visible_.right || y >= visible_.bottom) return false;
  return !clip_ || clip_->Contains(x, y);
}


void TPainter::Visit(int64_t y, int64_t x0, int64_t x1,
                     const std::function<void(uint32_t*, int32_t, int32_t)>& visit) {
  Clipped(y, x0, x1, visit);
}

void TPainter::Span(int64_t y, int64_t x0, int64_t x1, const TInk& ink) {
  // The colour is converted and snapped once a span here, since a copy does not depend on the
  // pixels underneath. Only this path obeys the streaming switch.
  if (ink.kind == TInk::Kind::Solid && ink.rop2 == 13) {
    const uint32_t c = StoreColor(ink.color);
    if (stream_) Clipped(y, x0, x1, [c](uint32_t* row, int32_t a, int32_t b) { StreamFill(row + a, b - a, c); });
    else Clipped(y, x0, x1, [c](uint32_t* row, int32_t a, int32_t b) { FillPixels(row + a, b - a, c); });
    return;
  }
  Clipped(y, x0, x1, [&](uint32_t* row, int32_t a, int32_t b) { Run(row, y, a, b, ink); });
}

void TPainter::StreamSolidSpans(bool on) {
#ifdef __SSE2__
  // Streaming stores are weakly ordered; the fence makes them visible before any later store. A
  // caller that turned streaming on must therefore turn it off before handing the pixels on.
  if (stream_ && !on) _mm_sfence();
#endif
  stream_ = on;
}

void TPainter::Run(uint32_t* row, int64_t y, int32_t x0, int32_t x1, const TInk& ink) {
  if (ink.kind == TInk::Kind::Solid && ink.rop2 == 13) {
    std::fill(row + x0, row + x1, StoreColor(ink.color));
    return;
  }
  // The pen goes into the raster operation stored, as the pixels it meets are.
  const uint32_t color = ToStored(ink.color), back = ToStored(ink.back);
  const TPixmap* pat = ink.pattern;
  // A missing or empty pattern falls back to the ink's plain colour, which also keeps Mod from
  // dividing by zero.
  bool usePattern = ink.kind == TInk::Kind::Pattern && pat && pat->Width() > 0 && pat->Height() > 0;
  const uint32_t* patRow = usePattern ? pat->Scanline(static_cast<int>(Mod(y - ink.orgY, pat->Height()))) : nullptr;
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t c = color;
    if (ink.kind == TInk::Kind::Hatch) {
      if (!HatchBit(ink.hatch, x - ink.orgX, y - ink.orgY)) {
        // Gaps of a transparent hatch leave the destination alone, without even applying the
        // raster operation.
        if (!ink.opaque) continue;
        c = back;
      }
    } else if (usePattern) {
      // Pattern pixels are in stored order already and need no conversion.
      c = patRow[Mod(x - ink.orgX, pat->Width())];
    }
    row[x] = Snap(Rop2(ink.rop2, c, row[x]));
  }
}

void TPainter::Plot(int64_t x, int64_t y, uint32_t color, int rop2) {
  if (!Inside(x, y)) return;
  uint32_t& px = surface_.Scanline(static_cast<int>(y))[x];
  px = Snap(Rop2(rop2, ToStored(color), px));
}

namespace {
// Red and blue share one multiply in separate 16-bit lanes; /255 is rounded exactly.
inline uint32_t Mix(uint32_t color, uint32_t px, uint32_t a) {
  uint32_t ia = 255u - a;
  // Each lane peaks at 255 * 255 + 128 = 65153, so nothing carries into its neighbour. Colour 255
  // over 0 at a = 128 gives 32768; adding its own high byte, 128, and shifting by 8 yields 128.
  uint32_t rb = (color & 0xFF00FFu) * a + (px & 0xFF00FFu) * ia + 0x00800080u;
  uint32_t g = (color & 0x00FF00u) * a + (px & 0x00FF00u) * ia + 0x00008000u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  g = ((g + ((g >> 8) & 0x0000FF00u)) >> 8) & 0x0000FF00u;
  return rb | g;
}
}  // namespace

void TPainter::Blend(int64_t x, int64_t y, uint32_t color, uint8_t coverage) {
  if (coverage == 0 || !Inside(x, y)) return;
  uint32_t& px = surface_.Scanline(static_cast<int>(y))[x];
  const uint32_t stored = ToStored(color);
  px = Snap(coverage == 255 ? stored : Mix(stored, px, coverage));
}

namespace {
// The exact per-channel blend: (c * a + d * (255 - a) + 128) / 255, rounded.
inline uint32_t Channel(uint32_t c, uint32_t d, uint32_t a) {
  uint32_t t = c * a + d * (255 - a) + 128;
  return (t + (t >> 8)) >> 8;
}

inline uint32_t BlendPixel(uint32_t color, uint32_t p, uint32_t a) {
  return Channel(color & 0xFF, p & 0xFF, a) | Channel((color >> 8) & 0xFF, (p >> 8) & 0xFF, a) << 8 |
         Channel((color >> 16) & 0xFF, (p >> 16) & 0xFF, a) << 16;
}

#ifdef __SSE2__
// Four pixels at once, the same arithmetic in 16-bit lanes.
inline __m128i Blend4(__m128i px, uint32_t cov4, __m128i colour16) {
  const __m128i zero = _mm_setzero_si128();
  // Widens the four coverage bytes to 16 bits and repeats each over the four channels of its
  // pixel: a01 holds the first two pixels, a23 the others.
  const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(cov4)), zero);
  const __m128i pairs = _mm_unpacklo_epi16(a, a);
  const __m128i a01 = _mm_unpacklo_epi32(pairs, pairs), a23 = _mm_unpackhi_epi32(pairs, pairs);
  const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
  auto mix = [&](__m128i d, __m128i alpha) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(colour16, alpha), _mm_mullo_epi16(d, _mm_sub_epi16(full, alpha)));
    t = _mm_add_epi16(t, half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  const __m128i lo = mix(_mm_unpacklo_epi8(px, zero), a01), hi = mix(_mm_unpackhi_epi8(px, zero), a23);
  // The unused top byte went through the blend as well, so it is cleared to keep pixels as
  // 0x00RRGGBB.
  return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}
#endif
}  // namespace

void TPainter::BlendRun(uint32_t* row, int64_t x0, const uint8_t* coverage, int64_t from, int64_t to,
                        uint32_t color) const {
  color &= kRgb;
  // Shifted so that coverage is indexed by surface column, just as row is.
  const uint8_t* cov = coverage - x0;
  if (mono_) {
    // Each mixed pixel must be snapped to a palette colour, so monochrome surfaces skip the block
    // paths below.
    for (int64_t x = from; x < to; ++x)
      if (cov[x] != 0) row[x] = Snap(Mix(color, row[x], cov[x]));
    return;
  }
  // Most of a text run's box is blank and much of a glyph solid: eight pixels
  // of no coverage are left alone, eight of full coverage take the colour.
  int64_t x = from;
#ifdef __SSE2__
  const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color)), _mm_setzero_si128());
#endif
  for (; x + 8 <= to; x += 8) {
    uint64_t c8 = 0;
    // memcpy reads the eight bytes at any alignment; coverage rows can start anywhere.
    std::memcpy(&c8, cov + x, 8);
    if (c8 == 0) continue;
    if (c8 == ~uint64_t{0}) {
      std::fill(row + x, row + x + 8, color);
      continue;
    }
#ifdef __SSE2__
    for (int k = 0; k < 8; k += 4) {
      uint32_t c4 = 0;
      std::memcpy(&c4, cov + x + k, 4);
      if (c4 == 0) continue;
      __m128i* p = reinterpret_cast<__m128i*>(row + x + k);
      _mm_storeu_si128(p, Blend4(_mm_loadu_si128(p), c4, colour16));
    }
#else
    for (int64_t k = x; k < x + 8; ++k)
      if (cov[k] != 0) row[k] = BlendPixel(color, row[k], cov[k]);
#endif
  }
  for (; x < to; ++x)
    if (cov[x] != 0) row[x] = BlendPixel(color, row[x], cov[x]);
}

void TPainter::BlendRow(int64_t y, int64_t x0, const uint8_t* coverage, int64_t count, uint32_t color) {
  if (count <= 0) return;
  const uint32_t stored = ToStored(color);
  // The lambda keeps the unclipped x0, because coverage[0] belongs to that column even when
  // clipping starts the run further right.
  Clipped(y, x0, x0 + count,
          [&](uint32_t* row, int32_t a, int32_t b) { BlendRun(row, x0, coverage, a, b, stored); });
}
}  // namespace gdi
