// Parsing a megabyte of form text onto a form, beside a plain scan of the
// same text for its quotes and brackets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/vcl/Forms.h"
#include "runtime/forms/FormParser.h"

namespace {
// Times ParseFormText on a generated form of just over 1 MiB, against a count of quotes and
// brackets in the same text. The benchmark argument is the length of each Caption: 400 gives 2,491
// labels and 4000 only 261, which separates the cost per label from the cost per character. The
// text is built before the timed loop, and both benchmarks report bytes per second.
std::string MegabyteForm(size_t valueLength) {
  std::string code = "FORM {";
  while (code.size() < (1u << 20)) code += "TZDLABEL(Caption=\"" + std::string(valueLength, 'c') + "\") ";
  return code + "}";
}

void BM_ParseFormText(benchmark::State& state) {
  std::string code = MegabyteForm(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto form = std::make_unique<vcl::TForm>(nullptr);
    benchmark::DoNotOptimize(ParseFormText(code, form.get(), false, {}));
    state.PauseTiming();
    // Destroys the form and its contents while the timer is paused.
    form.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(code.size()));
}
BENCHMARK(BM_ParseFormText)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_PlainScan(benchmark::State& state) {
  std::string code = MegabyteForm(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t n = std::count_if(code.begin(), code.end(), [](char c) { return c == '"' || c == '(' || c == ')'; });
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(code.size()));
}
BENCHMARK(BM_PlainScan)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
