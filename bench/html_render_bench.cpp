// An HTML page of 1,000 table rows in a 1280 x 1024 form: parsing, layout
// and painting apart, and the three together as pages per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/web/WebBrowser.h"

namespace {
// Times an HTML view on a generated page of table rows: SetPage, Layout and PaintPage on their
// own, then setting and painting the page together. Each benchmark builds its own Scene, a form
// with a view filling it and a bitmap to paint on. The steps depend on each other, so the later
// stages are prepared before the timed loop starts. The page text is generated once and shared.
std::string RowsPage(int rows) {
  std::string page =
      "<html><head><style>td { border: 1px solid #888; padding: 1px 4px; }</style></head><body>"
      "<table cellspacing='0'><tr><th>Id</th><th>Name</th><th>Value</th><th>Note</th></tr>";
  // The value column varies with the row: row 30 gives 30 * 37 % 1000 = 110, shown as 110.5.
  for (int i = 0; i < rows; ++i)
    page += "<tr><td>" + std::to_string(i) + "</td><td>Row " + std::to_string(i) + "</td><td>" +
            std::to_string(i * 37 % 1000) + ".5</td><td><a href='about:blankOpen(" + std::to_string(i) +
            ")'>open</a></td></tr>";
  return page + "</table></body></html>";
}

struct Scene {
  Scene() {
    form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBounds(0, 0, 1280, 1024);
    // The form owns the view, so view is a plain pointer that is valid only while form lives.
    view = vcl::NewComponent<web::THtmlView>(form.get());
    view->SetParent(form.get());
    view->SetAlign(vcl::alClient);
    // Done after the alignment, so that the bitmap has the size the view gets inside the form.
    surface.SetSize(view->ClientWidth(), view->ClientHeight());
  }
  std::unique_ptr<vcl::TForm> form;
  web::THtmlView* view;
  vcl::TBitmap surface;
};

const std::string& Page() {
  static const std::string page = RowsPage(1000);
  return page;
}

void BM_Parse(benchmark::State& state) {
  Scene s;
  for (auto _ : state) s.view->SetPage(Page(), "about:blank");
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State& state) {
  Scene s;
  s.view->SetPage(Page(), "about:blank");
  // Lays out the same page again at the same width in each iteration.
  for (auto _ : state) benchmark::DoNotOptimize(s.view->Layout(s.view->ClientWidth()));
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& state) {
  Scene s;
  s.view->SetPage(Page(), "about:blank");
  // Laid out here so that the loop starts from a page ready to paint.
  s.view->Layout(s.view->ClientWidth());
  for (auto _ : state) s.view->PaintPage(s.surface.Canvas());
}
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond);

void BM_WholePage(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.view->SetPage(Page(), "about:blank");
    s.view->PaintPage(s.surface.Canvas());
  }
  // A rate counter is divided by the measured time: 200 iterations in 4 seconds give 50 pages per
  // second.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholePage)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
