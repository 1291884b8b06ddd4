// Real windows: frames per second of a full-window repaint of a 1920 x 1080
// form (painted by the class library, uploaded to its window) beside a bare
// SDL2 window of the same size filled with the same colours, and the time from
// a real click sent to the X server (XTest) to the button's repaint reaching
// its window. Both go up as shared-memory images (XShm): the form's surface is
// the shared memory itself, the bare window uses SDL's window surface. With no
// shared memory (another video driver, a remote server) the form's pixels are
// copied into SDL's window surface. The repaints report medians of five runs.
// Needs a display: run it under scripts/with-display, pinned to the cores the
// server shares, e.g.
//   taskset -c 10,11 scripts/with-display --xvfb --screen 1920x1080x24 -- build/bench/display_bench
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>

#include "platform/display/Display.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DisplayBackend.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
// After the class library: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
using namespace vcl;

vcl::TDisplayBackend* Backend() {
  static vcl::TDisplayBackend* b = [] {
    UseRealClock();
    return display::DisplayWanted() ? StartDisplayBackend() : nullptr;
  }();
  return b;
}

// Handles what is there, then brings the windows up to date.
void Turn(TDisplayBackend& b) {
  Application()->ProcessMessages();
  b.Sync();
}

// onpaint:0 fills the form with its own colour, once a frame as the bare
// window is filled; onpaint:1 has an OnPaint handler fill it again over the
// form's own background (two fills a frame).
void BM_FullWindowRepaint(benchmark::State& state) {
  TDisplayBackend* b = Backend();
  if (!b) {
    state.SkipWithError("no display (run under scripts/with-display)");
    return;
  }
  const bool onPaint = state.range(0) != 0;
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 1920, 1080);
  TColor colour = 0x00204080;
  form.SetColor(colour);
  if (onPaint)
    form.OnPaint = [&](TObject*) {
      form.Canvas().Brush().SetColor(colour);
      form.Canvas().FillRect(form.ClientRect());
    };
  form.Show();
  Turn(*b);
  uint64_t before = display::UploadedPixels();
  for (auto _ : state) {
    colour ^= 0x00FFFFFF;
    if (onPaint) form.Invalidate(); else form.SetColor(colour);
    Turn(*b);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["Mpixels_per_frame"] =
      static_cast<double>(display::UploadedPixels() - before) / 1e6 / static_cast<double>(state.iterations());
  form.Hide();
  Turn(*b);
}
BENCHMARK(BM_FullWindowRepaint)->ArgName("onpaint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

// The peer: a bare SDL2 window of the same size and place, on the same
// connection and with the same hints, filled and brought to the screen whole
// each frame.
void BM_BareSdlRepaint(benchmark::State& state) {
  if (!Backend()) {
    state.SkipWithError("no display (run under scripts/with-display)");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("peer", 0, 0, 1920, 1080, SDL_WINDOW_BORDERLESS);
  if (!window) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_ShowWindow(window);
  // The colours the form paints (0x00204080 as the class library has it, and
  // its inverse), in the surface's own format.
  bool inverse = false;
  for (auto _ : state) {
    inverse = !inverse;
    SDL_PumpEvents();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) break;
    Uint32 colour = inverse ? SDL_MapRGB(surface->format, 0x7F, 0xBF, 0xDF) : SDL_MapRGB(surface->format, 0x80, 0x40, 0x20);
    SDL_FillRect(surface, nullptr, colour);
    SDL_UpdateWindowSurface(window);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  SDL_DestroyWindow(window);
}
BENCHMARK(BM_BareSdlRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ClickToPaintLatency(benchmark::State& state) {
  TDisplayBackend* b = Backend();
  Display* x = b ? XOpenDisplay(nullptr) : nullptr;
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!x || !XTestQueryExtension(x, &ev, &err, &major, &minor)) {
    state.SkipWithError("no display with the XTest extension (run under scripts/with-display)");
    if (x) XCloseDisplay(x);
    return;
  }
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 400, 300);
  TButton* button = NewComponent<TButton>(&form);
  button->SetParent(&form);
  button->SetBounds(50, 50, 120, 40);
  bool down = false;
  uint64_t uploadsAtDown = 0;
  button->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
    down = true;
    uploadsAtDown = display::UploadedPixels();
  };
  form.Show();
  for (int i = 0; i < 20; ++i) Turn(*b);
  TPoint at = button->ClientToScreen({60, 20});
  XTestFakeMotionEvent(x, -1, at.X, at.Y, CurrentTime);
  XFlush(x);
  auto waitFor = [&](auto done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end) {
      Turn(*b);
      if (!done()) b->Wait(1);
    }
    return done();
  };
  for (auto _ : state) {
    down = false;
    auto t0 = std::chrono::steady_clock::now();
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XFlush(x);
    if (!waitFor([&] { return down && display::UploadedPixels() > uploadsAtDown; })) {
      state.SkipWithError("the click never reached the window");
      break;
    }
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    state.PauseTiming();
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    waitFor([&] { return !button->Pressed(); });
    state.ResumeTiming();
  }
  XCloseDisplay(x);
  form.Hide();
  Turn(*b);
}
BENCHMARK(BM_ClickToPaintLatency)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
}  // namespace

BENCHMARK_MAIN();
