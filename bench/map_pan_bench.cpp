// A pan step of the map view over a generated page of 100,000 objects in 10
// layers and 10,000 lines: a 10-pixel right-button drag fed through the
// window system's input path, which moves the origin and repaints the view
// (the whole page off-screen, then onto the window). Beside it the same scene
// drawn by cairo after the same shift and copied onto a window-sized surface.
// Full view (scale 25, every object in view) and zoomed in (scale 400).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/MapBenchScene.h"
#include "mapmodel/MapDocument.h"
#include "mapui/ZarnMelvan.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

#ifdef NUVO_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {
using namespace mapbench;
constexpr int kStep = 10;

struct TViewScene {
  vcl::TForm* form = nullptr;
  TZarnMelvan* view = nullptr;
  TMapPage* page = nullptr;
};

TViewScene& Scene() {
  static TViewScene* scene = [] {
    vcl::Screen()->SetSize(kWidth + 100, kHeight + 100);
    auto* s = new TViewScene;
    s->form = vcl::NewComponent<vcl::TForm>(vcl::ApplicationComponent());
    s->form->SetBorderStyle(vcl::bsNone);
    s->form->SetBounds(0, 0, kWidth, kHeight);
    s->view = vcl::NewComponent<TZarnMelvan>(s->form);
    s->view->SetParent(s->form);
    s->view->SetBounds(0, 0, kWidth, kHeight);
    s->form->Show();
    FillPage(*s->view->Document()->GetPages().GetPage(s->view->Document()->GetPages().Add()));
    // The empty first page goes; the generated one is shown.
    s->view->Document()->GetPages().Delete(0);
    s->view->Document()->GetPages().SetCurrentPage(0);
    s->page = s->view->CurrentPage();
    s->page->GridStep = 0;
    return s;
  }();
  return *scene;
}


void BM_ViewPanStep(benchmark::State& state) {
  TViewScene& s = Scene();
  SetView(*s.page, state.range(0) != 0);
  const vcl::TPoint at = s.view->ClientToScreen(vcl::TPoint{kWidth / 2, kHeight / 2});
  vcl::InputMouseMove(at);
  vcl::InputMouseDown(vcl::mbRight, at, {vcl::ssRight});
  int dir = 1;
  int x = at.X;
  for (auto _ : state) {
    // Back and forth, so the view stays over the same part of the map.
    x += dir * kStep;
    dir = -dir;
    vcl::InputMouseMove(vcl::TPoint{x, at.Y}, {vcl::ssRight});
  }
  vcl::InputMouseUp(vcl::mbRight, vcl::TPoint{x, at.Y}, {vcl::ssRight});
  state.SetItemsProcessed(state.iterations() * (kObjects + kLines));
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_ViewPanStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef NUVO_HAVE_CAIRO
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

void DrawScene(cairo_t* cr, TMapPage& page, int64_t ox, int64_t oy) {
  const double f = page.GetScale() * 0.01;
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  for (int l = 0; l < page.GetLayersCount(); ++l) {
    TMapObjects& layer = *page.GetLayer(l);
    for (int i = 0; i < layer.GetCount(); ++i) {
      TMapObject& o = *layer.GetObject(i);
      Path(cr, o.Tops(), ox, oy, f);
      Source(cr, o.GetColor());
      cairo_set_line_width(cr, std::max(1.0, o.LineWidth() * f));
      if (o.LineWidth() == 0) {
        cairo_close_path(cr);
        cairo_fill_preserve(cr);
      }
      cairo_stroke(cr);
      const AnsiString caption = o.Values().GetValue(2);
      if (caption.empty() || 16 * f < 5) continue;
      cairo_set_font_size(cr, 16 * f);
      cairo_move_to(cr, double(int64_t((o.X - ox) * f)), double(int64_t((o.Y - oy) * f)));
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
      Path(cr, pts, ox, oy, f);
      Source(cr, line.Color);
      cairo_set_line_width(cr, std::max(1.0, line.GetWidth() * f));
      cairo_stroke(cr);
    }
  }
}

// The same scene after the same 10-pixel shift, off-screen, then onto the "window".
void BM_CairoPanStep(benchmark::State& state) {
  TViewScene& s = Scene();
  TMapPage& page = *s.page;
  SetView(page, state.range(0) != 0);
  const int64_t step = int64_t(kStep) * 100 / page.GetScale();
  cairo_surface_t* offscreen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(offscreen);
  cairo_t* wcr = cairo_create(window);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_select_font_face(cr, "Times New Roman", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  int dir = 1;
  int64_t ox = page.ViewX;
  for (auto _ : state) {
    ox -= dir * step;
    dir = -dir;
    DrawScene(cr, page, ox, page.ViewY);
    cairo_surface_flush(offscreen);
    cairo_set_source_surface(wcr, offscreen, 0, 0);
    cairo_paint(wcr);
    cairo_surface_flush(window);
  }
  cairo_destroy(wcr);
  cairo_destroy(cr);
  cairo_surface_destroy(window);
  cairo_surface_destroy(offscreen);
  state.SetItemsProcessed(state.iterations() * (kObjects + kLines));
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_CairoPanStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
}  // namespace

BENCHMARK_MAIN();
