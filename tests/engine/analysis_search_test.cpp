// Peak search against truth: synthetic spectra with known lines at chosen
// significances (fixed seeds), recall and false peaks; doublets; the width
// model; the continuum; the Poisson generator the truth is drawn with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>

#include "analysis_support.h"
#include "engine/analysis/peak_search.h"
#include "engine/analysis/region_fit.h"
#include "engine/analysis/width_model.h"

namespace ge {
namespace {

using test::areaForSignificance;

TEST(PoissonSource, MeanAndVarianceMatchAcrossRegimes) {
  for (double mean : {0.3, 4.0, 29.0, 31.0, 250.0, 1.0e5}) {
    PoissonSource rng(12345);
    const int n = 20000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
      const double k = static_cast<double>(rng.poisson(mean));
      sum += k;
      sum2 += k * k;
    }
    const double m = sum / n, v = sum2 / n - m * m;
    EXPECT_NEAR(m, mean, 5 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(v / mean, 1.0, 0.06) << mean;
  }
}

TEST(SyntheticSpectrum, SameSeedSameCountsAndPeakAreaAsAsked) {
  auto s = test::germaniumRecipe(4096, 0.5, 7);
  s.continuumFlatPerKev = 0;
  s.continuumExpPerKev = 0;
  s.lines = {{661.657, 10000}};
  const auto a = syntheticSpectrum(s), b = syntheticSpectrum(s);
  EXPECT_EQ(a, b);
  s.noiseless = true;
  const auto mu = syntheticExpectation(s);
  EXPECT_NEAR(std::accumulate(mu.begin(), mu.end(), 0.0), 10000, 1e-6);
  // The centroid sits at channel (E - offset) / gain.
  double m1 = 0;
  for (std::size_t i = 0; i < mu.size(); ++i) m1 += mu[i] * static_cast<double>(i + 1);
  EXPECT_NEAR(m1 / 10000, (661.657 - 0.3) / 0.5, 1e-6);
}

// Lines every 120 channels at the given significance on a falling continuum.
struct Truth {
  std::vector<int32_t> counts;
  std::vector<double> channels;
  SyntheticSpectrumRecipe recipe;
};

Truth linesAtSignificance(double z, uint64_t seed) {
  Truth t;
  t.recipe = test::germaniumRecipe(4096, 0.5, seed);
  for (double e = 80; e < 1950; e += 60) {
    t.recipe.lines.push_back({e, areaForSignificance(t.recipe, e, z)});
    t.channels.push_back((e - t.recipe.offsetKev) / t.recipe.gainKevPerChannel);
  }
  t.counts = syntheticSpectrum(t.recipe);
  return t;
}

struct Score {
  int found = 0, truth = 0, falsePeaks = 0;
};

Score score(const Truth& t, const AnalysisResult& r) {
  Score s;
  s.truth = static_cast<int>(t.channels.size());
  std::vector<bool> hit(t.channels.size(), false);
  for (const auto& p : r.peaks) {
    bool matched = false;
    for (std::size_t i = 0; i < t.channels.size(); ++i)
      if (std::abs(p.centroid - t.channels[i]) < 3) {
        hit[i] = true;
        matched = true;
      }
    if (!matched) ++s.falsePeaks;
  }
  for (bool h : hit) s.found += h;
  return s;
}

struct RecallRow {
  double z;
  double minRecall;
  double maxFalsePerSpectrum;
};

class RecallBySignificance : public ::testing::TestWithParam<RecallRow> {};

// The threshold is 3 standard deviations; a line of significance z (area over
// the standard deviation of the counts under it) is found with the recall
// below, over 10 seeds; false peaks are counted over the whole spectrum.
TEST_P(RecallBySignificance, FoundAndFalsePeaks) {
  const auto row = GetParam();
  Score total;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    const auto t = linesAtSignificance(row.z, seed);
    AnalysisOptions o;
    o.calibration = ProgramCalibration{t.recipe.gainKevPerChannel, t.recipe.offsetKev, 0};
    const auto r = analyzeSpectrum(t.counts, o);
    ASSERT_TRUE(r.ok) << r.refusal;
    const auto s = score(t, r);
    total.found += s.found;
    total.truth += s.truth;
    total.falsePeaks += s.falsePeaks;
  }
  const double recall = static_cast<double>(total.found) / total.truth;
  const double falsePerSpectrum = total.falsePeaks / 10.0;
  std::printf("significance %.0f: recall %.3f, false peaks per 4096-channel spectrum %.1f\n", row.z, recall,
              falsePerSpectrum);
  EXPECT_GE(recall, row.minRecall);
  EXPECT_LE(falsePerSpectrum, row.maxFalsePerSpectrum);
}

INSTANTIATE_TEST_SUITE_P(Rows, RecallBySignificance,
                         ::testing::Values(RecallRow{3, 0.25, 4}, RecallRow{4, 0.5, 4}, RecallRow{5, 0.8, 4},
                                           RecallRow{7, 0.97, 4}, RecallRow{10, 1.0, 4}, RecallRow{30, 1.0, 4}));

TEST(PeakSearch, NoLinesFewFalsePeaks) {
  int falsePeaks = 0;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    auto s = test::germaniumRecipe(4096, 0.5, seed);
    const auto counts = syntheticSpectrum(s);
    AnalysisOptions o;
    o.calibration = ProgramCalibration{0.5, 0.3, 0};
    o.widthLine = WidthLine{0.0006, 0.55};
    const auto r = analyzeSpectrum(counts, o);
    ASSERT_TRUE(r.ok);
    falsePeaks += static_cast<int>(r.peaks.size());
  }
  std::printf("continuum only: %.1f false peaks per 4096-channel spectrum at 3 sigma\n", falsePeaks / 10.0);
  EXPECT_LE(falsePeaks, 30);
}

