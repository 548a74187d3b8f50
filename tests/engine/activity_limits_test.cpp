// Characteristic limits: the published side-channel case, the iteration
// against the closed form, the coverage interval and best estimate against
// numerical integration of the truncated normal, and the decision itself
// against Monte Carlo counting (false positives at zero activity, detection
// at the detection limit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/activity/counting_random.h"
#include "engine/activity/limits.h"
#include "engine/activity/statistics.h"

namespace ge {
namespace {

// IAEA Analytical Quality in Nuclear Applications No. 48 (2017), Table 16:
// 20 peak channels with 10394 counts, 325 and 226 counts in 5 + 5 side
// channels, T = 1 s, w = 0.002458 Bq s with 4.78 % relative uncertainty.
CountingModel publishedSideChannelCase() {
  CountingModel m;
  m.grossCounts = 10394;
  m.liveTimeSeconds = 1;
  m.continuumCounts = (325 + 226) * 20.0 / (2 * 5);
  m.continuumVariance = sideChannelContinuumVariance(m.continuumCounts, 20.0 / (2 * 5));
  m.w = 0.002458;
  m.wRelU = 0.0478;
  return m;
}

TEST(ActivityLimits, PublishedSideChannelCase) {
  const CountingModel m = publishedSideChannelCase();
  ASSERT_EQ(m.continuumCounts, 1102);
  ASSERT_EQ(m.continuumVariance, 2204);
  const CountingLimits r = countingLimits(m);
  ASSERT_TRUE(r.ok()) << r.error;
  // The publication prints four digits; these agree to within one unit of the last.
  EXPECT_NEAR(r.limits.decisionThreshold, 0.2325, 0.5e-4);
  ASSERT_TRUE(r.limits.detectionLimit.has_value());
  EXPECT_NEAR(*r.limits.detectionLimit, 0.4745, 1e-4);
  // u(w) left out of the detection limit.
  CountingModel noW = m;
  noW.wRelU = 0;
  const CountingLimits rNoW = countingLimits(noW);
  EXPECT_NEAR(*rNoW.limits.detectionLimit, 0.4717, 1e-4);
  EXPECT_DOUBLE_EQ(rNoW.limits.decisionThreshold, r.limits.decisionThreshold);
  // The result itself: a = w (N_G - N_B) / T, far above the threshold.
  EXPECT_NEAR(r.limits.value, 0.002458 * 9292, 1e-12);
  EXPECT_NEAR(r.limits.u, std::sqrt(0.002458 * 0.002458 * (10394 + 2204) +
                                    std::pow(0.002458 * 9292 * 0.0478, 2)),
              1e-12);
  EXPECT_TRUE(r.limits.detected);
  EXPECT_NEAR(r.limits.bestEstimate, r.limits.value, 1e-9);
  EXPECT_NEAR(r.limits.coverageLow, r.limits.value - 1.959964 * r.limits.u, 1e-5);
  EXPECT_NEAR(r.limits.coverageHigh, r.limits.value + 1.959964 * r.limits.u, 1e-5);
}

// With k_alpha = k_beta = k the counting model has a closed form; the
// iteration must land on it whatever the inputs.
TEST(ActivityLimits, IterationMatchesClosedForm) {
  struct Case {
    double gross, t, nb, varNb, r0, ur0, w, wrel, k;
  };
  const Case cases[] = {
      {10394, 1, 1102, 2204, 0, 0, 0.002458, 0.0478, 1.645},
      {120, 3600, 80, 40, 0.002, 0.0005, 3.1, 0.12, 1.645},
      {0, 60, 0, 0, 0, 0, 1.0, 0, 1.645},  // no background at all: a* = 0
      {5, 100, 4, 4, 0.01, 0.004, 0.5, 0.3, 2.326},
      {1e6, 1e5, 9.9e5, 1e5, 0.3, 0.01, 1e-3, 0.5, 1.96},
  };
  for (const Case& c : cases) {
    CountingModel m{c.gross, c.t, c.nb, c.varNb, c.r0, c.ur0, c.w, c.wrel};
    LimitSettings s;
    s.kAlpha = s.kBeta = c.k;
    const CountingLimits r = countingLimits(m, s);
    ASSERT_TRUE(r.ok()) << r.error;
    const double u0 = c.w * std::sqrt(c.nb / (c.t * c.t) + c.varNb / (c.t * c.t) + c.r0 / c.t + c.ur0 * c.ur0);
    EXPECT_NEAR(r.limits.decisionThreshold, c.k * u0, 1e-12 * (1 + c.k * u0)) << c.gross;
    const double closed =
        (2 * c.k * u0 + c.k * c.k * c.w / c.t) / (1 - c.k * c.k * c.wrel * c.wrel);
    ASSERT_TRUE(r.limits.detectionLimit.has_value()) << c.gross;
    EXPECT_NEAR(*r.limits.detectionLimit, closed, 1e-11 * closed) << c.gross;
  }
}

TEST(ActivityLimits, NoDetectionLimitWhenCalibrationUncertaintyIsTooLarge) {
  CountingModel m = publishedSideChannelCase();
  for (double rel : {1 / 1.645, 0.7, 2.0}) {
    m.wRelU = rel;
    const CountingLimits r = countingLimits(m);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.limits.detectionLimit.has_value()) << rel;
    EXPECT_EQ(r.limits.detectionLimitNote,
              "no detection limit exists: k_beta times the relative uncertainty of w is 1 or more");
    // The decision threshold does not depend on u(w).
    EXPECT_NEAR(r.limits.decisionThreshold, 0.23249, 1e-5);
  }
  // Just below the bound it exists and is large.
  m.wRelU = 0.99 / 1.645;
  const CountingLimits r = countingLimits(m);
  ASSERT_TRUE(r.limits.detectionLimit.has_value());
  EXPECT_GT(*r.limits.detectionLimit, 10.0);
}

// A generic u~ that climbs faster than linear has no solution either.
TEST(ActivityLimits, GenericSolverReportsMissingSolution) {
  EXPECT_FALSE(solveDetectionLimit(1.0, 1.645, [](double a) { return 1 + a * a; }).has_value());
  EXPECT_FALSE(solveDetectionLimit(1.0, 1.0, [](double a) { return 1 + a; }).has_value());
  const auto y = solveDetectionLimit(1.0, 1.0, [](double a) { return 1 + 0.999 * a; });
  ASSERT_TRUE(y.has_value());
  EXPECT_NEAR(*y, 2 / 0.001, 1e-6 * 2000);
}

// The interval and the best estimate are those of a normal distribution
// truncated at zero: checked by integrating its density.
TEST(ActivityLimits, CoverageAndBestEstimateOfTruncatedNormal) {
  for (double x : {-3.0, -1.0, -0.2, 0.0, 0.4, 1.0, 2.5, 6.0}) {
    for (double gamma : {0.05, 0.3173}) {
      CharacteristicLimits r;
      r.u = 2.0;
      r.value = x * r.u;
      coverageAndBestEstimate(gamma, r);
      // Density of the true value: normal(value, u) on [0, inf), renormalised.
      const int n = 400000;
      const double hi = r.value + 12 * r.u, step = hi / n;
      double mass = 0, mean = 0, second = 0, below = 0, cdfLow = -1, cdfHigh = -1;
      std::vector<double> cdf;
      for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) * step;
        const double d = std::exp(-0.5 * std::pow((t - r.value) / r.u, 2));
        mass += d;
        mean += d * t;
        second += d * t * t;
      }
      for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) * step;
        below += std::exp(-0.5 * std::pow((t - r.value) / r.u, 2)) / mass;
        if (cdfLow < 0 && below >= gamma / 2) cdfLow = t;
        if (cdfHigh < 0 && below >= 1 - gamma / 2) cdfHigh = t;
      }
      mean /= mass;
      const double sd = std::sqrt(second / mass - mean * mean);
      EXPECT_NEAR(r.bestEstimate, mean, 1e-4) << x;
      EXPECT_NEAR(r.bestEstimateU, sd, 1e-4) << x;
      EXPECT_NEAR(r.coverageLow, cdfLow, 2 * step + 1e-4) << x << " " << gamma;
      EXPECT_NEAR(r.coverageHigh, cdfHigh, 2 * step + 1e-4) << x << " " << gamma;
    }
  }
}

