// Cost of the activity chain: the limits calculator, an efficiency
// calibration, the activities, limits and budgets of a soil sample with the
// indices, the whole chain on an 8192-channel spectrum (analysis,
// activities, limits, indices), one sample of a sheet (its file read too),
// and the PDF report. Nuclear data: the shipped library (DDEP).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/activity/activity.h"
#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/indices.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/limits.h"
#include "engine/activity/sample_chain.h"
#include "engine/activity/synthetic_lines.h"
#include "engine/activity/synthetic_sample.h"
#include "engine/formats/extra_formats.h"
#include "engine/formats/format_writers.h"
#include "engine/library/library_reader.h"
#include "engine/report/activity_report.h"
#include "engine/report/pdf_writer.h"
#include "engine/report/spectrum_plot.h"

namespace {

const ge::NuclideLibrary& lib() { return ge::shippedNuclideLibrary(); }

ge::ChainSpectrum chainOf(const ge::Spectrum& s) {
  ge::ChainSpectrum c;
  c.counts = s.counts;
  c.timing = {*s.liveTimeSeconds, *s.realTimeSeconds, ge::parseIsoDate(s.startTime)};
  c.analysis.calibration = *ge::programCalibration(*s.energyCalibration);
  c.analysis.calibrationSource = ge::CalibrationSource::File;
  return c;
}

// The example's calibration, background and soil, evaluated once.
struct Example {
  ge::ActivityExample x = ge::activityExample(1);
  std::vector<ge::CertificateEntry> certificate;
  ge::EfficiencyCurve curve;
  ge::AnalysedBackground background;
  ge::Spectrum soil;
  ge::SampleChainOptions options;

  Example() {
    certificate = ge::readCertificate(ge::exampleCertificateCsv(x), "certificate.csv", lib()).entries;
    const ge::ChainSpectrum cal = chainOf(ge::syntheticMeasurement(lib(), x.setup, x.calibration));
    ge::AnalysisOptions ao = cal.analysis;
    ao.library = &lib();
    curve = ge::calibrateEfficiency(ge::peakAreasOf(ge::analyzeSpectrum(cal.counts, ao)), cal.timing, certificate,
                                    {}, lib())
                .curve;
    background = ge::analyzeBackground(chainOf(ge::syntheticMeasurement(lib(), x.setup, x.background)), lib());
    soil = ge::syntheticMeasurement(lib(), x.setup, x.samples[0].measurement);
    options.activity.massKg = x.samples[0].massKg;
  }
};

const Example& example() {
  static const Example e;
  return e;
}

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
  const Example& e = example();
  ge::SyntheticLineOptions o;
  o.liveTimeSeconds = e.x.calibration.liveTimeSeconds;
  const auto peaks = ge::peakAreas(ge::syntheticPeaks(
      lib(), ge::emitterActivities(lib(), e.x.calibration.activities, o.liveTimeSeconds), e.x.setup.efficiency, o));
  const ge::CountTiming timing{o.liveTimeSeconds, o.liveTimeSeconds, ge::parseIsoDate(e.x.calibration.start)};
  for (auto _ : state) benchmark::DoNotOptimize(ge::calibrateEfficiency(peaks, timing, e.certificate, {}, lib()));
}
BENCHMARK(BM_EfficiencyCalibration)->Unit(benchmark::kMicrosecond);

// The soil's fitted peaks (about 60, some unresolved pairs): activities,
// limits, budgets and indices.
void BM_ActivitiesLimitsAndIndices(benchmark::State& state) {
  const Example& e = example();
  const ge::SyntheticMeasurement& m = e.x.samples[0].measurement;
  ge::SyntheticLineOptions so;
  so.liveTimeSeconds = m.liveTimeSeconds;
  ge::ActivityInput in{{m.liveTimeSeconds, m.liveTimeSeconds * 1.01, ge::parseIsoDate(m.start)},
                       ge::syntheticPeaks(lib(), ge::emitterActivities(lib(), m.activities, m.liveTimeSeconds),
                                          e.curve, so),
                       std::nullopt};
  ge::ActivityOptions o;
  o.massKg = 0.5;
  o.massRelU = 0.001;
  state.counters["peaks"] = static_cast<double>(in.peaks.size());
  for (auto _ : state) {
    const ge::ActivityResult r = ge::computeActivities(in, e.curve, lib(), o);
    benchmark::DoNotOptimize(ge::computeIndices(r));
  }
}
BENCHMARK(BM_ActivitiesLimitsAndIndices)->Unit(benchmark::kMillisecond);

// The whole chain for one 8192-channel sample: analysis (search, fits,
// identification), window measurements, activities, limits, indices.
void BM_SampleChain8192(benchmark::State& state) {
  const Example& e = example();
  const ge::ChainSpectrum s = chainOf(e.soil);
  for (auto _ : state)
    benchmark::DoNotOptimize(ge::evaluateSample(s, &e.background, e.curve, lib(), e.options));
}
BENCHMARK(BM_SampleChain8192)->Unit(benchmark::kMillisecond);

// One row of a sheet: the SPE file's bytes read, then the chain.
void BM_SheetSample(benchmark::State& state) {
  const Example& e = example();
  const std::string bytes = ge::writeSpe(e.soil);
  for (auto _ : state) {
    const ge::ReadResult r = ge::readExtraFormat(ge::SpectrumFormat::Spe, bytes, {});
    benchmark::DoNotOptimize(ge::evaluateSample(chainOf(r.spectrum), &e.background, e.curve, lib(), e.options));
  }
  state.counters["samples_per_minute"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 60, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SheetSample)->Unit(benchmark::kMillisecond);

void BM_ActivityReportPdf(benchmark::State& state) {
  const Example& e = example();
  const ge::SampleChainResult r = ge::evaluateSample(chainOf(e.soil), &e.background, e.curve, lib(), e.options);
  ge::ActivityReportInput in;
  in.sample = "soil";
  in.spectrumFile = "soil.spe";
  in.massKg = 0.5;
  in.efficiency = &e.curve;
  in.counts = e.soil.counts;
  in.aa = r.analysis.calibration.aa;
  in.bb = r.analysis.calibration.bb;
  in.activities = &r.activities;
  in.indices = r.indices ? &*r.indices : nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(ge::activityReportPdf(in));
}
BENCHMARK(BM_ActivityReportPdf)->Unit(benchmark::kMillisecond);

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