struct DoubletRow {
  double separationFwhm;
  double areaRatio;
};

class Doublet : public ::testing::TestWithParam<DoubletRow> {};

// Two strong lines closer than the grouping distance are fitted as a multiplet
// and come out as two peaks with their areas.
TEST_P(Doublet, FoundAsTwoPeaks) {
  const auto row = GetParam();
  auto s = test::germaniumRecipe(4096, 0.25, 3);
  const double e1 = 700, f = test::fwhmKev(s, e1), e2 = e1 + row.separationFwhm * f;
  const double a1 = 20000, a2 = a1 * row.areaRatio;
  s.lines = {{e1, a1}, {e2, a2}, {200, 20000}, {300, 20000}, {450, 15000}, {900, 15000}, {980, 15000}};
  const auto counts = syntheticSpectrum(s);
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.25, 0.3, 0};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok);
  std::vector<const FoundPeak*> near;
  for (const auto& p : r.peaks)
    if (p.energy > e1 - 2 * f && p.energy < e2 + 2 * f) near.push_back(&p);
  ASSERT_EQ(near.size(), 2u) << "separation " << row.separationFwhm;
  EXPECT_TRUE(near[0]->multiplet);
  EXPECT_NEAR(near[0]->energy, e1, 0.15 * f);
  EXPECT_NEAR(near[1]->energy, e2, 0.15 * f);
  EXPECT_NEAR(near[0]->area, a1, 4 * near[0]->areaErr + 0.03 * a1);
  EXPECT_NEAR(near[1]->area, a2, 4 * near[1]->areaErr + 0.03 * a2);
}

INSTANTIATE_TEST_SUITE_P(Rows, Doublet,
                         ::testing::Values(DoubletRow{1.0, 1.0}, DoubletRow{1.2, 0.3}, DoubletRow{1.5, 1.0},
                                           DoubletRow{2.0, 0.1}, DoubletRow{2.5, 1.0}));

// A strong peak whose shape is not quite Gaussian (here a low-energy
// shoulder of 1.5 % of its area, as incomplete charge collection makes) is one
// peak: the shoulder is within the shape error allowed for its neighbour.
TEST(PeakSearch, ShoulderOfAStrongPeakIsNotAPeak) {
  auto s = test::germaniumRecipe(8192, 0.38, 21);
  const double f = test::fwhmKev(s, 1460.8);
  s.lines = {{1460.8, 180000}, {1460.8 - 0.9 * f, 2700}, {609.3, 4000}, {2614.5, 3000}, {351.9, 4000}, {911.2, 1500}};
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.38, 0.3, 0};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok);
  int near = 0;
  for (const auto& p : r.peaks)
    if (std::abs(p.energy - 1460.8) < 3 * f) ++near;
  EXPECT_EQ(near, 1);
}

