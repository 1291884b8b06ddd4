// The scheme control drawing one page: an ordinary scheme, and the costly
// kind a hostile file may be (two pages of 4,096 objects with 400-character
// captions, most outside the window or all inside it), loaded from its file and drawn the way
// the window paints it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/outside/VekControl.h"
#include "platform/text/Ansi.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "tests/support/Support.h"
#include "tests/support/VekFixtures.h"

namespace {
testsupport::VekSchemeShape Hostile() {
  testsupport::VekSchemeShape s;
  s.Pages = 2;
  s.ObjectsPerPage = 4096;
  s.TextLength = 400;
  s.Columns = 64;
  s.PitchX = 130;
  s.PitchY = 40;
  s.Width = 120;
  s.Height = 30;
  return s;
}

// The same objects all over the window, 400 pixels wide: every one shows.
testsupport::VekSchemeShape HostileInView() {
  testsupport::VekSchemeShape s = Hostile();
  s.PitchX = 4;
  s.PitchY = 0;
  s.Width = 400;
  s.Jitter = 150;
  return s;
}

testsupport::VekSchemeShape Ordinary() {
  testsupport::VekSchemeShape s;
  s.Pages = 3;
  s.ObjectsPerPage = 120;
  s.TextLength = 14;
  s.Columns = 10;
  return s;
}

struct Scene {
  Scene(const testsupport::VekSchemeShape& shape, int width, int height) : width(width), height(height) {
    std::ofstream(dir.File("s.vek"), std::ios::binary) << testsupport::VekSchemeText(shape);
    outside::RegisterHTVEKForm2();
    form = std::make_unique<vcl::TForm>(nullptr);
    form->SetBounds(0, 0, width, height);
    control = vcl::NewComponent<outside::THTVEKForm2>(form.get());
    control->SetParent(form.get());
    control->SetAlign(vcl::alClient);
    surface.SetSize(width, height);
  }
  void Load() { control->SetFileName(text::Utf8ToAnsi(dir.File("s.vek"))); }
  void Draw() { control->Site()->Draw(surface.Canvas(), width, height); }

  testsupport::TempDir dir;
  int width, height;
  std::unique_ptr<vcl::TForm> form;
  outside::THTVEKForm2* control = nullptr;
  vcl::TBitmap surface;
};

void BM_DrawOrdinary(benchmark::State& state) {
  Scene s(Ordinary(), 1024, 768);
  s.Load();
  for (auto _ : state) s.Draw();
}
BENCHMARK(BM_DrawOrdinary)->Unit(benchmark::kMillisecond);

void BM_DrawHostile(benchmark::State& state) {
  Scene s(Hostile(), 400, 300);
  s.Load();
  for (auto _ : state) s.Draw();
}
BENCHMARK(BM_DrawHostile)->Unit(benchmark::kMillisecond);

void BM_DrawHostileInView(benchmark::State& state) {
  Scene s(HostileInView(), 400, 300);
  s.Load();
  for (auto _ : state) s.Draw();
}
BENCHMARK(BM_DrawHostileInView)->Unit(benchmark::kMillisecond);

void BM_LoadHostile(benchmark::State& state) {
  Scene s(Hostile(), 400, 300);
  for (auto _ : state) s.Load();
}
BENCHMARK(BM_LoadHostile)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
