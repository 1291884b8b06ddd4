// JScript's regular expressions (matched through PCRE2 under the run's time
// limit) against the same script on a bare Duktape heap, whose own matcher
// the engine replaces: an exec loop, a test loop, a global replace and a split,
// and a plain method-call loop for what the engine's calls cost by themselves.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {

// 100 matches of the exec and test patterns per pass over the text.
constexpr LONG kPasses = 100;
constexpr int64_t kMatchesPerPass = 100;

const char kScript[] =
    "var s = new Array(101).join('word 42 ');\n"
    "function execLoop(n) { var re = /\\d+/g, c = 0; for (var k = 0; k < n; k++) { while (re.exec(s)) c++; } "
    "return c; }\n"
    "function testLoop(n) { var re = /\\d+/g, c = 0; for (var k = 0; k < n; k++) { while (re.test(s)) c++; } "
    "return c; }\n"
    "function replaceAll(n) { var c = 0; for (var k = 0; k < n; k++) c += s.replace(/\\d+/g, 'y').length; "
    "return c; }\n"
    "function splitAll(n) { var c = 0; for (var k = 0; k < n; k++) c += s.split(/ \\d+ /).length; return c; }\n"
    // What a method call in a loop costs either way, without a match.
    "var o = { m: function (x) { return x; } };\n"
    "function callLoop(n) { var c = 0; for (var k = 0; k < n; k++) { for (var j = 0; j < 100; j++) "
    "if (o.m(s)) c++; } return c; }\n";

std::u16string Widen(const char* s) {
  std::u16string out;
  while (*s) out += static_cast<char16_t>(*s++);
  return out;
}

void Ours(benchmark::State& state, const char16_t* procedure) {
  script::ScriptControl control;
  control.SetLanguage(u"JScript");
  // Every match is bounded, as in a real run.
  control.SetTimeout(600000);
  control.AddCode(Widen(kScript));
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT n;
  VariantInit(&n);
  n.vt = VT_I4;
  n.lVal = kPasses;
  LONG index = 0;
  SafeArrayPutElement(args, &index, &n);
  double check = 0;
  for (auto _ : state) {
    com::Variant result;
    control.Run(procedure, args, result.get());
    check = result->vt == VT_I4 ? result->lVal : result->dblVal;
    benchmark::DoNotOptimize(check);
  }
  if (check <= 0) state.SkipWithError("the script gave no result");
  state.SetItemsProcessed(state.iterations() * kPasses * kMatchesPerPass);
  SafeArrayDestroy(args);
}

// The same script with Duktape's own regular expressions.
void Peer(benchmark::State& state, const char* procedure) {
  duk_context* ctx = duk_create_heap_default();
  if (duk_peval_string(ctx, kScript) != 0) state.SkipWithError("the script did not compile");
  duk_pop(ctx);
  double check = 0;
  for (auto _ : state) {
    duk_get_global_string(ctx, procedure);
    duk_push_int(ctx, kPasses);
    if (duk_pcall(ctx, 1) != 0) state.SkipWithError("the script failed");
    check = duk_get_number(ctx, -1);
    duk_pop(ctx);
    benchmark::DoNotOptimize(check);
  }
  if (check <= 0) state.SkipWithError("the script gave no result");
  state.SetItemsProcessed(state.iterations() * kPasses * kMatchesPerPass);
  duk_destroy_heap(ctx);
}

void BM_MethodCallLoop(benchmark::State& state) { Ours(state, u"callLoop"); }
void BM_MethodCallLoopDuktape(benchmark::State& state) { Peer(state, "callLoop"); }
void BM_ExecLoop(benchmark::State& state) { Ours(state, u"execLoop"); }
void BM_ExecLoopDuktape(benchmark::State& state) { Peer(state, "execLoop"); }
void BM_TestLoop(benchmark::State& state) { Ours(state, u"testLoop"); }
void BM_TestLoopDuktape(benchmark::State& state) { Peer(state, "testLoop"); }
void BM_ReplaceGlobal(benchmark::State& state) { Ours(state, u"replaceAll"); }
void BM_ReplaceGlobalDuktape(benchmark::State& state) { Peer(state, "replaceAll"); }
void BM_Split(benchmark::State& state) { Ours(state, u"splitAll"); }
void BM_SplitDuktape(benchmark::State& state) { Peer(state, "splitAll"); }

BENCHMARK(BM_MethodCallLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodCallLoopDuktape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecLoopDuktape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestLoopDuktape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceGlobal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceGlobalDuktape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitDuktape)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
