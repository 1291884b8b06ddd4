// The same loop-heavy algorithms in VBScript and in JScript on Duktape:
// string building, an arithmetic loop, a bubble sort over an array and host
// method calls. Each benchmark's second argument picks the language.
#include <benchmark/benchmark.h>

#include "platform/script/ScriptControl.h"
#include "tests/support/RecordingObject.h"

namespace {

// RunAlgorithm hands one procedure name to either language, so each function here needs a twin of
// the same name and the same work in kVBScript. The sort's data come from a fixed recurrence, so
// every run sorts the same array: seed 7 gives 7 * 1103 + 12345 = 20066, then 59511. The seed
// stays below 65536, which keeps the product under 73 million, within 32 bits.
const char16_t kJScript[] =
    u"function strings(n) { var s = ''; for (var i = 0; i < n; i++) s = s + 'x' + (i % 10); return s.length; }\r\n"
    u"function arith(n) { var s = 0; for (var i = 0; i < n; i++) { s = s + (i * 3) % 7 - i / 4; } return s; }\r\n"
    u"function sort(n) { var a = []; var seed = 7; for (var i = 0; i < n; i++) { seed = (seed * 1103 + 12345) % 65536; a[i] = seed; }\r\n"
    u"  for (var i = 0; i < n - 1; i++) for (var j = 0; j < n - 1 - i; j++) if (a[j] > a[j + 1]) { var t = a[j]; a[j] = a[j + 1]; a[j + 1] = t; }\r\n"
    u"  return a[0]; }\r\n"
    u"function host(n) { var s = 0; for (var i = 0; i < n; i++) s = s + o.m(i); return s; }\r\n"
    u"function appends(n) { var s = ''; for (var i = 0; i < n; i++) s += 'x'; return s.length; }\r\n";

// VBScript bounds are inclusive: ReDim a(n - 1) makes n elements, and the loops end at n - 1 or n
// - 2 where the JScript ones test with "<". The single slash divides in floating point in both
// languages, so arith adds fractions in each.
const char16_t kVBScript[] =
    u"Function strings(n)\r\nDim s, i\r\ns = \"\"\r\nFor i = 0 To n - 1\r\ns = s & \"x\" & (i Mod 10)\r\nNext\r\n"
    u"strings = Len(s)\r\nEnd Function\r\n"
    u"Function arith(n)\r\nDim s, i\r\ns = 0\r\nFor i = 0 To n - 1\r\ns = s + (i * 3) Mod 7 - i / 4\r\nNext\r\n"
    u"arith = s\r\nEnd Function\r\n"
    u"Function sort(n)\r\nDim a(), seed, i, j, t\r\nReDim a(n - 1)\r\nseed = 7\r\nFor i = 0 To n - 1\r\n"
    u"seed = (seed * 1103 + 12345) Mod 65536\r\na(i) = seed\r\nNext\r\n"
    u"For i = 0 To n - 2\r\nFor j = 0 To n - 2 - i\r\nIf a(j) > a(j + 1) Then\r\nt = a(j)\r\na(j) = a(j + 1)\r\n"
    u"a(j + 1) = t\r\nEnd If\r\nNext\r\nNext\r\nsort = a(0)\r\nEnd Function\r\n"
    u"Function host(n)\r\nDim s, i\r\ns = 0\r\nFor i = 0 To n - 1\r\ns = s + o.m(i)\r\nNext\r\nhost = s\r\nEnd Function\r\n"
    u"Function appends(n)\r\nDim s, i\r\ns = \"\"\r\nFor i = 1 To n\r\ns = s & \"x\"\r\nNext\r\nappends = Len(s)\r\nEnd Function\r\n";

// Only the Run calls are timed; creating the control and compiling the code happen before the
// loop. An argument of 1 picks VBScript, any other value JScript.
void RunAlgorithm(benchmark::State& state, const char16_t* procedure, LONG n) {
  bool vb = state.range(0) == 1;
  script::ScriptControl control;
  control.SetLanguage(vb ? u"VBScript" : u"JScript");
  control.SetTimeout(-1);
  scripttest::RecordingObject* adder = scripttest::MakeAdder();
  control.AddObject(u"o", adder);
  // The scripts' host function reaches this object under the name o. After this release the
  // function keeps no reference of its own and must not use the pointer again.
  adder->Release();
  if (control.AddCode(vb ? kVBScript : kJScript) != S_OK) {
    state.SkipWithError("the script does not compile");
    return;
  }
  // Run takes its arguments as an array of variants; this one has a single element, n, and serves
  // every iteration.
  SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT count;
  VariantInit(&count);
  count.vt = VT_I4;
  count.lVal = n;
  LONG index = 0;
  SafeArrayPutElement(args, &index, &count);
  for (auto _ : state) {
    com::Variant result;
    if (control.Run(procedure, args, result.get()) != S_OK) {
      state.SkipWithError("the run failed");
      // Leaving the loop rather than the function lets the array still be destroyed below. The
      // earlier return on a compile error comes before the array exists.
      break;
    }
    benchmark::DoNotOptimize(result->dblVal);
  }
  state.SetLabel(vb ? "VBScript" : "JScript");
  SafeArrayDestroy(args);
}

// Each pass appends two characters, an x and one digit, so 2000 passes build a string of 4000.
void BM_StringBuilding(benchmark::State& state) { RunAlgorithm(state, u"strings", 2000); }
void BM_ArithmeticLoop(benchmark::State& state) { RunAlgorithm(state, u"arith", 100000); }
// The sort has no early exit: 300 elements cost 300 * 299 / 2 = 44,850 comparisons in either
// language.
void BM_ArraySort(benchmark::State& state) { RunAlgorithm(state, u"sort", 300); }
void BM_HostCalls(benchmark::State& state) { RunAlgorithm(state, u"host", 10000); }
// 200,000 appends of one character: linear in VBScript, whatever the JScript engine does.
void BM_Appends(benchmark::State& state) { RunAlgorithm(state, u"appends", 200000); }

BENCHMARK(BM_StringBuilding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArithmeticLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Appends)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
