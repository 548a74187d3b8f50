// Cost of the line calibrations on a 4096-channel spectrum with thorium,
// potassium and uranium lines (the fits, the redraw of the whole spectrum
// and the solution), and of the peak window's three-peak "O.K.".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "program/calibration/line_calibrations.h"
#include "program/calibration/peak_calibration.h"
#include "program/shell/scripted_operator.h"

namespace {

// Lines at channels 3800 (2614.53 keV), 2150 (1460.8 keV) and 922
// (609.32 keV) on a falling background, exact expected counts.
void naturalSpectrum(ge::AnalysisState& st) {
  const double c[] = {3800, 2150, 922};
  const double sigma[] = {3.37, 2.68, 2.17};
  for (int i = 1; i <= 4096; ++i) {
    double y = 300 * std::exp(-i / 1500.0) + 20;
    for (int k = 0; k < 3; ++k) {
      const double t = (i - c[k]) / sigma[k];
      y += 60000 * std::exp(-t * t / 2) / (2.50662827 * sigma[k]);
    }
    st.spektrum[static_cast<std::size_t>(i)] = static_cast<int32_t>(std::lround(y));
  }
  st.chancount = 4096;
  st.nchan = 4096;
}

template <ge::LineCalibration (*Command)(ge::Session&)>
void BM_LineCalibration(benchmark::State& state) {
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  naturalSpectrum(s->st);
  s->st.rajzmod = 0;  // fits neither drawn nor questioned, as in a quiet batch
  for (auto _ : state) {
    const ge::LineCalibration r = Command(*s);
    if (!r.calibrated) state.SkipWithError("not calibrated");
    benchmark::DoNotOptimize(s->st.aa);
  }
}
BENCHMARK_TEMPLATE(BM_LineCalibration, ge::thkvonal)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_LineCalibration, ge::uecalb)->Unit(benchmark::kMicrosecond);

void BM_PeakWindowThreePeaks(benchmark::State& state) {
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  ge::alt2(*s);
  ge::setPeakCount(*s, 2);
  const char* texts[] = {"609.32", "922", "1460.8", "2150", "2614.53", "3800"};
  for (int i = 0; i < 6; ++i) s->ecal.controls["Text" + std::to_string(i + 1)].caption = texts[i];
  for (auto _ : state) {
    if (!ge::ecalOk(*s)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(s->st.cc);
  }
}
BENCHMARK(BM_PeakWindowThreePeaks);

}  // namespace