TEST(WidthModel, FittedToTheStrongPeaksOfASpectrum) {
  auto s = test::germaniumRecipe(8192, 0.25, 11);
  s.lines = test::naturalLines(3000);
  const auto counts = syntheticSpectrum(s);
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.25, 0.3, 0};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok);
  for (double e : {250.0, 600.0, 1400.0, 2600.0}) {
    const double got = std::sqrt(r.fwhm.w0 + r.fwhm.w1 * e + r.fwhm.w2 * e * e);
    EXPECT_NEAR(got, test::fwhmKev(s, e), 0.06 * test::fwhmKev(s, e)) << e;
  }
}

TEST(WidthModel, OutlierLeftOutAndDegreeFollowsPointCount) {
  std::vector<WidthPoint> pts;
  for (int i = 0; i < 10; ++i) {
    const double x = 200.0 * (i + 1);
    pts.push_back({x, std::sqrt(4 + 0.01 * x), 0.02});
  }
  pts.push_back({1000, 9.0, 0.05});  // an annihilation-like broad peak
  const auto m = fitWidthModel(pts);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->fwhm(1000), std::sqrt(14.0), 0.02);
  EXPECT_FALSE(fitWidthModel({}));
  const auto one = fitWidthModel({{500, 3, 0.1}});
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->fwhm(10), 3, 1e-9);
}

TEST(Continuum, SnipFollowsTheContinuumUnderPeaks) {
  auto s = test::germaniumRecipe(4096, 0.5, 5);
  s.continuumFlatPerKev = 200;
  s.lines = test::naturalLines(5000);  // the 609 keV peak stands 250 times above its continuum
  s.noiseless = true;
  const auto mu = syntheticExpectation(s);
  auto bare = s;
  bare.lines.clear();
  const auto truth = syntheticExpectation(bare);
  WidthModel w;
  w.w0 = 9;
  w.w1 = 0.002;
  const auto b = snipContinuum(mu, w);
  ASSERT_EQ(b.size(), mu.size());
  // Under the 609 keV peak and away from the spectrum ends.
  for (double e : {351.932, 609.312, 1460.822}) {
    const auto i = static_cast<std::size_t>(std::lround((e - 0.3) / 0.5)) - 1;
    EXPECT_NEAR(b[i], truth[i], 0.08 * truth[i]) << e;
  }
}

TEST(RegionFit, PluggedFitterIsUsed) {
  auto s = test::germaniumRecipe(2048, 0.5, 9);
  s.lines = {{300, 5000}, {600, 5000}};
  const auto counts = syntheticSpectrum(s);
  int calls = 0;
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.5, 0.3, 0};
  o.thresholdSigma = 6;  // the two lines only, no chance peak
  o.regionFitter = [&](const std::vector<int32_t>& c, const RegionFitRequest& rq) {
    ++calls;
    return fitRegionGaussians(c, rq);
  };
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(r.peaks.size(), 2u);
}

// A fitted area's uncertainty covers the truth as often as it says.
TEST(RegionFit, AreaUncertaintyCoversTheTruth) {
  int inside = 0, total = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    auto s = test::germaniumRecipe(1024, 0.5, seed);
    s.lines = {{250, 3000}};
    const auto counts = syntheticSpectrum(s);
    RegionFitRequest rq;
    const double c = (250 - 0.3) / 0.5, sigma = test::fwhmKev(s, 250) / 0.5 / 2.35482;
    rq.firstChannel = static_cast<int32_t>(c - 12);
    rq.lastChannel = static_cast<int32_t>(c + 12);
    rq.centroids = {c + 0.7};
    rq.sigmas = {sigma};
    const auto fit = fitRegionGaussians(counts, rq);
    ASSERT_TRUE(fit.ok);
    ++total;
    if (std::abs(fit.peaks[0].area - 3000) <= fit.peaks[0].areaErr) ++inside;
  }
  const double coverage = static_cast<double>(inside) / total;
  std::printf("1-sigma coverage of fitted areas: %.3f\n", coverage);
  EXPECT_NEAR(coverage, 0.683, 0.09);
}

}  // namespace
}  // namespace ge
