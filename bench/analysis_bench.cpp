// Cost of the automatic analysis: the peak search alone over 16384 channels,
// the continuum, and the whole analysis (search, region fits, width model,
// calibration without the gain, identification) of an 8192-channel germanium
// spectrum with about 100 peaks, synthetic and measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/analysis.h"
#include "engine/analysis/auto_calibration.h"
#include "engine/analysis/peak_search.h"
#include "engine/analysis/region_fit.h"
#include "engine/analysis/synthetic_spectrum.h"
#include "engine/library/library_reader.h"

namespace {

// U and Th series with K-40 and an Eu-152 source: about 100 lines above the
// threshold on an 8192-channel spectrum of 0.35 keV per channel.
ge::SyntheticSpectrumRecipe hpgeRecipe(int32_t channels, double gain) {
  ge::SyntheticSpectrumRecipe s;
  s.channels = channels;
  s.gainKevPerChannel = gain;
  s.offsetKev = 0.3;
  s.fwhmW0 = 1.0;
  s.fwhmW1 = 2.2e-3;
  s.comptonPerPeakCount = 2;
  s.seed = 42;
  for (const char* name : {"K-40", "Ra-226", "Pb-214", "Bi-214", "Ac-228", "Pb-212", "Bi-212", "Tl-208", "Eu-152",
                           "Th-234", "Pa-234m", "U-235", "Cs-137"}) {
    const ge::Nuclide* n = ge::shippedNuclideLibrary().find(name);
    for (const auto& l : n->lines)
      if (l.kind == ge::LineKind::Gamma)
        s.lines.push_back({l.energyKev, 6e5 * n->branchingFromParent * l.emissionProbability *
                                            ge::relativeEfficiencyShape(l.energyKev)});
  }
  return s;
}

std::vector<double> asDouble(const std::vector<int32_t>& c) { return {c.begin(), c.end()}; }

void BM_PeakSearch16384(benchmark::State& state) {
  const auto counts = asDouble(ge::syntheticSpectrum(hpgeRecipe(16384, 0.18)));
  ge::WidthModel w;  // FWHM in channels at 0.18 keV per channel
  w.w0 = 1.0 / (0.18 * 0.18);
  w.w1 = 2.2e-3 * 0.18 / (0.18 * 0.18);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto cands = ge::searchPeaks(counts, w, 3.0);
    found = cands.size();
    benchmark::DoNotOptimize(cands.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_PeakSearch16384)->Unit(benchmark::kMicrosecond);

void BM_SnipContinuum16384(benchmark::State& state) {
  const auto counts = asDouble(ge::syntheticSpectrum(hpgeRecipe(16384, 0.18)));
  ge::WidthModel w;
  w.w0 = 1.0 / (0.18 * 0.18);
  w.w1 = 2.2e-3 * 0.18 / (0.18 * 0.18);
  for (auto _ : state) benchmark::DoNotOptimize(ge::snipContinuum(counts, w).data());
}
BENCHMARK(BM_SnipContinuum16384)->Unit(benchmark::kMicrosecond);

void runAnalysis(benchmark::State& state, const std::vector<int32_t>& counts, ge::RegionFitter fitter = {}) {
  ge::AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  o.regionFitter = std::move(fitter);
  (void)ge::shippedNuclideLibrary();  // read once, outside the timing
  std::size_t peaks = 0, nuclides = 0;
  for (auto _ : state) {
    const auto r = ge::analyzeSpectrum(counts, o);
    if (!r.ok) state.SkipWithError(r.refusal.c_str());
    peaks = r.peaks.size();
    nuclides = r.nuclides.size();
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.counters["nuclides"] = static_cast<double>(nuclides);
}

void BM_AnalyzeSynthetic8192(benchmark::State& state) {
  runAnalysis(state, ge::syntheticSpectrum(hpgeRecipe(8192, 0.35)));
}
BENCHMARK(BM_AnalyzeSynthetic8192)->Unit(benchmark::kMillisecond);

// The same with the plain least-squares Gaussian fit in the regions instead
// of the Poisson multiplet fitter: what the likelihood fits cost.
void BM_AnalyzeSynthetic8192LeastSquaresRegions(benchmark::State& state) {
  runAnalysis(state, ge::syntheticSpectrum(hpgeRecipe(8192, 0.35)), ge::fitRegionGaussians);
}
BENCHMARK(BM_AnalyzeSynthetic8192LeastSquaresRegions)->Unit(benchmark::kMillisecond);

// One doublet region (1.5 FWHM apart) by each fitter.
template <ge::AnalysisRegionFit (*Fit)(const std::vector<int32_t>&, const ge::RegionFitRequest&)>
void BM_DoubletRegion(benchmark::State& state) {
  ge::SyntheticSpectrumRecipe s = hpgeRecipe(4096, 0.25);
  s.lines = {{700, 20000}, {702.9, 8000}};
  const auto counts = ge::syntheticSpectrum(s);
  ge::RegionFitRequest rq;
  rq.firstChannel = 2760;
  rq.lastChannel = 2840;
  rq.centroids = {2799, 2811};
  rq.sigmas = {3.1, 3.1};
  for (auto _ : state) benchmark::DoNotOptimize(Fit(counts, rq));
}
BENCHMARK(BM_DoubletRegion<ge::fitRegionMultiplet>)->Name("BM_DoubletRegion/multiplet")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DoubletRegion<ge::fitRegionGaussians>)->Name("BM_DoubletRegion/least_squares")->Unit(benchmark::kMicrosecond);

std::vector<int32_t> speCounts(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::vector<int32_t> c;
  while (std::getline(f, line))
    if (line.rfind("$DATA:", 0) == 0) {
      std::getline(f, line);
      int a = 0, b = -1;
      std::istringstream(line) >> a >> b;
      for (int i = a; i <= b && std::getline(f, line); ++i) c.push_back(std::stoi(line));
      break;
    }
  return c;
}

// The same spectrum with a 4 % low-energy tail on every peak and 100 times
// the counts (a day-long count): the tail is measured on the strong peaks
// and carried by every region fit; the difference to BM_AnalyzeSynthetic8192
// is what the tails cost.
void BM_AnalyzeTailed8192(benchmark::State& state) {
  ge::SyntheticSpectrumRecipe s = hpgeRecipe(8192, 0.35);
  s.tailFraction = 0.04;
  s.tailLengthSigmas = 1.5;
  for (auto& l : s.lines) l.area *= 100;
  ge::AnalysisOptions o;
  o.calibration = ge::ProgramCalibration{0.35, 0.3, 0};
  const auto counts = ge::syntheticSpectrum(s);
  std::size_t peaks = 0;
  double tail = 0;
  for (auto _ : state) {
    const auto r = ge::analyzeSpectrum(counts, o);
    if (!r.ok) state.SkipWithError(r.refusal.c_str());
    peaks = r.peaks.size();
    tail = r.fwhm.tailFraction;
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.counters["tail"] = tail;
}
BENCHMARK(BM_AnalyzeTailed8192)->Unit(benchmark::kMillisecond);

// A comb of 200 equal strong peaks 12.5 keV apart on 8192 channels.
void BM_AnalyzeComb200(benchmark::State& state) {
  ge::SyntheticSpectrumRecipe s;
  s.channels = 8192;
  s.gainKevPerChannel = 0.35;
  s.fwhmW0 = 1.0;
  s.fwhmW1 = 2.2e-3;
  s.continuumFlatPerKev = 20;
  s.continuumExpPerKev = 0;
  s.seed = 51;
  for (int i = 0; i < 200; ++i) s.lines.push_back({50 + 12.5 * i, 2e4});
  const auto counts = ge::syntheticSpectrum(s);
  ge::AnalysisOptions o;
  o.calibration = ge::ProgramCalibration{0.35, 0, 0};
  std::size_t peaks = 0;
  for (auto _ : state) {
    const auto r = ge::analyzeSpectrum(counts, o);
    if (!r.ok) state.SkipWithError(r.refusal.c_str());
    peaks = r.peaks.size();
  }
  state.counters["peaks"] = static_cast<double>(peaks);
}
BENCHMARK(BM_AnalyzeComb200)->Unit(benchmark::kMillisecond);

void BM_AnalyzeMeasuredKelp8192(benchmark::State& state) {
  runAnalysis(state, speCounts(GAMMAEVAL_TEST_DATA "/analysis/mendocino.spe"));
}
BENCHMARK(BM_AnalyzeMeasuredKelp8192)->Unit(benchmark::kMillisecond);

}  // namespace
