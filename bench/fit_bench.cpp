// Cost of the peak fit: the solver alone on regions of several sizes, a set
// of typical 60-channel regions, and a whole region fit on a real spectrum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"

namespace {

constexpr ge::ParamVector kAllFitted{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// A region of `width` channels from channel 101 on with a Poisson peak of
// sigma 3 in the middle on a sloping background, and start values as the
// count-based start routine would give them.
struct Region {
  std::vector<int32_t> counts;
  int lo = 101;
  ge::ParamVector start{};
};

Region makeRegion(int width, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Region r;
  const double centre = r.lo + width / 2 + 0.3, sigma = 3, area = 8000;
  for (int i = 0; i < width; ++i) {
    const double x = r.lo + i;
    const double t = (x - centre) / sigma;
    const double mu = area * std::exp(-t * t / 2) / (2.50662827 * sigma) + 80 - 0.02 * (x - r.lo);
    r.counts.push_back(std::poisson_distribution<int32_t>(mu)(rng));
  }
  // Start values from the counts, through the program's own routine.
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  s->st.chancount = r.lo + width + 10;
  for (int i = 0; i < width; ++i) s->st.spektrum[static_cast<std::size_t>(r.lo + i)] = r.counts[static_cast<std::size_t>(i)];
  int lo = r.lo, hi = r.lo + width - 1;
  ge::startadat(s->st, lo, hi, 0);
  r.start = s->st.fitpar;
  return r;
}

void runFits(benchmark::State& state, const std::vector<Region>& regions) {
  ge::ParamVector par{}, err{}, dyda{};
  std::size_t next = 0;
  int64_t iterations = 0, fits = 0;
  double channels = 0;
  for (const Region& r : regions) channels += static_cast<double>(r.counts.size());
  for (auto _ : state) {
    const Region& r = regions[next];
    next = (next + 1) % regions.size();
    par = r.start;
    const ge::FitSummary sum = ge::fitGaussCounts(r.counts, r.lo, par, kAllFitted, err, dyda);
    benchmark::DoNotOptimize(par);
    iterations += sum.niter;
    ++fits;
  }
  state.counters["niter"] = benchmark::Counter(static_cast<double>(iterations) / static_cast<double>(fits));
  state.counters["channels"] = channels / static_cast<double>(regions.size());
}

// One region size, 16 noise draws in turn.
void BM_FitGauss(benchmark::State& state) {
  std::vector<Region> regions;
  for (uint64_t seed = 1; seed <= 16; ++seed) regions.push_back(makeRegion(static_cast<int>(state.range(0)), seed));
  runFits(state, regions);
}
BENCHMARK(BM_FitGauss)->Arg(40)->Arg(60)->Arg(200)->Arg(2000);

// Typical interactive regions: 50 to 70 channels, 64 noise draws in turn.
void BM_FitGaussTypical(benchmark::State& state) {
  std::vector<Region> regions;
  for (uint64_t seed = 1; seed <= 64; ++seed) regions.push_back(makeRegion(50 + static_cast<int>(seed % 21), seed));
  runFits(state, regions);
}
BENCHMARK(BM_FitGaussTypical)->Repetitions(5)->ReportAggregatesOnly(true);

// A whole region fit (start values, widening, solver, net area, drawing and
// labels of the result window) on the K-40 line of a real background spectrum.
void BM_TartfitRealSpectrum(benchmark::State& state) {
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  s->form.controls["Text1"].caption = std::string(GAMMAEVAL_TEST_DATA) + "/real/";
  s->form.controls["Text2"].caption = "gamma_background_k40_256ch_commadecimal.mca";
  if (!ge::loadSpectrumFile(*s)) {
    state.SkipWithError("test spectrum not readable");
    return;
  }
  s->st.akttart = 0;
  ge::TartRecord& rec = s->st.tart[1];
  rec.tipus = 3;
  for (auto _ : state) {
    rec.xk = 172;
    rec.xv = 196;
    const ge::FitOutcome out = ge::tartfit(*s, 1);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TartfitRealSpectrum);

}  // namespace
