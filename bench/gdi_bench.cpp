// The software raster against cairo on one scene: 10,000 filled and outlined
// polygons and 10,000 lines of text on a 1920 x 1080 surface.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"

#ifdef NUVO_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {
// Draws one random scene with the gdi functions and, where cairo is available, with cairo too,
// timing polygons and text separately. TheScene builds the shapes once, and all benchmarks read
// the same copy. GdiSurface and CairoSurface each own a drawing surface and its context, and free
// them when a benchmark returns. Each iteration draws over what the last one left, without
// clearing.
constexpr int kWidth = 1920, kHeight = 1080, kCount = 10000;

// The four vectors run in parallel: index i gives polygon i with its colour, and line i with its
// position. Each holds kCount entries.
struct Scene {
  std::vector<std::vector<gdi::POINT>> polygons;
  std::vector<uint32_t> colours;
  std::vector<gdi::POINT> textAt;
  std::vector<std::string> lines;
};

const Scene& TheScene() {
  static const Scene scene = [] {
    Scene s;
    // The fixed seed makes the scene the same on each run with the same standard library. Adding
    // or reordering draws from rng changes all that follows.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> x(0, kWidth), y(0, kHeight), r(8, 60), n(3, 8), c(0, 0xFFFFFF);
    for (int i = 0; i < kCount; ++i) {
      int cx = x(rng), cy = y(rng), radius = r(rng), corners = n(rng);
      std::vector<gdi::POINT> poly;
      for (int k = 0; k < corners; ++k) {
        // Spreads the corners evenly around a circle. With 4 corners and radius 10 the offsets are
        // (10,0), (0,10), (-10,0) and (0,-10).
        double a = 2 * 3.14159265358979 * k / corners;
        poly.push_back({cx + static_cast<int>(radius * std::cos(a)), cy + static_cast<int>(radius * std::sin(a))});
      }
      s.polygons.push_back(std::move(poly));
      s.colours.push_back(static_cast<uint32_t>(c(rng)));
      // The remainder keeps the start of a text at least 200 pixels from the right edge and 20
      // from the bottom: an x of 1800 becomes 1800 % 1720 = 80.
      s.textAt.push_back({x(rng) % (kWidth - 200), y(rng) % (kHeight - 20)});
      s.lines.push_back("Line " + std::to_string(i) + " of the map captions");
    }
    return s;
  }();
  return scene;
}

// The context draws into bitmap_, so bitmap_ must be declared first: it is then built before dc_
// and destroyed after DeleteDC. Copying is forbidden because two owners would delete the same
// context.
class GdiSurface {
 public:
  GdiSurface() : bitmap_(kWidth, kHeight), dc_(gdi::CreateSurfaceDC(&bitmap_)) {}
  ~GdiSurface() { gdi::DeleteDC(dc_); }
  GdiSurface(const GdiSurface&) = delete;
  GdiSurface& operator=(const GdiSurface&) = delete;
  gdi::HDC dc() const { return dc_; }

 private:
  vcl::TBitmap bitmap_;
  gdi::HDC dc_;
};

void BM_GdiPolygons(benchmark::State& state) {
  const Scene& s = TheScene();
  GdiSurface surface;
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, 0);
  gdi::SelectObject(surface.dc(), pen);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // Creating and deleting a brush per polygon is part of what is timed.
      gdi::HBRUSH brush = gdi::CreateSolidBrush(s.colours[i]);
      gdi::HGDIOBJ old = gdi::SelectObject(surface.dc(), brush);
      gdi::Polygon(surface.dc(), s.polygons[i].data(), static_cast<int>(s.polygons[i].size()));
      // A GDI object must not be deleted while it is selected, so the previous brush goes back
      // first.
      gdi::SelectObject(surface.dc(), old);
      gdi::DeleteObject(brush);
    }
  }
  // The stock pen takes the place of the created one, which can then be deleted.
  gdi::SelectObject(surface.dc(), gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::DeleteObject(pen);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GdiPolygons)->Unit(benchmark::kMillisecond);

// Both sides draw the same font file at the same pixel size: DejaVu Sans at an
// em of 13 pixels, unhinted, grey antialiasing, whole-pixel advances; black
// on white, the same strings at the same places (the baseline one ascent
// below the cell's top, where TextOut puts it).
constexpr int kEm = 13;
const char* const kFace = "DejaVu Sans";

gdi::TFontSpec TextSpec() {
  gdi::TFontSpec spec;
  spec.Face = kFace;
  spec.Height = -kEm;
  return spec;
}

