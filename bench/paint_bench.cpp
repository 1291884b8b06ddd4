// Painting a generated page of 100,000 objects in 10 layers and 10,000 lines
// at 1920 x 1080, the whole page in view and zoomed in, beside the same scene
// (the same polygons, polylines and texts in pixels) drawn by cairo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/MapBenchScene.h"
#include "mapmodel/MapDocument.h"
#include "platform/gdi/Gdi.h"
#include "platform/vcl/Bitmap.h"

#ifdef NUVO_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {
using namespace mapbench;

struct TScene {
  TMapPtr<TMapDocument> doc = MakeMap<TMapDocument>();
  TMapPage* page = nullptr;
};

TScene& Scene() {
  static TScene* scene = [] {
    auto* s = new TScene;
    s->page = s->doc->GetPages().GetPage(s->doc->GetPages().Add());
    s->page->SetView(nullptr, 0, 0, kWidth, kHeight);
    FillPage(*s->page);
    return s;
  }();
  return *scene;
}

// Ours on as many threads as the machine has (the default), and on one.
void BM_PaintPage(benchmark::State& state) {
  TScene& s = Scene();
  SetView(*s.page, state.range(0) != 0);
  s.page->SetPaintBands(int(state.range(1)));
  vcl::TBitmap bitmap(kWidth, kHeight);
  gdi::HDC dc = gdi::CreateSurfaceDC(&bitmap);
  for (auto _ : state) s.page->PaintInto(dc);
  gdi::DeleteDC(dc);
  s.page->SetPaintBands(0);
  state.SetItemsProcessed(state.iterations() * (kObjects + kLines));
  state.SetLabel(std::string(state.range(0) ? "zoomed in" : "full view") +
                 (state.range(1) == 1 ? ", one thread" : ", all processors"));
}
BENCHMARK(BM_PaintPage)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"zoomed", "bands"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A zoomed-in repaint after each move of one object: what the page keeps
// about where its items lie is made anew every time.
void BM_PaintAfterEdit(benchmark::State& state) {
  TScene& s = Scene();
  SetView(*s.page, true);
  vcl::TBitmap bitmap(kWidth, kHeight);
  gdi::HDC dc = gdi::CreateSurfaceDC(&bitmap);
  TMapObject& o = *s.page->GetLayer(0)->GetObject(0);
  int32_t step = 1;
  for (auto _ : state) {
    o.Move(step, 0);
    step = -step;
    s.page->PaintInto(dc);
  }
  gdi::DeleteDC(dc);
  state.SetLabel("zoomed in, all processors");
}
BENCHMARK(BM_PaintAfterEdit)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10-pixel pan of the whole view: the content bitmap is shifted and the
// exposed strip painted, then the grid and compass go over it; left and right
// in turn so that the view stays where it is.
void BM_PanPage(benchmark::State& state) {
  TScene& s = Scene();
  SetView(*s.page, false);
  vcl::TBitmap content(kWidth, kHeight), shown(kWidth, kHeight);
  gdi::HDC contentDC = gdi::CreateSurfaceDC(&content), shownDC = gdi::CreateSurfaceDC(&shown);
  s.page->PaintContent(contentDC);
  int32_t step = 10;
  for (auto _ : state) {
    s.page->PaintPanned(shownDC, contentDC, step, 0);
    step = -step;
  }
  gdi::DeleteDC(contentDC);
  gdi::DeleteDC(shownDC);
  SetView(*s.page, false);
}
BENCHMARK(BM_PanPage)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef NUVO_HAVE_CAIRO
// The scene in flat arrays, as a program drawing with cairo would keep it.
struct TFlat {
  struct TShape {
    std::vector<mapgeo::TPoint> points;
    int32_t colour = 0;
    int32_t width = 0;  // 0: filled
    bool closed = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // map units
    std::string caption;
    int64_t cx = 0, cy = 0;
  };
  std::vector<TShape> shapes;  // objects, then lines
};

const TFlat& Flat() {
  static const TFlat flat = [] {
    TFlat f;
    TMapPage& page = *Scene().page;
    auto box = [](TFlat::TShape& sh) {
      sh.x0 = sh.y0 = INT64_MAX;
      sh.x1 = sh.y1 = INT64_MIN;
      for (const mapgeo::TPoint& p : sh.points) {
        sh.x0 = std::min<int64_t>(sh.x0, p.X), sh.x1 = std::max<int64_t>(sh.x1, p.X);
        sh.y0 = std::min<int64_t>(sh.y0, p.Y), sh.y1 = std::max<int64_t>(sh.y1, p.Y);
      }
    };
    for (int l = 0; l < page.GetLayersCount(); ++l) {
      TMapObjects& layer = *page.GetLayer(l);
      for (int i = 0; i < layer.GetCount(); ++i) {
        TMapObject& o = *layer.GetObject(i);
        TFlat::TShape sh;
        sh.points = o.Tops();
        sh.colour = o.GetColor();
        sh.width = o.LineWidth();
        sh.closed = o.LineWidth() == 0;
        sh.caption = o.Values().GetValue(2);
        sh.cx = o.X;
        sh.cy = o.Y;
        box(sh);
        f.shapes.push_back(std::move(sh));
      }
    }
    TMapCommLevels& levels = page.GetLevels();
    for (int l = 0; l < levels.GetCount(); ++l) {
      TMapComms& level = *levels.GetLevel(l);
      for (int i = 0; i < level.GetCount(); ++i) {
        TMapComm& line = *level.GetComm(i);
        TFlat::TShape sh;
        for (int n = 0; n < line.GetNodesCount(); ++n) sh.points.push_back({line.GetNode(n)->X, line.GetNode(n)->Y});
        sh.colour = line.Color;
        sh.width = line.GetWidth();
        box(sh);
        f.shapes.push_back(std::move(sh));
      }
    }
    return f;
  }();
  return flat;
}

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

