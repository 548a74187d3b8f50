#include "engine/fit/peak_estimates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/fit/gauss_fit.h"

namespace ge {
namespace {

// Noiseless counts of a Gaussian of `area` at `centroid` with `sigma`
// (channels) on a flat background, channel i + 1 at counts[i].
std::vector<int32_t> peak(int channels, double area, double centroid, double sigma, double background) {
  std::vector<int32_t> c(static_cast<std::size_t>(channels));
  for (int ch = 1; ch <= channels; ++ch) {
    const double t = (ch - centroid) / sigma;
    const double v = area / (kGaussNorm * sigma) * std::exp(-t * t / 2) + background;
    c[static_cast<std::size_t>(ch - 1)] = static_cast<int32_t>(std::lround(v));
  }
  return c;
}

ParamVector fitted(double area, double sigma, double centroid, double slope, double constant) {
  ParamVector p{};
  p[1] = area;
  p[2] = sigma;
  p[3] = centroid;
  p[4] = slope;
  p[5] = constant;
  return p;
}

TEST(StartFromCounts, FindsThePeakItsWidthAndWidensTheRegion) {
  struct Case {
    double sigma;
    int widen;
  };
  for (const Case c : {Case{2.0, 1}, Case{4.0, 1}, Case{6.0, 0}}) {
    const auto counts = peak(400, 20000, 200, c.sigma, 40);
    const StartValues v = startFromCounts(counts, 170, 230, c.widen, 0);
    EXPECT_EQ(v.peakChannel, 200.0f) << c.sigma;
    EXPECT_EQ(v.par[3], 200.0);
    // The end counts are background here, and the half-maximum width / 2.65
    // is a start value: within a quarter of the sigma.
    EXPECT_EQ(v.par[5], 40.0) << c.sigma;
    EXPECT_NEAR(v.par[2], c.sigma, 0.25 * c.sigma) << c.sigma;
    // Height to area: within the same quarter.
    EXPECT_NEAR(v.par[1], 20000, 0.25 * 20000) << c.sigma;
    if (c.widen == 1 && 5 * v.par[2] > 30) {
      EXPECT_LT(v.lo, 170);
    } else {
      EXPECT_EQ(v.lo, 170);
      EXPECT_EQ(v.hi, 230);
    }
  }
}

TEST(StartFromCounts, ARegionOutsideTheSpectrumKeepsThePreviousPeakAndWidensToNineChannels) {
  const std::vector<int32_t> counts(50, 0);
  const StartValues v = startFromCounts(counts, 60, 62, 0, 17.0f);
  EXPECT_EQ(v.peakChannel, 17.0f);
  EXPECT_EQ(v.hi - v.lo, 8);
  EXPECT_EQ(v.par[2], 1.0);  // no width found: at least 1
}

TEST(StartFromCalibration, WidthComesFromTheCalibrationAndAZeroSlopeIsRefused) {
  const auto counts = peak(400, 20000, 200, 3, 40);
  // 0.5 keV per channel and 1.5 keV sigma: 3 channels.
  const auto v = startFromCalibration(counts, 195, 205, {0.5, 0, 0}, {0, 1.5f}, 0);
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(v->par[2], 3.0);
  EXPECT_LE(v->lo, 200 - 21);
  EXPECT_GE(v->hi, 200 + 21);
  EXPECT_FALSE(startFromCalibration(counts, 195, 205, {0, 0, 0}, {0, 1.5f}, 0));
  EXPECT_FALSE(startFromCalibration(counts, 195, 205, {1e-40, 0, 0}, {0, 1.5f}, 0));
}

TEST(NetArea, GrossBackgroundAndNetOverTheWindow) {
  const double area = 50000, sigma = 3, centroid = 200.3, background = 25;
  const auto counts = peak(400, area, centroid, sigma, background);
  const NetArea a = netArea(counts, fitted(area, sigma, centroid, 0, background), kFitConverged);
  ASSERT_FALSE(a.outside);
  // Window floor(c - 3s) - 2 .. floor(c + 3s) + 2 = 189 .. 211.
  const double gross = std::accumulate(counts.begin() + 188, counts.begin() + 211, 0.0);
  EXPECT_EQ(a.gross, gross);
  EXPECT_DOUBLE_EQ(a.bg, 23 * background);
  EXPECT_EQ(a.net, a.gross - a.bg);
  EXPECT_DOUBLE_EQ(a.sigma, std::sqrt(a.gross + a.bg));
  // The window holds all of the peak but its far tails: the truth to 0.5 %.
  EXPECT_NEAR(a.net, area, 0.005 * area);
}

TEST(NetArea, NoUsablePeakOrAWindowOffTheSpectrumGivesZeros) {
  const auto counts = peak(100, 5000, 50, 2, 10);
  for (int status : {kFitWrongWay, kFitMaxIter}) {
    const NetArea a = netArea(counts, fitted(5000, 2, 50, 0, 10), status);
    EXPECT_EQ(a.gross, 0);
    EXPECT_EQ(a.net, 0);
    EXPECT_FALSE(a.outside);
  }
  const NetArea edge = netArea(counts, fitted(5000, 2, 97, 0, 10), kFitSettled);
  EXPECT_TRUE(edge.outside);
  EXPECT_EQ(edge.net, 0);
  // A background line below zero counts as no background.
  EXPECT_EQ(netArea(counts, fitted(5000, 2, 50, -5, 0), kFitConverged).bg, 0);
}

}  // namespace
}  // namespace ge
