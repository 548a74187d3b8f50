// Uncertainties of the unweighted least-squares line-peak fit: the sandwich
// covariance against an independent computation (the multiplet fitter's own
// least-squares covariance), and its coverage of the truth over Poisson
// spectra, where the inverse normal matrix alone covers almost never.
#include "engine/peakfit/sandwich.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/peakfit/peakfit.h"
#include "engine/peakfit/synthetic_counts.h"

namespace ge {
namespace {

// The line-peak model normalises with sqrt(2 pi) to eight decimals; the
// multiplet model with sqrt(2 pi) itself.
constexpr double kAreaScale = 2.50662827 / 2.5066282746310002;

// The classic parameters (area, sigma, centroid, b1, b0 at channel 0) of a
// one-peak least-squares multiplet fit.
LinePeakParameters classicOf(const PeakFitResult& r) {
  const double b0 = r.background[0], b1 = r.background[1], xref = r.backgroundReference;
  return {r.peaks[0].area * kAreaScale, r.peaks[0].sigma, r.peaks[0].centroid, b1, b0 - b1 * xref};
}

// stepTolerance: the fitter's covariance is that of its last linearisation,
// within this many standard deviations of the solution.
PeakFitResult leastSquaresFit(const std::vector<int32_t>& counts, int lo, int hi, double centroid,
                              double stepTolerance = 0.1) {
  PeakFitOptions o;
  o.cost = PeakFitCost::LeastSquares;
  o.stepTolerance = stepTolerance;
  o.centroids = {std::round(centroid)};
  return fitPeaks(counts, lo, hi, o);
}

// Two computations of the same sandwich: the line-peak function and the
// multiplet fitter with the least-squares cost (its own parametrisation,
// carried over by b0 = b0' - xref b1).
TEST(Sandwich, AgreesWithTheMultipletFittersLeastSquaresCovariance) {
  struct Case {
    double area, background, sigma, centroid;
    int lo, hi;
  };
  for (const Case& c : {Case{5000, 20, 2.0, 100.3, 80, 121}, Case{2e5, 400, 3.5, 2000.7, 1975, 2030},
                        Case{300, 1, 1.2, 40.5, 30, 52}}) {
    PortableRandom rng(11);
    const std::vector<int32_t> counts =
        poissonDraws(expectedPeakCounts(c.hi + 5, {{c.area, c.centroid, c.sigma}}, c.background, 0, false), rng);
    const PeakFitResult r = leastSquaresFit(counts, c.lo, c.hi, c.centroid, 1e-6);
    ASSERT_TRUE(r.ok()) << r.summary.reason;
    const SandwichErrors s = sandwichErrors(c.lo, c.hi, classicOf(r));
    ASSERT_TRUE(s.ok) << s.reason;
    // Multiplet order: b0', b1, area, centroid, sigma.
    const double areaErr = r.peaks[0].areaErr * kAreaScale;
    EXPECT_NEAR(s.err[0], areaErr, 1e-6 * areaErr);
    EXPECT_NEAR(s.err[1], r.peaks[0].sigmaErr, 1e-6 * r.peaks[0].sigmaErr);
    EXPECT_NEAR(s.err[2], r.peaks[0].centroidErr, 1e-6 * r.peaks[0].centroidErr);
    EXPECT_NEAR(s.err[3], r.backgroundErr[1], 1e-6 * r.backgroundErr[1]);
    // b0 = b0' - xref b1: var = var(b0') - 2 xref cov(b0', b1) + xref^2 var(b1).
    const double x = r.backgroundReference;
    const double varB0 = r.covariance[0][0] - 2 * x * r.covariance[0][1] + x * x * r.covariance[1][1];
    EXPECT_NEAR(s.err[4], std::sqrt(varB0), 1e-6 * std::sqrt(varB0));
    EXPECT_NEAR(s.covariance[0][2], r.covariance[2][3] * kAreaScale, 1e-6 * std::fabs(s.covariance[0][0]) + 1e-9);
  }
}

// A parameter held fixed has no uncertainty and takes none from the others.
TEST(Sandwich, HeldParametersHaveNone) {
  const LinePeakParameters p{5000 * 2.50662827 / 2.5066282746310002, 2.0, 100.3, 0, 20};
  const SandwichErrors all = sandwichErrors(80, 121, p);
  const SandwichErrors noSlope = sandwichErrors(80, 121, p, {true, true, true, false, true});
  const SandwichErrors noConstant = sandwichErrors(80, 121, p, {true, true, true, true, false});
  ASSERT_TRUE(all.ok && noSlope.ok && noConstant.ok);
  EXPECT_EQ(noSlope.err[3], 0);
  EXPECT_EQ(noConstant.err[4], 0);
  // Knowing the background better can only shrink the area's uncertainty.
  EXPECT_LT(noSlope.err[0], all.err[0]);
  EXPECT_LT(noConstant.err[0], all.err[0]);
  EXPECT_GT(noSlope.err[0], 0);
}

TEST(Sandwich, RefusesWhatItCannotCompute) {
  const LinePeakParameters p{5000, 2.0, 100.3, 0, 20};
  EXPECT_FALSE(sandwichErrors(80, 84, p).ok);  // 5 channels for 5 parameters
  EXPECT_FALSE(sandwichErrors(80, 121, {5000, 0.0, 100.3, 0, 20}).ok);
  EXPECT_FALSE(sandwichErrors(80, 121, {5000, 2.0, std::nan(""), 0, 20}).ok);
  EXPECT_FALSE(sandwichErrors(80, 121, p, {false, false, false, false, false}).ok);
  // A peak far outside the region leaves its area undetermined: J'J is singular.
  const SandwichErrors far = sandwichErrors(80, 121, {5000, 2.0, 1e6, 0, 20});
  EXPECT_FALSE(far.ok);
  for (double v : far.err) EXPECT_EQ(v, 0);
}

struct CoverageCell {
  double area, background, sigma;
};

// Over Poisson spectra the sandwich errors of the least-squares estimate
// cover the truth about as often as standard deviations should. (The
// unweighted estimate is not efficient, so its sandwich is wider than the
// likelihood fit's errors, but it is honest.)
TEST(Sandwich, CoversTheTruthOfTheLeastSquaresEstimate) {
  const CoverageCell cells[] = {{1000, 10, 2}, {1e4, 100, 3}, {1e5, 1000, 1.5}};
  for (const CoverageCell& c : cells) {
    int fits = 0, c1a = 0, c2a = 0, c1c = 0, c2c = 0;
    for (int r = 0; r < 1500; ++r) {
      PortableRandom rng(31337ull * static_cast<uint64_t>(r) + 1);
      const double centroid = 150 + rng.uniform(-0.5, 0.5);
      const int half = static_cast<int>(std::ceil(6 * c.sigma)) + 4;
      const std::vector<int32_t> counts = poissonDraws(
          expectedPeakCounts(150 + half + 1, {{c.area, centroid, c.sigma}}, c.background, 0, false), rng);
      const PeakFitResult fit = leastSquaresFit(counts, 150 - half, 150 + half, centroid);
      if (!fit.ok()) continue;
      const SandwichErrors s = sandwichErrors(150 - half, 150 + half, classicOf(fit));
      ASSERT_TRUE(s.ok);
      ++fits;
      const double za = (fit.peaks[0].area * kAreaScale - c.area * kAreaScale) / s.err[0];
      const double zc = (fit.peaks[0].centroid - centroid) / s.err[2];
      c1a += std::fabs(za) <= 1;
      c2a += std::fabs(za) <= 2;
      c1c += std::fabs(zc) <= 1;
      c2c += std::fabs(zc) <= 2;
    }
    const std::string where = "area " + std::to_string(c.area) + " background " + std::to_string(c.background);
    std::printf("| %g | %g | %g | %d | %.3f | %.3f | %.3f | %.3f |\n", c.area, c.background, c.sigma, fits,
                static_cast<double>(c1a) / fits, static_cast<double>(c2a) / fits, static_cast<double>(c1c) / fits,
                static_cast<double>(c2c) / fits);
    ASSERT_GE(fits, 1490) << where;
    for (int hits : {c1a, c1c}) {
      EXPECT_GE(static_cast<double>(hits) / fits, 0.62) << where;
      EXPECT_LE(static_cast<double>(hits) / fits, 0.75) << where;
    }
    for (int hits : {c2a, c2c}) {
      EXPECT_GE(static_cast<double>(hits) / fits, 0.90) << where;
      EXPECT_LE(static_cast<double>(hits) / fits, 0.98) << where;
    }
  }
}

}  // namespace
}  // namespace ge
