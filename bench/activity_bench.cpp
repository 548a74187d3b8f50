// Cost of the activity chain on given peak areas: the limits calculator,
// an efficiency calibration, the activities, limits and budgets of a soil
// sample with the indices, and a PDF page with an 8192-channel spectrum.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/activity/activity.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/indices.h"
#include "engine/activity/limits.h"
#include "engine/activity/synthetic_lines.h"
#include "engine/report/pdf_writer.h"
#include "engine/report/spectrum_plot.h"
// The tests' small library and calibration source (DDEP data), so that the
// benchmark measures the same chain the tests check.
#include "../tests/engine/activity_fixture.h"

namespace {

void BM_CountingLimits(benchmark::State& state) {
  ge::CountingModel m;
  m.grossCounts = 10394;
  m.liveTimeSeconds = 1;
  m.continuumCounts = 1102;
  m.continuumVariance = 2204;
  m.w = 0.002458;
  m.wRelU = 0.0478;
  for (auto _ : state) benchmark::DoNotOptimize(ge::countingLimits(m));
}
BENCHMARK(BM_CountingLimits);

void BM_EfficiencyCalibration(benchmark::State& state) {
  const ge::NuclideLibrary lib = ge::testlib::testLibrary();
  const auto source = ge::testlib::calibrationSource();
  ge::SyntheticLineOptions o;
  o.liveTimeSeconds = source.timing.liveTimeSeconds;
  const auto peaks = ge::peakAreas(
      ge::syntheticPeaks(lib, ge::testlib::calibrationTruth(source, lib), ge::testlib::trueCurve(), o));
  for (auto _ : state)
    benchmark::DoNotOptimize(ge::calibrateEfficiency(peaks, source.timing, source.certificate, {}, lib));
}
BENCHMARK(BM_EfficiencyCalibration)->Unit(benchmark::kMicrosecond);

// A soil sample: K-40, the U-238, U-235 and Th-232 chains, Cs-137; about 30
// peaks, three of them unresolved pairs.
void BM_ActivitiesLimitsAndIndices(benchmark::State& state) {
  const ge::NuclideLibrary lib = ge::testlib::testLibrary();
  const ge::EfficiencyCurve curve = ge::testlib::fittedCurve(1);
  std::vector<ge::EmitterActivityTruth> truth = {
      {"K-40", 250},    {"Ra-226", 20},   {"Pb-214", 20},   {"Bi-214", 20},   {"U-235", 0.92},
      {"Bi-211", 0.92}, {"Ac-228", 15},   {"Pb-212", 15},   {"Bi-212", 15},   {"Tl-208", 15 * 0.3594},
      {"Cs-137", 2.5}};
  ge::SyntheticLineOptions so;
  so.liveTimeSeconds = 80000;
  ge::ActivityInput in{{80000, 80500, ge::testlib::date("2024-03-01T08:00:00")},
                       ge::syntheticPeaks(lib, truth, ge::testlib::trueCurve(), so),
                       std::nullopt};
  ge::ActivityOptions o;
  o.massKg = 0.5;
  o.massRelU = 0.001;
  state.counters["peaks"] = static_cast<double>(in.peaks.size());
  for (auto _ : state) {
    const ge::ActivityResult r = ge::computeActivities(in, curve, lib, o);
    benchmark::DoNotOptimize(ge::computeIndices(r));
  }
}
BENCHMARK(BM_ActivitiesLimitsAndIndices)->Unit(benchmark::kMillisecond);

void BM_PdfPageWithSpectrum(benchmark::State& state) {
  std::vector<std::int32_t> counts(8192);
  for (std::size_t i = 0; i < counts.size(); ++i)
    counts[i] = static_cast<std::int32_t>(2000 * std::exp(-static_cast<double>(i) / 900.0) + 20 + (i % 97 == 0 ? 5000 : 0));
  for (auto _ : state) {
    ge::PdfWriter w;
    w.setInfo("Report", "gammaeval");
    w.text(56, 60, "Gamma-spectrometric test report", ge::PdfFont::Bold, 16);
    const ge::PlotBox box{56, 110, 483, 200};
    w.polyline(ge::spectrumPolyline(counts, box, ge::fitScale(counts, true)), 0.5);
    for (int row = 0; row < 40; ++row) {
      const double y = 340 + row * 12;
      w.text(56, y, "Ra-226", ge::PdfFont::Regular, 9);
      w.textRight(300, y, "40.1", ge::PdfFont::Regular, 9);
      w.textRight(400, y, "\xC2\xB1 2.3", ge::PdfFont::Regular, 9);
    }
    benchmark::DoNotOptimize(w.finish());
  }
}
BENCHMARK(BM_PdfPageWithSpectrum)->Unit(benchmark::kMicrosecond);

}  // namespace
