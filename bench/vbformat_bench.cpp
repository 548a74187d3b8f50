#include "engine/text/vbformat.h"

#include <benchmark/benchmark.h>

namespace {

// One result-file column: the pattern is parsed and the value rounded on every call.
void BM_FormatResultColumn(benchmark::State& state) {
  double value = 1234.56789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ge::vb::format(value, "######0.000"));
    value += 0.001;
  }
}
BENCHMARK(BM_FormatResultColumn);

void BM_GeneralFormat(benchmark::State& state) {
  double value = 661.657;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ge::vb::general(value));
    value += 0.001;
  }
}
BENCHMARK(BM_GeneralFormat);

void BM_Val(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ge::vb::val("  -1460.82e-1 keV"));
}
BENCHMARK(BM_Val);

}  // namespace
