// Painting a generated page of 100,000 objects in 10 layers and 10,000 lines
// at 1920 x 1080, the whole page in view and zoomed in, beside the same scene
// (the same polygons, polylines and texts in pixels) drawn by cairo.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "mapmodel/MapComms.h"
#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"

#ifdef NUVO_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {
// Times TMapPage painting a large generated page into a bitmap, against cairo drawing the same
// elements read back from the same page. Scene builds the document once and both benchmarks share
// it, each setting scale and position through SetView before it starts. The cairo side does the
// conversion from map units to pixels itself, in Path. Argument 0 shows the whole map and 1 a
// small part of it.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kObjects = 100000, kLayers = 10, kLines = 10000, kLevels = 10;
// The map spans 4 x 4 view widths at scale 25 (the whole page in view).
constexpr int kMapW = kWidth * 4, kMapH = kHeight * 4;

struct TScene {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage* page = nullptr;
};

// Built on the first call and kept until the process ends. Callers share one page, so a view set
// by one benchmark stays until another sets its own.
TScene& Scene() {
  static TScene* scene = [] {
    auto* s = new TScene;
    s->page = s->doc->GetPages().GetPage(s->doc->GetPages().Add());
    TMapPage& page = *s->page;
    page.SetView(nullptr, 0, 0, kWidth, kHeight);
    page.GridStep = 0;
    // A fixed seed, so that runs with the same standard library paint the same map.
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> x(0, kMapW), y(0, kMapH), r(8, 40), c(0, 0xFFFFFF), kind(0, 9);
    for (int l = 0; l < kLayers; ++l) page.AddLayer();
    for (int i = 0; i < kObjects; ++i) {
      // Deals the objects out in turn, 10,000 to a layer: object 23 goes to layer 3.
      TMapObjects& layer = *page.GetLayer(i % kLayers);
      TMapObject& o = *layer.GetObject(layer.Add(otPolyline));
      const int cx = x(rng), cy = y(rng), radius = r(rng), k = kind(rng);
      // Six in ten are filled quadrilaterals, four in ten open polylines.
      if (k < 6) {
        // A diamond whose corners lie one radius from the centre.
        o.AddTop(cx - radius, cy);
        o.AddTop(cx, cy - radius);
        o.AddTop(cx + radius, cy);
        o.AddTop(cx, cy + radius);
      } else {
        o.LineAttrs()[0] = 4;
        o.AddTop(cx - radius, cy - radius);
        o.AddTop(cx, cy + radius);
        o.AddTop(cx + radius, cy - radius);
      }
      o.SetColor(c(rng));
      // One in a hundred has a caption.
      if (i % 100 == 0) o.Values().SetValue(2, "Object " + std::to_string(i));
    }
    TMapCommLevels& levels = page.GetLevels();
    // Nodes of generated lines need no links; linking would dominate the set-up.
    for (int l = 0; l < kLevels; ++l) levels.GetLevel(levels.Add())->AutoLink = 0;
    for (int i = 0; i < kLines; ++i) {
      TMapComms& level = *levels.GetLevel(i % kLevels);
      TMapComm& line = *level.GetComm(level.Add(0));
      line.Color = c(rng);
      line.SetWidth(8);
      const int x0 = x(rng), y0 = y(rng);
      line.AddNode(x0, y0);
      // r gives 8 to 40, so the second node lies 32 to 160 map units to the right of the first.
      line.AddNode(x0 + r(rng) * 4, y0);
      line.AddNode(x0 + r(rng) * 4, y0 + r(rng) * 4);
    }
    return s;
  }();
  return *scene;
}

// Full view: scale 25 shows the whole map; zoomed: scale 400 around its centre.
void SetView(TMapPage& page, bool zoomed) {
  page.SetScale(zoomed ? 400 : 25);
  // At scale 400 the view covers only 480 x 270 map units. ViewX and ViewY are its left top
  // corner, here (3840, 2160). At scale 25 the map's 7680 units shrink to exactly 1920 pixels.
  page.ViewX = zoomed ? kMapW / 2 : 0;
  page.ViewY = zoomed ? kMapH / 2 : 0;
}

