// A drag of a selected object in the map editor over a generated page of
// 100,000 objects in 10 layers: a left-button press on the object, then
// 10-pixel moves fed through the window system's input path, each moving the
// object and repainting the view. Beside it a plain full repaint of the same
// view. Items per second are frames per second. Full view (scale 25) and
// zoomed in (scale 400).
#include <benchmark/benchmark.h>

#include <random>

#include "mapmodel/MapDocument.h"
#include "mapmodel/MapObjects.h"
#include "mapmodel/MapPages.h"
#include "mapui/ZarnMelvanED.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace {
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kObjects = 100000, kLayers = 10;
constexpr int kMapW = kWidth * 4, kMapH = kHeight * 4;
constexpr int kStep = 10;

struct TScene {
  vcl::TForm* form = nullptr;
  TZarnMelvanED* editor = nullptr;
  TMapPage* page = nullptr;
  TMapObject* dragged = nullptr;
};

TScene& Scene() {
  static TScene* scene = [] {
    vcl::Screen()->SetSize(kWidth + 100, kHeight + 100);
    auto* s = new TScene;
    s->form = vcl::NewComponent<vcl::TForm>(vcl::ApplicationComponent());
    s->form->SetBorderStyle(vcl::bsNone);
    s->form->SetBounds(0, 0, kWidth, kHeight);
    s->editor = vcl::NewComponent<TZarnMelvanED>(s->form);
    s->editor->SetParent(s->form);
    s->editor->SetBounds(0, 0, kWidth, kHeight);
    s->form->Show();
    TMapPages& pages = s->editor->Document()->GetPages();
    TMapPage& page = *pages.GetPage(pages.Add());
    page.GridStep = 0;
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> x(0, kMapW), y(0, kMapH), r(8, 40), c(0, 0xFFFFFF);
    for (int l = 0; l < kLayers; ++l) page.AddLayer();
    for (int i = 0; i < kObjects; ++i) {
      TMapObjects& layer = *page.GetLayer(i % kLayers);
      TMapObject& o = *layer.GetObject(layer.Add(otPolyline));
      const int cx = x(rng), cy = y(rng), radius = r(rng);
      o.AddTop(cx - radius, cy);
      o.AddTop(cx, cy - radius);
      o.AddTop(cx + radius, cy);
      o.AddTop(cx, cy + radius);
      o.SetColor(c(rng));
    }
    page.CurrentLayer = 0;
    TMapObjects& layer = *page.GetLayer(0);
    TMapObject& target = *layer.GetObject(layer.Add(otCells));
    target.SetCellSize(40, 40);
    target.SetCellRect(0, 0, 39, 39);
    target.FloodFillCells(1, 1);
    target.SetColor(0x0000FF);
    target.Selected = 1;
    pages.Delete(0);
    pages.SetCurrentPage(0);
    s->page = s->editor->CurrentPage();
    s->dragged = &target;
    return s;
  }();
  return *scene;
}

// The view around the dragged object; the object's pixel in the window.
vcl::TPoint Place(TScene& s, bool zoomed) {
  const int scale = zoomed ? 400 : 25;
  s.page->SetScale(scale);
  s.dragged->SetPosition(kMapW / 2, kMapH / 2);
  s.page->SetViewCoord(zoomed ? kMapW / 2 - kWidth / 8 : 0, zoomed ? kMapH / 2 - kHeight / 8 : 0);
  s.editor->Paint();
  const int px = (s.dragged->X + 20 - s.page->ViewX) * scale / 100;
  const int py = (s.dragged->Y + 20 - s.page->ViewY) * scale / 100;
  return s.editor->ClientToScreen(vcl::TPoint{px, py});
}

void BM_EditorObjectDrag(benchmark::State& state) {
  TScene& s = Scene();
  const vcl::TPoint at = Place(s, state.range(0) != 0);
  vcl::InputMouseMove(at);
  vcl::InputMouseDown(vcl::mbLeft, at, {vcl::ssLeft});
  if (s.editor->DragObject.Get() != s.dragged) state.SkipWithError("the press did not take the object");
  int dir = 1;
  int x = at.X;
  const int32_t startX = s.dragged->X;
  for (auto _ : state) {
    // Back and forth, so the object stays over the same part of the map.
    x += dir * kStep;
    dir = -dir;
    vcl::InputMouseMove(vcl::TPoint{x, at.Y}, {vcl::ssLeft});
  }
  vcl::InputMouseUp(vcl::mbLeft, vcl::TPoint{x, at.Y}, {});
  if (state.iterations() > 1 && s.dragged->X == startX && x != at.X) state.SkipWithError("the object did not move");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_EditorObjectDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EditorFullRepaint(benchmark::State& state) {
  TScene& s = Scene();
  Place(s, state.range(0) != 0);
  for (auto _ : state) s.editor->Paint();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "zoomed in" : "full view");
}
BENCHMARK(BM_EditorFullRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
