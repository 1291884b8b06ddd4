// Text of the device context through the font engine.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Painter.h"
#include "platform/gdi/Scan.h"

namespace gdi {
namespace {
// With no font selected the text still draws, using a default-constructed spec.
TFontSpec SpecOf(const TDcState& s) { return s.Font ? s.Font->Spec : TFontSpec{}; }

// Where the text lands in device pixels and at which angle.
struct TPlacement {
  int64_t x = 0, y = 0;
  // Tenths of a degree, counterclockwise on the screen.
  int escapement = 0;
};

// Outside GM_ADVANCED the point and angle pass through untouched, whatever State.Xform holds. In
// that mode the point goes through the whole matrix, and the direction of the transformed x axis
// is added to the font's own angle.
TPlacement Place(const TDcState& s, int x, int y, int escapement) {
  TPlacement p{x, y, escapement};
  if (s.GraphicsMode != GM_ADVANCED) return p;
  const XFORM& m = s.Xform;
  // Kept well inside int so the engine's own pixel arithmetic cannot overflow.
  auto clamp = [](double v) { return std::isfinite(v) ? std::llround(std::clamp(v, -1e9, 1e9)) : 0LL; };
  p.x = clamp(x * static_cast<double>(m.eM11) + y * static_cast<double>(m.eM21) + m.eDx);
  p.y = clamp(x * static_cast<double>(m.eM12) + y * static_cast<double>(m.eM22) + m.eDy);
  // The transform's turn adds to the font's (screen y points down).
  double turn = std::atan2(-static_cast<double>(m.eM12), static_cast<double>(m.eM11)) * 1800 / std::numbers::pi;
  // Wraps the sum into 0..3599. The remainder of a negative number is negative, hence the second
  // round: eM11 = 0 with eM12 = 1 gives a turn of -900, which becomes 2700 for an unturned font.
  p.escapement = static_cast<int>(((escapement + std::lround(turn)) % 3600 + 3600) % 3600);
  return p;
}

TInk Solid(uint32_t colour) {
  TInk ink;
  ink.color = colour;
  return ink;
}

// The text cell turned by the escapement about its top-left corner.
TPolygonF Cell(const TPlacement& p, double width, double height) {
  // At 900 the text runs up the screen: a 100 by 20 cell at (50, 200) has its corners at (50,
  // 200), (50, 100), (70, 100) and (70, 200).
  double a = p.escapement * std::numbers::pi / 1800;
  double ux = std::cos(a), uy = -std::sin(a);  // along the text
  double vx = std::sin(a), vy = std::cos(a);   // down the cell
  double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
  return {{x, y}, {x + ux * width, y + uy * width}, {x + ux * width + vx * height, y + uy * width + vy * height},
          {x + vx * height, y + vy * height}};
}

void Record(TDeviceContext& d, const TFontSpec& spec, const TPlacement& p, const std::string& text) {
  TTextRecord r;
  r.Text = text;
  r.X = static_cast<int>(p.x);
  r.Y = static_cast<int>(p.y);
  r.Angle = p.escapement;
  r.Height = spec.Height;
  r.Color = d.State.TextColor;
  r.Face = spec.Face;
  if (d.Log) d.Log->push_back(r);
  if (TTextLog* global = GlobalTextLog()) global->push_back(r);
}
}  // namespace

// Paints back to front: the opaque rectangle, the background cell, then the glyphs, so each step
// covers the one before. The text is logged last, once it has been rendered.
bool ExtTextOut(HDC dc, int x, int y, unsigned options, const RECT* rect, const std::string& ansiText) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || !d->Surface()) return false;
  const TDcState& s = d->State;
  TFontSpec spec = SpecOf(s);
  TPlacement place = Place(s, x, y, spec.Escapement);
  // Measuring, rendering and the cell must agree on one angle, so the copied spec takes the
  // combined one; the selected font stays unchanged.
  spec.Escapement = place.escapement;
  TPainter painter(*d->Surface(), s.Clip ? &*s.Clip : nullptr, d->Limit());
  TRect32 v = painter.Visible();

  // The rectangle moves with the transform's translation only.
  TPlacement corner = rect ? Place(s, rect->left, rect->top, 0) : TPlacement{};
  int64_t rl = corner.x, rt = corner.y;
  // Only the top-left corner is transformed and the size is kept: left 10 and right 110 under a
  // scale of 2 span 20 to 120. Widening before the subtraction keeps extreme coordinates from
  // overflowing.
  int64_t rr = rect ? rl + (static_cast<int64_t>(rect->right) - rect->left) : 0;
  int64_t rb = rect ? rt + (static_cast<int64_t>(rect->bottom) - rect->top) : 0;
  if (rect && (options & ETO_OPAQUE))
    for (int64_t row = std::max<int64_t>(rt, v.top); row < std::min<int64_t>(rb, v.bottom); ++row)
      painter.Span(row, rl, rr, Solid(s.BkColor));
  // An empty string is a plain rectangle fill: it succeeds and leaves no log entry.
  if (ansiText.empty()) return true;

  FontEngine& engine = FontEngine::Instance();
  if (s.BkMode == OPAQUE) {
    double width = engine.TextWidth(spec, ansiText), height = engine.Metrics(spec).Height;
    ScanPolygons({Cell(place, width, height)}, TFillRule::Winding, v.top, v.bottom, v.left, v.right,
                 [&](int64_t row, int64_t a, int64_t b) {
                   if (!rect || !(options & ETO_CLIPPED)) {
                     painter.Span(row, a, b, Solid(s.BkColor));
                     return;
                   }
                   // A cell row that misses the rectangle ends up with its start past its end,
                   // which Span ignores.
                   if (row >= rt && row < rb) painter.Span(row, std::max(a, rl), std::min(b, rr), Solid(s.BkColor));
                 });
  }
  bool clipped = rect && (options & ETO_CLIPPED);
  engine.Render(spec, ansiText, static_cast<int>(place.x), static_cast<int>(place.y),
                [&](int py, int px0, const uint8_t* coverage, int count) {
                  int64_t from = px0, to = static_cast<int64_t>(px0) + count;
                  if (clipped) {
                    if (py < rt || py >= rb) return;
                    from = std::max(from, rl);
                    to = std::min(to, rr);
                    if (from >= to) return;
                  }
                  // The coverage pointer advances by as many pixels as the left edge was cut. With
                  // px0 = 10 and rl = 14 the blend starts at pixel 14 with coverage[4].
                  painter.BlendRow(py, from, coverage + (from - px0), to - from, s.TextColor);
                });
  Record(*d, spec, place, ansiText);
  return true;
}

bool TextOut(HDC dc, int x, int y, const std::string& ansiText) { return ExtTextOut(dc, x, y, 0, nullptr, ansiText); }

// Measures along the text, so the font's angle is cleared first. The world transform is not
// applied, and no surface has to be selected.
bool GetTextExtentPoint32(HDC dc, const std::string& ansiText, SIZE* size) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || !size) return false;
  TFontSpec spec = SpecOf(d->State);
  spec.Escapement = 0;
  FontEngine& engine = FontEngine::Instance();
  size->cx = engine.TextWidth(spec, ansiText);
  size->cy = engine.Metrics(spec).Height;
  return true;
}

bool GetTextMetrics(HDC dc, TFontMetrics* metrics) {
  TDeviceContext* d = LookupDC(dc);
  if (!d || !metrics) return false;
  *metrics = FontEngine::Instance().Metrics(SpecOf(d->State));
  return true;
}

// A deleted handle, or one of another kind, yields the default spec instead of an error.
TFontSpec FontSpecOf(HFONT font) {
  std::shared_ptr<TFontObject> f = LookupAs<TFontObject>(font, OBJ_FONT);
  return f ? f->Spec : TFontSpec{};
}
}  // namespace gdi
