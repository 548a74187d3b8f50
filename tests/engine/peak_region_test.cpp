// The region fit over a plain array of counts, without any program state.
#include "engine/fit/peak_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ge {
namespace {

constexpr ParamVector kAllFitted{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Rounded expectation of a Gaussian of `area` and `sigma` at `centroid` on 40 - 0.05 ch.
std::vector<int32_t> noiselessPeak(int n, double area, double sigma, double centroid) {
  std::vector<int32_t> counts;
  for (int ch = 1; ch <= n; ++ch) {
    const double t = (ch - centroid) / sigma;
    counts.push_back(static_cast<int32_t>(std::lround(area * std::exp(-t * t / 2) / (kGaussNorm * sigma) + 40 - 0.05 * ch)));
  }
  return counts;
}

TEST(PeakRegionTest, StartFromCountsThenFitRecoversANoiselessPeak) {
  const std::vector<int32_t> counts = noiselessPeak(200, 5000, 3.2, 101.4);
  const StartValues start = startFromCounts(counts, 90, 112, 1, 0.0f);
  EXPECT_EQ(start.par[3], 101);
  ParamVector par{}, err{}, dyda{};
  for (std::size_t k = 1; k <= 5; ++k) par[k] = start.par[k];
  const EnergyCalibration cal{0.5, 1.5, 0};
  const RegionFitResult r = fitPeakRegion(counts, start.lo, start.hi, par, kAllFitted, err, dyda, cal);
  ASSERT_FALSE(r.solver.badRegion);
  EXPECT_TRUE(r.summary.status == kFitConverged || r.summary.status == kFitSettled);
  EXPECT_NEAR(par[1], 5000, 10);
  EXPECT_NEAR(par[2], 3.2, 0.01);
  EXPECT_NEAR(par[3], 101.4, 0.005);
  EXPECT_NEAR(r.net.net, 5000, 50);
  EXPECT_DOUBLE_EQ(r.energy, 0.5 * par[3] + 1.5);
  EXPECT_DOUBLE_EQ(r.sigmaKev, 0.5 * par[2]);
}

TEST(PeakRegionTest, ARegionOutsideTheCountsIsRefusedAndChangesNothing) {
  const std::vector<int32_t> counts = noiselessPeak(50, 500, 2, 25);
  const ParamVector start{0, 500, 2, 25, 0, 40};
  for (const auto& [lo, hi] : {std::pair{0, 20}, std::pair{40, 51}, std::pair{10, 14}}) {
    ParamVector par = start, err{}, dyda{};
    const RegionFitResult r = fitPeakRegion(counts, lo, hi, par, kAllFitted, err, dyda, {});
    EXPECT_TRUE(r.solver.badRegion) << lo << ".." << hi;
    EXPECT_EQ(par, start);
    EXPECT_EQ(err, ParamVector{});
  }
}

TEST(PeakRegionTest, AResultBeyondSingleRangeEndsAsAFailedFit) {
  // A calibration so steep that the width in keV leaves the Single range:
  // the solver ends normally, the fit is still reported failed.
  const std::vector<int32_t> counts = noiselessPeak(200, 5000, 3.2, 101.4);
  const StartValues start = startFromCounts(counts, 90, 112, 1, 0.0f);
  for (const double aa : {1.0, 1e300}) {
    ParamVector par{}, err{}, dyda{};
    for (std::size_t k = 1; k <= 5; ++k) par[k] = start.par[k];
    const RegionFitResult r = fitPeakRegion(counts, start.lo, start.hi, par, kAllFitted, err, dyda, {aa, 0, 0});
    EXPECT_FALSE(r.solver.zeroPivot);
    EXPECT_EQ(r.unstorable, aa > 1);
    EXPECT_EQ(r.summary.status == kFitWrongWay, aa > 1);
    EXPECT_EQ(r.summary.zeroPivot, aa > 1);
    EXPECT_EQ(r.sigmaKev == 0, aa > 1);
    EXPECT_EQ(r.net.net == 0, aa > 1);
  }
}

}  // namespace
}  // namespace ge