TEST(ActivityLimits, BadInputsAreNamed) {
  struct Case {
    CountingModel m;
    const char* message;
  };
  const CountingModel ok = publishedSideChannelCase();
  auto with = [&ok](auto change) {
    CountingModel m = ok;
    change(m);
    return m;
  };
  const Case cases[] = {
      {with([](CountingModel& m) { m.grossCounts = -1; }), "gross counts must be a number >= 0"},
      {with([](CountingModel& m) { m.liveTimeSeconds = 0; }), "the counting time must be a number > 0"},
      {with([](CountingModel& m) { m.liveTimeSeconds = NAN; }), "the counting time must be a number > 0"},
      {with([](CountingModel& m) { m.continuumCounts = -3; }), "the continuum counts must be a number >= 0"},
      {with([](CountingModel& m) { m.continuumVariance = INFINITY; }),
       "the continuum variance must be a number >= 0"},
      {with([](CountingModel& m) { m.backgroundRateU = -1; }),
       "the background rate uncertainty must be a number >= 0"},
      {with([](CountingModel& m) { m.w = 0; }), "the calibration factor w must be a number > 0"},
      {with([](CountingModel& m) { m.wRelU = -0.1; }), "the relative uncertainty of w must be a number >= 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(countingLimits(c.m).error, c.message);
  LimitSettings s;
  s.gamma = 1;
  EXPECT_EQ(countingLimits(ok, s).error, "gamma must lie between 0 and 1");
  s = {};
  s.kBeta = 0;
  EXPECT_EQ(countingLimits(ok, s).error, "k_beta must be a positive number");
}

// One simulated measurement: gross counts in the peak region, side-channel
// counts, and (when the model has one) a separate background count.
struct Simulation {
  double continuumMean;  // true continuum counts under the peak
  double widthRatio;     // R = b / 2L
  double liveTime;
  double backgroundRate;     // true peak rate in the background spectrum
  double backgroundLiveTime; // 0: no background spectrum
  double w;
  double wRelU;

  CountingModel measure(CountingRandom& rng, double trueActivity) const {
    // The true calibration factor differs from the stated one by its uncertainty.
    const double wTrue = w * (1 + wRelU * rng.normal());
    CountingModel m;
    m.liveTimeSeconds = liveTime;
    m.grossCounts = static_cast<double>(
        rng.poisson(continuumMean + liveTime * (trueActivity / wTrue + backgroundRate)));
    m.continuumCounts = widthRatio * static_cast<double>(rng.poisson(continuumMean / widthRatio));
    m.continuumVariance = sideChannelContinuumVariance(m.continuumCounts, widthRatio);
    if (backgroundLiveTime > 0) {
      const double nb = static_cast<double>(rng.poisson(backgroundRate * backgroundLiveTime));
      m.backgroundRate = nb / backgroundLiveTime;
      m.backgroundRateU = std::sqrt(nb) / backgroundLiveTime;
    }
    m.w = w;
    m.wRelU = wRelU;
    return m;
  }

  // The model with every count at its expectation for a true activity 0.
  CountingModel expected() const {
    CountingModel m;
    m.liveTimeSeconds = liveTime;
    m.grossCounts = continuumMean + liveTime * backgroundRate;
    m.continuumCounts = continuumMean;
    m.continuumVariance = sideChannelContinuumVariance(continuumMean, widthRatio);
    if (backgroundLiveTime > 0) {
      m.backgroundRate = backgroundRate;
      m.backgroundRateU = std::sqrt(backgroundRate / backgroundLiveTime);
    }
    m.w = w;
    m.wRelU = wRelU;
    return m;
  }
};

// Fraction of simulated measurements whose result exceeds their own decision threshold.
double detectedFraction(const Simulation& sim, double trueActivity, int trials, std::uint64_t seed) {
  CountingRandom rng(seed);
  int detected = 0;
  for (int i = 0; i < trials; ++i) {
    const CountingLimits r = countingLimits(sim.measure(rng, trueActivity));
    if (r.limits.detected) ++detected;
  }
  return static_cast<double>(detected) / trials;
}

// The decision rule keeps its promises: a false positive rate near alpha
// when there is nothing, and a detection probability near 1 - beta at the
// detection limit. 40000 trials give a binomial spread of about 0.0011; the
// Gaussian route itself is off by up to about half a percentage point at
// these counts (skewed Poisson tails, and a threshold computed from the same
// side channels as the net counts), so one percentage point is allowed. Left
// out, the continuum's own variance would give about 17 % false positives.
TEST(ActivityLimits, MonteCarloDecisionRates) {
  const Simulation sims[] = {
      {1102, 2, 1, 0, 0, 0.002458, 0},             // the published case, large counts
      {60, 0.5, 1000, 0, 0, 0.8, 0},               // small continuum, wide side regions
      {200, 1, 3600, 0.05, 36000, 1.3, 0},         // with a measured background peak
      {500, 2, 1000, 0, 0, 0.01, 0.15},            // with an uncertain calibration factor
  };
  const int trials = 40000;
  std::uint64_t seed = 11;
  for (const Simulation& sim : sims) {
    const double falsePositive = detectedFraction(sim, 0, trials, seed++);
    EXPECT_NEAR(falsePositive, 0.05, 0.01) << sim.continuumMean;
    const CountingLimits truth = countingLimits(sim.expected());
    ASSERT_TRUE(truth.limits.detectionLimit.has_value());
    const double detection = detectedFraction(sim, *truth.limits.detectionLimit, trials, seed++);
    EXPECT_NEAR(detection, 0.95, 0.01) << sim.continuumMean;
    std::printf("continuum %g: false positives %.4f, detection at a# %.4f\n", sim.continuumMean, falsePositive, detection);
  }
}

TEST(ActivityLimits, NormalQuantileAndChiSquareTail) {
  struct Q {
    double p, x;
  };
  for (const Q& q : {Q{0.975, 1.959963984540054}, Q{0.95, 1.6448536269514722}, Q{0.5, 0.0},
                     Q{1e-10, -6.361340902404056}, Q{0.15865525393145707, -1.0}}) {
    EXPECT_NEAR(normalQuantile(q.p), q.x, 1e-13 * (1 + std::abs(q.x))) << q.p;
  }
  for (double p : {1e-300, 1e-50, 1e-5, 0.02425, 0.3, 0.97575, 0.999999}) {
    const double x = normalQuantile(p);
    const double back = x < 0 ? normalCdf(x) : 1 - normalCdf(-x);
    EXPECT_NEAR(back / p, 1.0, 1e-13) << p;
  }
  EXPECT_NEAR(chiSquareUpperTail(3.841458820694124, 1), 0.05, 1e-12);
  EXPECT_NEAR(chiSquareUpperTail(18.307038053275146, 10), 0.05, 1e-12);
  EXPECT_NEAR(chiSquareUpperTail(7.3, 2), std::exp(-7.3 / 2), 1e-14);
  EXPECT_NEAR(chiSquareUpperTail(0.5, 30), 1.0, 1e-12);
  EXPECT_EQ(chiSquareUpperTail(0, 3), 1.0);
  EXPECT_TRUE(std::isnan(chiSquareUpperTail(1, 0)));
}

// The simulator's counts: right mean and variance on both sides of the
// switch between the two methods, and the same numbers from the same seed.
TEST(ActivityLimits, PoissonDrawsHaveTheirMeanAndVariance) {
  for (double mean : {0.3, 4.0, 9.99, 10.0, 37.5, 1102.0, 2.5e5}) {
    CountingRandom rng(static_cast<std::uint64_t>(mean * 100));
    const int n = 200000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; ++i) {
      const double k = static_cast<double>(rng.poisson(mean));
      sum += k;
      sum2 += k * k;
    }
    const double m = sum / n, v = sum2 / n - m * m;
    EXPECT_NEAR(m, mean, 5 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(v / mean, 1.0, 0.02) << mean;
  }
  CountingRandom a(7), b(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.poisson(50), b.poisson(50));
  EXPECT_EQ(CountingRandom(1).poisson(-1), 0);
}

}  // namespace
}  // namespace ge
