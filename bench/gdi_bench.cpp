// The software raster against cairo on one scene: 10,000 filled and outlined
// polygons and 10,000 lines of text on a 1920 x 1080 surface.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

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

void BM_GdiText(benchmark::State& state) {
  const Scene& s = TheScene();
  GdiSurface surface;
  // A negative height asks for the size of the characters without internal leading. The 13 matches
  // the font size in BM_CairoText.
  gdi::HFONT font = gdi::CreateFont(-13, 0, 0, 0, gdi::FW_NORMAL, false, false, false, gdi::DEFAULT_CHARSET, 0, 0,
                                    4, 0, "Arial");
  gdi::SelectObject(surface.dc(), font);
  gdi::SetBkMode(surface.dc(), gdi::TRANSPARENT);
  for (auto _ : state)
    for (int i = 0; i < kCount; ++i) gdi::TextOut(surface.dc(), s.textAt[i].x, s.textAt[i].y, s.lines[i]);
  gdi::SelectObject(surface.dc(), gdi::GetStockObject(gdi::SYSTEM_FONT));
  gdi::DeleteObject(font);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_GdiText)->Unit(benchmark::kMillisecond);

#ifdef NUVO_HAVE_CAIRO
// The context is created from surface_, so surface_ must stay declared before cr_.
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

void BM_CairoText(benchmark::State& state) {
  const Scene& s = TheScene();
  CairoSurface surface;
  cairo_t* cr = surface.cr();
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // cairo places text by its baseline, while TextOut by default takes the top of the text. The
      // 12 pixels make up roughly for that.
      cairo_move_to(cr, s.textAt[i].x, s.textAt[i].y + 12);
      cairo_show_text(cr, s.lines[i].c_str());
    }
    cairo_surface_flush(cairo_get_target(cr));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CairoText)->Unit(benchmark::kMillisecond);
#endif
}  // namespace

BENCHMARK_MAIN();
