// The analysis' default region fitter, the Poisson multiplet fitter with the
// widths tied to the width model: its areas cover the truth as often as
// their uncertainties say, tied widths follow the model, a doublet comes
// out as two peaks with their areas, and regions it cannot fit still give a
// finite answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "analysis_support.h"
#include "engine/analysis/region_fit.h"

namespace ge {
namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;

RegionFitRequest around(double centre, double sigma, std::vector<double> centroids, bool fitWidth = false) {
  RegionFitRequest rq;
  rq.firstChannel = static_cast<int32_t>(centre - 7 * sigma);
  rq.lastChannel = static_cast<int32_t>(centre + 7 * sigma);
  rq.centroids = std::move(centroids);
  for (std::size_t i = 0; i < rq.centroids.size(); ++i) rq.sigmas.push_back(sigma);
  rq.fitWidth = fitWidth;
  return rq;
}

struct CoverageRow {
  const char* name;
  double area;
  bool fitWidth;
};

class MultipletCoverage : public ::testing::TestWithParam<CoverageRow> {};

TEST_P(MultipletCoverage, AreaUncertaintyCoversTheTruth) {
  const auto row = GetParam();
  int inside = 0, total = 0;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    auto s = test::germaniumRecipe(1024, 0.5, seed);
    s.lines = {{250, row.area}};
    const auto counts = syntheticSpectrum(s);
    const double c = (250 - 0.3) / 0.5, sigma = test::fwhmKev(s, 250) / 0.5 / kFwhmPerSigma;
    const auto fit = fitRegionMultiplet(counts, around(c, sigma, {c + 0.7}, row.fitWidth));
    ASSERT_TRUE(fit.ok);
    ++total;
    if (std::abs(fit.peaks[0].area - row.area) <= fit.peaks[0].areaErr) ++inside;
  }
  const double coverage = static_cast<double>(inside) / total;
  std::printf("%s: 1-sigma coverage of fitted areas %.3f\n", row.name, coverage);
  EXPECT_NEAR(coverage, 0.683, 0.08);
}

INSTANTIATE_TEST_SUITE_P(Rows, MultipletCoverage,
                         ::testing::Values(CoverageRow{"Strong", 3000, false}, CoverageRow{"Weak", 300, false},
                                           CoverageRow{"StrongFreeWidth", 3000, true}),
                         [](const ::testing::TestParamInfo<CoverageRow>& r) { return std::string(r.param.name); });

// Without fitWidth each peak's sigma follows the line through the requested
// sigmas; with it all peaks share one fitted sigma.
TEST(MultipletFit, WidthsAreTiedToTheModel) {
  auto s = test::germaniumRecipe(4096, 0.25, 7);
  const double e1 = 700, e2 = 703;
  s.lines = {{e1, 20000}, {e2, 8000}};
  const auto counts = syntheticSpectrum(s);
  const double c1 = (e1 - 0.3) / 0.25, c2 = (e2 - 0.3) / 0.25;
  RegionFitRequest rq;
  rq.firstChannel = static_cast<int32_t>(c1 - 20);
  rq.lastChannel = static_cast<int32_t>(c2 + 20);
  rq.centroids = {c1 + 0.5, c2 - 0.5};
  rq.sigmas = {3.10, 3.14};
  const auto tied = fitRegionMultiplet(counts, rq);
  ASSERT_TRUE(tied.ok);
  for (const auto& p : tied.peaks) {
    const double expected = 3.10 + (3.14 - 3.10) * (p.centroid - rq.centroids[0]) / (rq.centroids[1] - rq.centroids[0]);
    EXPECT_NEAR(p.sigma, expected, 1e-6);
  }
  rq.fitWidth = true;
  const auto shared = fitRegionMultiplet(counts, rq);
  ASSERT_TRUE(shared.ok);
  EXPECT_DOUBLE_EQ(shared.peaks[0].sigma, shared.peaks[1].sigma);
  const double truth = test::fwhmKev(s, 701.5) / 0.25 / kFwhmPerSigma;
  EXPECT_NEAR(shared.peaks[0].sigma, truth, 4 * shared.peaks[0].sigmaErr + 0.02 * truth);
  EXPECT_NEAR(shared.peaks[0].area, 20000, 4 * shared.peaks[0].areaErr);
  EXPECT_NEAR(shared.peaks[1].area, 8000, 4 * shared.peaks[1].areaErr);
}

// Regions the likelihood fit refuses (no counts, negative counts from a
// subtracted background, a centroid at the edge) still give finite values.
TEST(MultipletFit, HostileRegionsGiveFiniteAnswers) {
  auto s = test::germaniumRecipe(1024, 0.5, 3);
  s.lines = {{250, 3000}};
  auto counts = syntheticSpectrum(s);
  std::vector<int32_t> zeros(1024, 0);
  std::vector<int32_t> negative = counts;
  for (std::size_t i = 0; i < negative.size(); i += 3) negative[i] = -negative[i];
  const double c = (250 - 0.3) / 0.5;
  struct Case {
    const char* name;
    const std::vector<int32_t>* counts;
    RegionFitRequest rq;
  };
  RegionFitRequest edge = around(c, 1.5, {c});
  edge.centroids = {static_cast<double>(edge.lastChannel)};
  RegionFitRequest outside = around(c, 1.5, {c});
  outside.firstChannel = 1020;
  outside.lastChannel = 1100;
  const Case cases[] = {{"zeros", &zeros, around(c, 1.5, {c})},
                        {"negative", &negative, around(c, 1.5, {c})},
                        {"edge", &counts, edge},
                        {"beyond the spectrum", &counts, outside}};
  for (const auto& k : cases) {
    const auto fit = fitRegionMultiplet(*k.counts, k.rq);
    if (!fit.ok) continue;
    for (const auto& p : fit.peaks) {
      EXPECT_TRUE(std::isfinite(p.area) && std::isfinite(p.areaErr) && std::isfinite(p.centroid)) << k.name;
      EXPECT_TRUE(std::isfinite(p.sigma) && std::isfinite(p.centroidErr)) << k.name;
    }
    for (double v : fit.model) EXPECT_TRUE(std::isfinite(v)) << k.name;
  }
  // Negative counts are fitted as 0 there: the peak is still found.
  const auto fit = fitRegionMultiplet(negative, around(c, 1.5, {c}));
  ASSERT_TRUE(fit.ok);
  EXPECT_GT(fit.peaks[0].area, 1000);
}

}  // namespace
}  // namespace ge
