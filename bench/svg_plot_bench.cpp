#include "program/display/svg_plot.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include "program/display/main_plot.h"
#include "program/display/reference_lines.h"
#include "program/shell/scripted_operator.h"

namespace {

// The main plot of a full 30000-channel spectrum with the uranium overlay,
// written as SVG: one number pair per channel and curve.
void BM_MainPlotSvg(benchmark::State& state) {
  ge::ScriptedOperator op;
  ge::FixedClock clock{std::tm{}};
  auto s = ge::makeSession(op, clock);
  const int n = static_cast<int>(state.range(0));
  s->st.chancount = n;
  s->st.nchan = static_cast<int16_t>(std::min(n, 30000));
  for (int i = 1; i <= n; ++i) s->st.spektrum[static_cast<size_t>(i)] = 1000 + (i * 7919) % 300;
  s->form.xveg = n;
  s->st.aa = 0.1;
  s->st.bb = 0.5;
  ge::loadReferenceTables(s->form);
  ge::rajzolfgv(*s);
  ge::uraniumchain(*s);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = ge::mainPlotSvg(*s, {});
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MainPlotSvg)->Arg(4096)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