void BM_PaintPage(benchmark::State& state) {
  TScene& s = Scene();
  SetView(*s.page, state.range(0) != 0);
  vcl::TBitmap bitmap(kWidth, kHeight);
  gdi::HDC dc = gdi::CreateSurfaceDC(&bitmap);
  for (auto _ : state) s.page->PaintInto(dc);
  gdi::DeleteDC(dc);
  // Counts the whole scene in both views, including what lies outside the window when zoomed in.
  state.SetItemsProcessed(state.iterations() * (kObjects + kLines));
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_PaintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef NUVO_HAVE_CAIRO
// Adds the points to cairo's current path and leaves filling or stroking to the caller.
// Coordinates are cut to whole pixels, then moved to the pixel's centre: X 101 with origin 0 and
// factor 0.25 gives 25.25, then 25, then 25.5. An empty list adds nothing.
void Path(cairo_t* cr, const std::vector<mapgeo::TPoint>& pts, int64_t ox, int64_t oy, double f) {
  bool first = true;
  for (const mapgeo::TPoint& p : pts) {
    const double px = double(int64_t((p.X - ox) * f)) + 0.5, py = double(int64_t((p.Y - oy) * f)) + 0.5;
    if (first)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
    first = false;
  }
}

void Source(cairo_t* cr, int32_t c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// The same scene: every polygon, polyline, line and caption, in the same pixels.
void BM_CairoPage(benchmark::State& state) {
  TScene& s = Scene();
  TMapPage& page = *s.page;
  SetView(page, state.range(0) != 0);
  // Scale is a percentage: 25 gives 0.25 pixels per map unit, 400 gives 4.
  const double f = page.GetScale() * 0.01;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_select_font_face(cr, "Times New Roman", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  for (auto _ : state) {
    // Covers the previous iteration's drawing with grey.
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    for (int l = 0; l < page.GetLayersCount(); ++l) {
      TMapObjects& layer = *page.GetLayer(l);
      for (int i = 0; i < layer.GetCount(); ++i) {
        TMapObject& o = *layer.GetObject(i);
        Path(cr, o.Tops(), page.ViewX, page.ViewY, f);
        Source(cr, o.GetColor());
        // Thin lines stay visible: the width never falls below one pixel.
        cairo_set_line_width(cr, std::max(1.0, o.LineWidth() * f));
        // Width 0 marks the filled shapes, the others stay open lines. The path survives the fill,
        // and the stroke below then draws the edge in the same colour and clears it for the next
        // object.
        if (o.LineWidth() == 0) {
          cairo_close_path(cr);
          cairo_fill_preserve(cr);
        }
        cairo_stroke(cr);
        const AnsiString caption = o.Values().GetValue(2);
        // Captions under 5 pixels are left out. At scale 25 the height would be 16 * 0.25 = 4, so
        // none are drawn; at 400 it is 64.
        if (caption.empty() || 16 * f < 5) continue;
        cairo_set_font_size(cr, 16 * f);
        cairo_move_to(cr, double(int64_t((o.X - page.ViewX) * f)), double(int64_t((o.Y - page.ViewY) * f)));
        cairo_show_text(cr, caption.c_str());
      }
    }
    TMapCommLevels& levels = page.GetLevels();
    for (int l = 0; l < levels.GetCount(); ++l) {
      TMapComms& level = *levels.GetLevel(l);
      for (int i = 0; i < level.GetCount(); ++i) {
        TMapComm& line = *level.GetComm(i);
        std::vector<mapgeo::TPoint> pts;
        for (int n = 0; n < line.GetNodesCount(); ++n) pts.push_back({line.GetNode(n)->X, line.GetNode(n)->Y});
        Path(cr, pts, page.ViewX, page.ViewY, f);
        Source(cr, line.Color);
        // Lines are 8 units wide, so they take 2 pixels in full view and 32 zoomed in.
        cairo_set_line_width(cr, std::max(1.0, line.GetWidth() * f));
        cairo_stroke(cr);
      }
    }
    // Completes pending drawing inside the timed iteration.
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * (kObjects + kLines));
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_CairoPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
}  // namespace

BENCHMARK_MAIN();