class GdiText {
 public:
  GdiText() {
    for (int y = 0; y < kHeight; ++y) std::fill(bitmap_.Scanline(y), bitmap_.Scanline(y) + kWidth, 0xFFFFFFu);
    font_ = gdi::CreateFontIndirect(TextSpec());
    gdi::SelectObject(surface_.dc(), font_);
    gdi::SetBkMode(surface_.dc(), gdi::TRANSPARENT);
    gdi::SetTextColor(surface_.dc(), 0);
  }
  ~GdiText() {
    gdi::SelectObject(surface_.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
    gdi::DeleteObject(font_);
  }
  GdiText(const GdiText&) = delete;
  GdiText& operator=(const GdiText&) = delete;
  void Draw(int from, int to) {
    const Scene& s = TheScene();
    for (int i = from; i < to; ++i) gdi::TextOut(surface_.dc(), s.textAt[i].x, s.textAt[i].y, s.lines[i]);
  }
  const gdi::TPixmap& Pixels() const { return bitmap_; }

 private:
  GdiSurface surface_;
  gdi::TPixmap& bitmap_ = *gdi::SurfaceOf(surface_.dc());
  gdi::HFONT font_ = nullptr;
};

void BM_GdiText(benchmark::State& state) {
  GdiText text;
  for (auto _ : state) text.Draw(0, kCount);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GdiText)->Unit(benchmark::kMillisecond);

#ifdef NUVO_HAVE_CAIRO
class CairoSurface {
 public:
  CairoSurface()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)), cr_(cairo_create(surface_)) {}
  ~CairoSurface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;
  cairo_t* cr() const { return cr_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void BM_CairoPolygons(benchmark::State& state) {
  const Scene& s = TheScene();
  CairoSurface surface;
  cairo_t* cr = surface.cr();
  // Aliased like the raster, so both touch the same pixels.
  cairo_set_antialias(cr, state.range(0) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      const auto& poly = s.polygons[i];
      // Whole coordinates lie between pixels in cairo. Half a pixel more centres the one-pixel
      // outline on a row or column.
      cairo_move_to(cr, poly[0].x + 0.5, poly[0].y + 0.5);
      for (size_t k = 1; k < poly.size(); ++k) cairo_line_to(cr, poly[k].x + 0.5, poly[k].y + 0.5);
      cairo_close_path(cr);
      uint32_t c = s.colours[i];
      // Red is in the low byte, as in a GDI colour: 0x0000FF is pure red.
      cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
      // Keeps the path, so the stroke below can outline the same polygon.
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_stroke(cr);
    }
    // Completes any pending drawing, so that it falls within the iteration.
    cairo_surface_flush(cairo_get_target(cr));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
// Argument 0 turns antialiasing off and 1 uses cairo's default.
BENCHMARK(BM_CairoPolygons)->Arg(0)->Arg(1)->ArgName("antialias")->Unit(benchmark::kMillisecond);

class CairoText {
 public:
  CairoText() {
    cairo_t* cr = surface_.cr();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Through fontconfig, as a cairo program names a face: DejaVu Sans is the
    // file our engine resolves the face to (BM_TextPixelsAgree shows the pixels
    // agree). A face made from our own FT_Face would take cairo's slower path
    // (about twice the time), which would flatter us.
    cairo_select_font_face(cr, kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    ready_ = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_set_font_size(cr, kEm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgb(cr, 0, 0, 0);
    ascent_ = gdi::FontEngine::Instance().Metrics(TextSpec()).Ascent;
  }
  ~CairoText() = default;
  CairoText(const CairoText&) = delete;
  CairoText& operator=(const CairoText&) = delete;
  bool Ready() const { return ready_; }
  void Draw(int from, int to) {
    const Scene& s = TheScene();
    cairo_t* cr = surface_.cr();
    for (int i = from; i < to; ++i) {
      cairo_move_to(cr, s.textAt[i].x, s.textAt[i].y + ascent_);
      cairo_show_text(cr, s.lines[i].c_str());
    }
    cairo_surface_flush(cairo_get_target(cr));
  }
  // 0x00RRGGBB rows, as cairo keeps them.
  const uint32_t* Row(int y) {
    cairo_surface_t* target = cairo_get_target(surface_.cr());
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target) +
                                             static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(target));
  }

 private:
  CairoSurface surface_;
  bool ready_ = false;
  int ascent_ = 0;
};

void BM_CairoText(benchmark::State& state) {
  CairoText text;
  if (!text.Ready()) {
    state.SkipWithError("cairo cannot select the face");
    return;
  }
  for (auto _ : state) text.Draw(0, kCount);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CairoText)->Unit(benchmark::kMillisecond);

// Not a speed: that the two sides draw the same text. The first 400 lines are
// drawn once on each side and compared pixel by pixel; a pixel counts as
// different when a channel differs by more than 1/8 (rounding of coverage
// and of the last bit of a blend stay below that).
void BM_TextPixelsAgree(benchmark::State& state) {
  constexpr int kLines = 400, kTolerance = 32;
  GdiText ours;
  CairoText peer;
  if (!peer.Ready()) {
    state.SkipWithError("cairo cannot select the face");
    return;
  }
  ours.Draw(0, kLines);
  peer.Draw(0, kLines);
  int64_t inked = 0, differing = 0, worst = 0;
  for (auto _ : state) {
    inked = differing = worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      const uint32_t* a = ours.Pixels().Scanline(y);
      const uint32_t* b = peer.Row(y);
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t p = a[x], q = b[x];
        if (p == 0xFFFFFFu && (q & 0xFFFFFFu) == 0xFFFFFFu) continue;
        ++inked;
        // Both are 0x00RRGGBB: channels compare in place.
        int d = 0;
        for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        worst = std::max<int64_t>(worst, d);
        differing += d > kTolerance;
      }
    }
  }
  state.counters["inked_pixels"] = double(inked);
  state.counters["differing_pct"] = inked ? 100.0 * double(differing) / double(inked) : 0;
  state.counters["max_channel_diff"] = double(worst);
  if (inked == 0 || differing * 100 > inked) state.SkipWithError("the two sides do not draw the same text");
}
BENCHMARK(BM_TextPixelsAgree)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
}  // namespace

BENCHMARK_MAIN();
