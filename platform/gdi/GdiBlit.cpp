// Block transfers between surfaces under ternary raster operations.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Painter.h"

namespace gdi {
namespace {
// Copies, stretches and fills pixel blocks by combining pattern, source and destination bits
// through the truth table held in a raster operation code. The public calls look up their
// contexts, pack the arguments and hand them to Blit, which turns each axis into an ascending
// range and then walks the visible destination rows. Each destination pixel is traced back to a
// source pixel, so stretching, mirroring and clipping share one loop.
unsigned Table3(uint32_t rop) { return (rop >> 16) & 0xFF; }
// Whether the result changes with the source (or the pattern) bit.
bool UsesSource(uint32_t rop) { return ((Table3(rop) >> 2) & 0x33) != (Table3(rop) & 0x33); }
// Entries i and i + 4 of the table differ only in the pattern bit. PATCOPY (0xF0) compares 0x0F
// with 0x00, so the pattern counts; SRCCOPY (0xCC) compares 0x0C with 0x0C, so it doesn't.
bool UsesPattern(uint32_t rop) { return ((Table3(rop) >> 4) & 0x0F) != (Table3(rop) & 0x0F); }

// Remainder in [0, m), so pattern tiles also repeat evenly left of and above the brush origin: -1
// with m = 8 gives 7.
int64_t Mod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

struct TAxis {
  int64_t dest = 0, size = 0;     // destination start and length (> 0)
  int64_t src = 0, srcSize = 0;   // source start and length (> 0)
  bool mirror = false;
  bool Normalize(int64_t d, int64_t n, int64_t s, int64_t sn) {
    if (n == 0 || sn == 0) return false;
    // A negative length covers the pixels before its start: d = 10, n = -4 becomes 6..9. Negative
    // lengths on both sides cancel the mirroring.
    if (n < 0) {
      d += n;
      n = -n;
      mirror = !mirror;
    }
    if (sn < 0) {
      s += sn;
      sn = -sn;
      mirror = !mirror;
    }
    dest = d, size = n, src = s, srcSize = sn;
    return true;
  }
  // Source coordinate that destination coordinate v samples (nearest neighbour).
  int64_t Sample(int64_t v) const {
    // Samples at the pixel's centre: stretching 2 pixels to 4 gives offsets 0, 0, 1, 1, and
    // shrinking 4 to 2 gives 1 and 3. The product is taken in 128 bits so that large extents can't
    // overflow it.
    __int128 i = static_cast<__int128>(v) - dest;
    int64_t off = static_cast<int64_t>((2 * i + 1) * srcSize / (2 * static_cast<__int128>(size)));
    return mirror ? src + srcSize - 1 - off : src + off;
  }
};

struct TBlitArgs {
  int64_t x, y, w, h;
  int64_t xs, ys, ws, hs;
  uint32_t rop;
  std::optional<uint32_t> transparent;
};

int64_t Translation(const TDcState& s, bool y) {
  if (s.GraphicsMode != GM_ADVANCED) return 0;
  return std::lround(y ? s.Xform.eDy : s.Xform.eDx);
}

bool Blit(TDeviceContext& dest, TDeviceContext* src, TBlitArgs a) {
  TPixmap* target = dest.Surface();
  if (!target) return false;
  bool needSource = UsesSource(a.rop) || a.transparent;
  if (!needSource) {
    a.ws = a.w;
    a.hs = a.h;
  }
  TAxis ax, ay;
  int64_t tx = Translation(dest.State, false), ty = Translation(dest.State, true);
  if (!ax.Normalize(a.x + tx, a.w, a.xs, a.ws) || !ay.Normalize(a.y + ty, a.h, a.ys, a.hs)) return true;

  const TPixmap* source = nullptr;
  TPixmap copy;
  uint32_t srcBk = 0;
  if (needSource) {
    if (!src || !src->Surface()) return false;
    source = src->Surface();
    srcBk = ToStored(src->State.BkColor);
    // Overlapping copies within one surface read what was there before.
    if (source == target) {
      copy = *source;
      source = &copy;
    }
  }
  std::optional<TInk> pattern;
  if (UsesPattern(a.rop)) {
    const TBrushObject* b = dest.State.Brush.get();
    if (b && b->Style != BS_NULL) {
      pattern = TInk{};
      pattern->kind = b->Style == BS_HATCHED ? TInk::Kind::Hatch
                      : b->Style == BS_PATTERN ? TInk::Kind::Pattern
                                               : TInk::Kind::Solid;
      // Kept stored: the raster operation meets stored pixels.
      pattern->color = ToStored(dest.State.BrushColor(*b));
      pattern->hatch = b->Hatch;
      pattern->pattern = b->Pattern.get();
      pattern->back = ToStored(dest.State.BkColor);
      pattern->orgX = dest.State.BrushOrg.x;
      pattern->orgY = dest.State.BrushOrg.y;
    }
  }
  auto patternAt = [&](int64_t x, int64_t y) -> uint32_t {
    if (!pattern) return 0;
    const TInk& p = *pattern;
    if (p.kind == TInk::Kind::Hatch) return HatchBit(p.hatch, x - p.orgX, y - p.orgY) ? p.color : p.back;
    if (p.kind == TInk::Kind::Pattern && p.pattern && !p.pattern->Empty())
      return p.pattern->Scanline(static_cast<int>(Mod(y - p.orgY, p.pattern->Height())))[Mod(
          x - p.orgX, p.pattern->Width())];
    return p.color;
  };
  bool toMono = source && target->Monochrome() && !source->Monochrome();
  const uint32_t mono0 = ToStored(static_cast<uint32_t>(target->PaletteColor(0)));
  const uint32_t mono1 = ToStored(static_cast<uint32_t>(target->PaletteColor(1)));
  const std::optional<uint32_t> key =
      a.transparent ? std::optional<uint32_t>(ToStored(*a.transparent)) : std::nullopt;
  TPainter painter(*target, dest.State.Clip ? &*dest.State.Clip : nullptr, dest.Limit());
  TRect32 v = painter.Visible();
  int64_t y0 = std::max<int64_t>(ay.dest, v.top), y1 = std::min<int64_t>(ay.dest + ay.size, v.bottom);
  // A plain copy at the same size (a back buffer to a window, a page's
  // content to its view) moves whole spans.
  const bool plain = source && Table3(a.rop) == 0xCC && !a.transparent && !toMono && !target->Monochrome() &&
                     ax.size == ax.srcSize && ay.size == ay.srcSize && !ax.mirror && !ay.mirror;
  if (plain) {
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t sy = ay.src + (y - ay.dest);
      if (sy < 0 || sy >= source->Height()) continue;
      const uint32_t* srow = source->Scanline(static_cast<int>(sy));
      painter.Visit(y, ax.dest, ax.dest + ax.size, [&](uint32_t* row, int32_t x0, int32_t x1) {
        // Only the columns the source has; the rest stay as they are.
        const int64_t shift = ax.src - ax.dest;
        const int64_t a0 = std::max<int64_t>(x0, -shift), a1 = std::min<int64_t>(x1, source->Width() - shift);
        for (int64_t x = a0; x < a1; ++x) row[x] = srow[x + shift] & 0x00FFFFFF;
      });
    }
    return true;
  }
  for (int64_t y = y0; y < y1; ++y) {
    const uint32_t* srow = nullptr;
    if (source) {
      int64_t sy = ay.Sample(y);
      if (sy < 0 || sy >= source->Height()) continue;
      srow = source->Scanline(static_cast<int>(sy));
    }
    painter.Visit(y, ax.dest, ax.dest + ax.size, [&](uint32_t* row, int32_t x0, int32_t x1) {
      for (int32_t x = x0; x < x1; ++x) {
        uint32_t s = 0;
        if (srow) {
          int64_t sx = ax.Sample(x);
          if (sx < 0 || sx >= source->Width()) continue;
          s = srow[sx] & 0x00FFFFFF;
          if (key && s == *key) continue;
          if (toMono) s = s == srcBk ? mono1 : mono0;
        }
        row[x] = painter.Snap(Rop3(a.rop, patternAt(x, y), s, row[x]));
      }
    });
  }
  return true;
}
}  // namespace

// Source and destination share one extent here, so a negative width or height shifts both ranges
// and doesn't mirror.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, uint32_t rop) {
  TDeviceContext* d = LookupDC(dest);
  if (!d) return false;
  return Blit(*d, LookupDC(src), {x, y, width, height, xSrc, ySrc, width, height, rop, std::nullopt});
}

bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                uint32_t rop) {
  TDeviceContext* d = LookupDC(dest);
  if (!d) return false;
  return Blit(*d, LookupDC(src), {x, y, width, height, xSrc, ySrc, wSrc, hSrc, rop, std::nullopt});
}

bool PatBlt(HDC dc, int x, int y, int width, int height, uint32_t rop) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || UsesSource(rop)) return false;
  return Blit(*d, nullptr, {x, y, width, height, 0, 0, width, height, rop, std::nullopt});
}

bool TransparentBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc,
                    int hSrc, COLORREF transparent) {
  TDeviceContext* d = LookupDC(dest);
  if (!d) return false;
  return Blit(*d, LookupDC(src),
              {x, y, width, height, xSrc, ySrc, wSrc, hSrc, SRCCOPY, transparent & 0x00FFFFFF});
}
}  // namespace gdi
