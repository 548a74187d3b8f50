// Hostile and degenerate spectra: a clear result or a refusal, never a crash,
// a hang or a number that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis_support.h"

namespace ge {
namespace {

void expectFinite(const AnalysisResult& r) {
  EXPECT_TRUE(std::isfinite(r.calibration.aa) && std::isfinite(r.calibration.bb) && std::isfinite(r.calibration.cc));
  EXPECT_TRUE(std::isfinite(r.fwhm.w0) && std::isfinite(r.fwhm.w1) && std::isfinite(r.fwhm.w2));
  for (const auto& p : r.peaks) {
    for (double v : {p.centroid, p.centroidErr, p.energy, p.energyErr, p.area, p.areaErr, p.fwhmKev, p.significance})
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(p.regionFirst, p.regionLast);
  }
  for (auto i : r.unassigned) EXPECT_LT(i, r.peaks.size());
}

struct Case {
  const char* name;
  std::vector<int32_t> counts;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"OneChannel", {17}});
  c.push_back({"TwoChannels", {0, 5}});
  c.push_back({"Flat", std::vector<int32_t>(4096, 100)});
  c.push_back({"AllZero", std::vector<int32_t>(4096, 0)});
  std::vector<int32_t> spike(4096, 0);
  spike[2000] = 1000000;
  c.push_back({"OneSpike", spike});
  std::vector<int32_t> spikeOnFlat(4096, 50);
  spikeOnFlat[10] = 1 << 30;
  c.push_back({"SpikeAtTheStart", spikeOnFlat});
  c.push_back({"Saturated", std::vector<int32_t>(8192, std::numeric_limits<int32_t>::max())});
  std::vector<int32_t> half(8192, 1000);
  for (std::size_t i = 4000; i < half.size(); ++i) half[i] = std::numeric_limits<int32_t>::max();
  c.push_back({"SaturatedHalf", half});
  std::vector<int32_t> negative(2048, 30);
  for (std::size_t i = 0; i < negative.size(); i += 7) negative[i] = -1000;
  c.push_back({"NegativeCounts", negative});
  std::vector<int32_t> comb(30000, 0);
  for (std::size_t i = 0; i < comb.size(); i += 2) comb[i] = 1000;
  c.push_back({"Comb30000", comb});
  auto s = test::germaniumRecipe(30000, 0.1, 4);
  s.lines = test::naturalLines(2000);
  c.push_back({"Natural30000", syntheticSpectrum(s)});
  return c;
}

class DegenerateSpectrum : public ::testing::TestWithParam<Case> {};

TEST_P(DegenerateSpectrum, ResultOrRefusalNeverNaN) {
  for (bool autoCal : {false, true}) {
    AnalysisOptions o;
    if (autoCal) o.autoCalibrate = {"natural"};
    else o.calibration = ProgramCalibration{0.5, 0, 0};
    const auto r = analyzeSpectrum(GetParam().counts, o);
    if (!r.ok) {
      EXPECT_FALSE(r.refusal.empty());
      EXPECT_TRUE(r.peaks.empty());
    }
    expectFinite(r);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DegenerateSpectrum, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(DegenerateSpectrum, FlatAndEmptyHaveNoPeaks) {
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.5, 0, 0};
  EXPECT_TRUE(analyzeSpectrum(std::vector<int32_t>(4096, 0), o).peaks.empty());
  EXPECT_TRUE(analyzeSpectrum(std::vector<int32_t>(4096, 100), o).peaks.empty());
  EXPECT_TRUE(analyzeSpectrum(std::vector<int32_t>(8192, std::numeric_limits<int32_t>::max()), o).peaks.empty());
}

TEST(DegenerateSpectrum, EveryLengthFrom1To64) {
  for (int n = 1; n <= 64; ++n) {
    std::vector<int32_t> c(static_cast<std::size_t>(n), 3);
    c[static_cast<std::size_t>(n / 2)] = 500;
    AnalysisOptions o;
    o.autoCalibrate = {"natural"};
    expectFinite(analyzeSpectrum(c, o));
    o.autoCalibrate.clear();
    expectFinite(analyzeSpectrum(c, o));
  }
}

struct Refusal {
  const char* name;
  std::size_t channels;
  AnalysisOptions options;
  const char* message;
};

std::vector<Refusal> refusals() {
  std::vector<Refusal> r;
  r.push_back({"Empty", 0, {}, "the spectrum has no channels"});
  r.push_back({"TooLong", 30001, {}, "more than 30000 channels"});
  AnalysisOptions zero;
  zero.thresholdSigma = 0;
  r.push_back({"ZeroThreshold", 100, zero, "the threshold must be a number of standard deviations above 0"});
  AnalysisOptions nan;
  nan.thresholdSigma = std::nan("");
  r.push_back({"NanThreshold", 100, nan, "the threshold must be a number of standard deviations above 0"});
  AnalysisOptions range;
  range.fromKev = 500;
  range.toKev = 400;
  r.push_back({"EmptyRange", 100, range, "the energy range is empty"});
  AnalysisOptions cal;
  cal.calibration = ProgramCalibration{std::numeric_limits<double>::infinity(), 0, 0};
  r.push_back({"InfiniteCalibration", 100, cal, "the calibration is not a set of numbers"});
  AnalysisOptions width;
  width.widthLine = WidthLine{std::nan(""), 1};
  r.push_back({"NanWidth", 100, width, "the width line is not a pair of numbers"});
  return r;
}

class RefusedOptions : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedOptions, SaysWhy) {
  const auto r = analyzeSpectrum(std::vector<int32_t>(GetParam().channels, 10), GetParam().options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.refusal, GetParam().message);
  EXPECT_TRUE(r.peaks.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedOptions, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

TEST(GivenWidth, WidthLineUsedAndReported) {
  auto s = test::germaniumRecipe(4096, 0.5, 12);
  s.lines = test::naturalLines(3000);
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.5, 0.3, 0};
  o.widthLine = WidthLine{0.0004, 0.5};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok);
  const double e = 1000, sigma = 0.0004 * e + 0.5;
  EXPECT_NEAR(std::sqrt(r.fwhm.w0 + r.fwhm.w1 * e + r.fwhm.w2 * e * e), 2.3548200450309493 * sigma, 1e-9);
  for (const auto& p : r.peaks) EXPECT_NEAR(p.fwhmKev, 2.35482 * (0.0004 * p.energy + 0.5), 0.05 * p.fwhmKev);
}

}  // namespace
}  // namespace ge
