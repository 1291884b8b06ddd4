// Host calls per second from JScript against the same loop calling a script
// function, and a script object's method (which takes the bridge's plain path).
#include <benchmark/benchmark.h>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {

// Passed to the script loops as n and used again for the item count, so the reported rate holds
// only while both read this constant.
constexpr LONG kCallsPerRun = 10000;

void RunLoop(benchmark::State& state, const char16_t* procedure) {
  script::ScriptControl control;
  control.SetLanguage(u"JScript");
  control.SetTimeout(-1);
  scripttest::RecordingObject* adder = scripttest::MakeAdder();
  control.AddObject(u"o", adder);
  // Drops this function's own reference; hostLoop still calls the object as o, so from here it
  // depends on the reference the control keeps.
  adder->Release();
  control.AddCode(
      u"function f(x) { return x + 1; }\r\n"
      u"var local = { m: function (x) { return x + 1; } };\r\n"
      u"function hostLoop(n) { var s = 0; for (var i = 0; i < n; i++) s += o.m(i); return s; }\r\n"
      u"function scriptLoop(n) { var s = 0; for (var i = 0; i < n; i++) s += f(i); return s; }\r\n"
      u"function methodLoop(n) { var s = 0; for (var i = 0; i < n; i++) s += local.m(i); return s; }\r\n");
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT n;
  VariantInit(&n);
  n.vt = VT_I4;
  n.lVal = kCallsPerRun;
  LONG index = 0;
  // The array takes its own copy of n, and a VT_I4 owns no memory, so n needs no VariantClear.
  SafeArrayPutElement(args, &index, &n);
  for (auto _ : state) {
    com::Variant result;
    control.Run(procedure, args, result.get());
    benchmark::DoNotOptimize(result->dblVal);
  }
  // One iteration is one Run of 10000 calls, so 3 iterations count as 30000 items and items per
  // second reads as calls per second.
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  SafeArrayDestroy(args);
}

void BM_HostMethodCalls(benchmark::State& state) { RunLoop(state, u"hostLoop"); }
void BM_ScriptFunctionCalls(benchmark::State& state) { RunLoop(state, u"scriptLoop"); }
void BM_ScriptMethodCalls(benchmark::State& state) { RunLoop(state, u"methodLoop"); }

BENCHMARK(BM_HostMethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptMethodCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