// Every polygon, polyline, line and caption whose box (grown by its pen)
// meets the pixels [px0, px1) x [py0, py1), aliased, at the same pixels as ours.
void CairoScene(cairo_t* cr, int64_t ox, int64_t oy, double f, int px0, int py0, int px1, int py1) {
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  const int64_t mx0 = ox + int64_t(px0 / f), my0 = oy + int64_t(py0 / f);
  const int64_t mx1 = ox + int64_t(px1 / f) + 1, my1 = oy + int64_t(py1 / f) + 1;
  for (const TFlat::TShape& sh : Flat().shapes) {
    const int64_t grow = sh.width / 2 + int64_t(2 / f) + 1;
    if (sh.x1 + grow < mx0 || sh.x0 - grow > mx1 || sh.y1 + grow < my0 || sh.y0 - grow > my1) continue;
    Path(cr, sh.points, ox, oy, f);
    Source(cr, sh.colour);
    cairo_set_line_width(cr, std::max(1.0, sh.width * f));
    if (sh.closed) {
      cairo_close_path(cr);
      cairo_fill_preserve(cr);
    }
    cairo_stroke(cr);
    if (sh.caption.empty() || 16 * f < 5) continue;
    cairo_set_font_size(cr, 16 * f);
    cairo_move_to(cr, double(int64_t((sh.cx - ox) * f)), double(int64_t((sh.cy - oy) * f)));
    cairo_show_text(cr, sh.caption.c_str());
  }
}

class CairoPage {
 public:
  CairoPage() : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)), cr_(cairo_create(surface_)) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_select_font_face(cr_, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  }
  ~CairoPage() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  CairoPage(const CairoPage&) = delete;
  CairoPage& operator=(const CairoPage&) = delete;
  cairo_t* cr() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// The same scene from flat arrays, with the same culling by the view.
void BM_CairoPage(benchmark::State& state) {
  TScene& s = Scene();
  TMapPage& page = *s.page;
  SetView(page, state.range(0) != 0);
  const double f = page.GetScale() * 0.01;
  Flat();
  CairoPage c;
  for (auto _ : state) {
    CairoScene(c.cr(), page.ViewX, page.ViewY, f, 0, 0, kWidth, kHeight);
    cairo_surface_flush(c.surface());
  }
  state.SetItemsProcessed(state.iterations() * (kObjects + kLines));
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_CairoPage)->Arg(0)->Arg(1)->ArgName("zoomed")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pan with cairo: the image's rows moved by 10 pixels, the strip
// clipped and painted again from the culled arrays.
void BM_CairoPan(benchmark::State& state) {
  TScene& s = Scene();
  TMapPage& page = *s.page;
  SetView(page, false);
  const double f = page.GetScale() * 0.01;
  Flat();
  CairoPage c;
  CairoScene(c.cr(), page.ViewX, page.ViewY, f, 0, 0, kWidth, kHeight);
  int32_t step = 10;
  int64_t ox = page.ViewX;
  for (auto _ : state) {
    cairo_surface_flush(c.surface());
    uint8_t* data = cairo_image_surface_get_data(c.surface());
    const int stride = cairo_image_surface_get_stride(c.surface());
    for (int y = 0; y < kHeight; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
      if (step > 0)
        std::memmove(row, row + step, size_t(kWidth - step) * 4);
      else
        std::memmove(row - step, row, size_t(kWidth + step) * 4);
    }
    cairo_surface_mark_dirty(c.surface());
    ox += int64_t(step / f);
    const int x0 = step > 0 ? kWidth - step : 0, x1 = step > 0 ? kWidth : -step;
    cairo_save(c.cr());
    cairo_rectangle(c.cr(), x0, 0, x1 - x0, kHeight);
    cairo_clip(c.cr());
    CairoScene(c.cr(), ox, page.ViewY, f, x0, 0, x1, kHeight);
    cairo_restore(c.cr());
    cairo_surface_flush(c.surface());
    step = -step;
  }
}
BENCHMARK(BM_CairoPan)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
}  // namespace

BENCHMARK_MAIN();
