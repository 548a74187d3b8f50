#include "program/fitting/gaussfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "gaussfit_reference.h"
#include "program/shell/scripted_operator.h"
#include "synthetic_peaks.h"

namespace ge {
namespace {

using testing::PeakTruth;
using testing::Rng;
using testing::params;
using testing::peakCounts;

constexpr ParamVector kAllFitted{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct SessionFixture : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);

  void load(const std::vector<int32_t>& counts, int lo) {
    for (std::size_t i = 0; i < counts.size(); ++i) s->st.spektrum[static_cast<std::size_t>(lo) + i] = counts[i];
    s->st.chancount = std::max<int32_t>(s->st.chancount, lo + static_cast<int32_t>(counts.size()) - 1);
    s->st.nchan = static_cast<int16_t>(s->st.chancount);
  }
};

// ---- model ---------------------------------------------------------------

TEST(Gaussbg, UsesTheEightDecimalConstantAndALineOnAbsoluteChannels) {
  ParamVector p = params(1, 1, 10, 0, 0), d{};
  EXPECT_EQ(gaussbg(p, d, 10), 1 / 2.50662827);
  EXPECT_NE(gaussbg(p, d, 10), 1 / std::sqrt(2 * std::numbers::pi));
  p = params(1000, 2, 50, 0.5, 3);
  const double t = (47 - 50) / 2.0;
  EXPECT_DOUBLE_EQ(gaussbg(p, d, 47), 1000 * std::exp(-t * t / 2) / (2.50662827 * 2) + 0.5 * 47 + 3);
}

TEST(Gaussbg, DerivativesMatchDifferencesOfTheModel) {
  for (double x : {40.0, 47.5, 50.0, 53.2, 61.0}) {
    ParamVector p = params(1000, 2.5, 50.3, -0.2, 30), d{};
    gaussbg(p, d, x);
    for (std::size_t k = 1; k <= 5; ++k) {
      const double h = 1e-6 * std::max(1.0, std::fabs(p[k]));
      ParamVector up = p, down = p, scratch{};
      up[k] += h;
      down[k] -= h;
      const double numeric = (gaussbg(up, scratch, x) - gaussbg(down, scratch, x)) / (2 * h);
      EXPECT_NEAR(d[k], numeric, 1e-6 * std::max(1.0, std::fabs(numeric))) << "x " << x << " slot " << k;
    }
  }
}

TEST(Gaussbg, ZeroSigmaBecomesOneInTheParameterVector) {
  ParamVector p = params(100, 0, 20, 0, 5), d{};
  ParamVector one = params(100, 1, 20, 0, 5), d1{};
  EXPECT_EQ(gaussbg(p, d, 21), gaussbg(one, d1, 21));
  EXPECT_EQ(p[2], 1);
}

TEST(Cntsig, IsRootPlusOne) {
  EXPECT_EQ(cntsig(0), 1);
  EXPECT_EQ(cntsig(100), 11);
}

// ---- elimination ---------------------------------------------------------

// Writes the symmetric matrix and right-hand side the way fitloop lays them out.
NormalMatrix system3(const double m[3][3], const double rhs[3]) {
  NormalMatrix a{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[static_cast<std::size_t>(c + 1)][static_cast<std::size_t>(r + 1)] = m[r][c];
    a[4][static_cast<std::size_t>(r + 1)] = rhs[r];
  }
  return a;
}

TEST(Gausselim, SolvesAndKeepsFactorsForAnotherRightHandSide) {
  // Worked by hand: every step is exact in binary.
  const double m[3][3] = {{4, 2, 2}, {2, 5, 3}, {2, 3, 6}};
  const double rhs[3] = {14, 21, 26};  // m * (1, 2, 3)
  NormalMatrix a = system3(m, rhs);
  int flag = 0;
  gausselim(a, 3, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(a[4][1], 1);
  EXPECT_EQ(a[4][2], 2);
  EXPECT_EQ(a[4][3], 3);
  // Multipliers below the diagonal (B(2,1), B(3,1), B(3,2)), factor above.
  EXPECT_EQ(a[1][2], 0.5);
  EXPECT_EQ(a[1][3], 0.5);
  EXPECT_EQ(a[2][3], 0.5);
  EXPECT_EQ(a[2][2], 4);
  EXPECT_EQ(a[3][3], 4);
  EXPECT_EQ(a[3][2], 2);

  // Reuse: m * (1, 0, -1) = (2, -1, -4).
  a[4][1] = 2;
  a[4][2] = -1;
  a[4][3] = -4;
  gausselim(a, 3, 2, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(a[4][1], 1);
  EXPECT_EQ(a[4][2], 0);
  EXPECT_EQ(a[4][3], -1);
}

TEST(Gausselim, ZeroPivotSetsTheFlagAndStops) {
  struct Case {
    const char* name;
    double m[3][3];
  };
  const Case cases[] = {
      {"first pivot", {{0, 1, 0}, {1, 2, 0}, {0, 0, 1}}},
      {"second pivot after elimination", {{1, 2, 0}, {2, 4, 1}, {0, 1, 1}}},
  };
  for (const Case& c : cases) {
    const double rhs[3] = {1, 1, 1};
    NormalMatrix a = system3(c.m, rhs);
    int flag = 0;
    gausselim(a, 3, 1, flag);
    EXPECT_EQ(flag, 1) << c.name;
  }
}

TEST(Gausselim, LastPivotIsNotTested) {
  const double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  const double rhs[3] = {1, 1, 1};
  NormalMatrix a = system3(m, rhs);
  int flag = 0;
  gausselim(a, 3, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(std::isfinite(a[4][3]));
}

// ---- solver end states ---------------------------------------------------

// A fit of 28 noisy channels that creeps along without settling: the run
// is stopped by the iteration limit.
const std::vector<int32_t> kCreepingCounts = {23, 17, 20, 20, 23, 21, 27, 13, 28, 21, 28, 17, 26, 24,
                                              18, 23, 18, 23, 31, 17, 28, 12, 17, 23, 15, 31, 17, 13};
const ParamVector kCreepingStart = params(142.85829421565333, 7.5561953556598969, 127.35484925157174,
                                          0.0001, 30.396708877646763);

TEST(FitGauss, IterationLimitEndsWithNiter31) {
  ParamVector p = kCreepingStart, e{}, d{};
  const FitSummary r = fitGaussCounts(kCreepingCounts, 100, p, kAllFitted, e, d);
  EXPECT_EQ(r.status, kFitMaxIter);
  EXPECT_EQ(r.niter, 31);
  EXPECT_FALSE(r.zeroPivot);
}

TEST_F(SessionFixture, ZeroAreaStartEndsAtTheSecondPivotInTheFirstIteration) {
  // Flat counts: the highest count equals the mean of the end counts, so the
  // start area is exactly 0 and sigma and centroid have no derivatives.
  load(std::vector<int32_t>(20, 50), 100);
  s->st.fitpar = params(0, 0, 110, 0.0001, 50);
  s->st.fiterr = params(7, 7, 7, 7, 7);
  const FitSummary r = fitgauss(*s, 100, 119);
  EXPECT_EQ(r.status, kFitWrongWay);
  EXPECT_EQ(r.niter, 0);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"nullával osztott, változtass a paramétereken"});
  // The start values stay, except the zero sigma the model turned into 1;
  // the uncertainties of the previous fit are kept.
  EXPECT_EQ(s->st.fitpar, params(0, 1, 110, 0.0001, 50));
  EXPECT_EQ(s->st.fiterr, params(7, 7, 7, 7, 7));
  EXPECT_TRUE(std::isfinite(r.redchi));
}

TEST(FitGauss, NegativeBackgroundNeverConvergesByStepSize) {
  // Every step test compares with the signed slope: a falling background
  // cannot end in state 2, whatever the noise.
  int settled = 0;
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    Rng rng(seed);
    const PeakTruth truth{3000, 3, 150, -0.8, 300};
    const auto counts = peakCounts(truth, 130, 170, &rng);
    ParamVector p = params(3300, 3.3, 149.5, 0.0001, 180), e{}, d{};
    const FitSummary r = fitGaussCounts(counts, 130, p, kAllFitted, e, d);
    EXPECT_NE(r.status, kFitConverged) << "seed " << seed;
    EXPECT_LT(p[4], 0) << "seed " << seed;
    settled += r.status == kFitSettled;
  }
  EXPECT_GT(settled, 50);
}

TEST(FitGauss, AreaStaysPositiveWhenTheStepsDriveItDown) {
  // No peak at all: the steps push the area below 0, and each such trial
  // takes the previous area / 1.1 instead.
  int drivenDown = 0;
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    Rng rng(seed);
    const auto counts = peakCounts(PeakTruth{0, 3, 150, 0, 40}, 130, 170, &rng);
    ParamVector p = params(200, 3, 150, 0.0001, 40), e{}, d{};
    fitGaussCounts(counts, 130, p, kAllFitted, e, d);
    EXPECT_GT(p[1], 0) << "seed " << seed;
    drivenDown += p[1] < 20;
  }
  EXPECT_GT(drivenDown, 10);
}

TEST_F(SessionFixture, ReducedChiSquareAndDerivativesAtTheEnd) {
  Rng rng(7);
  const auto counts = peakCounts(PeakTruth{4000, 2.5, 60.2, 0.1, 20}, 45, 75, &rng);
  load(counts, 45);
  s->st.fitpar = params(4400, 2.8, 60, 0.0001, 25);
  const FitSummary r = fitgauss(*s, 45, 75);
  ASSERT_TRUE(r.status == kFitConverged || r.status == kFitSettled);
  double chi2 = 0;
  ParamVector p = s->st.fitpar, d{};
  for (int x = 45; x <= 75; ++x) {
    const double n = counts[static_cast<std::size_t>(x - 45)];
    const double dev = (gaussbg(p, d, x) - n) / (std::sqrt(n) + 1);
    chi2 += dev * dev;
  }
  EXPECT_NEAR(r.redchi, chi2 / (31 - 5), 1e-12 * chi2);
  // The chi-square pass is the last model evaluation: dyda holds the
  // derivatives at the last channel, not the uncertainties.
  gaussbg(p, d, 75);
  EXPECT_EQ(s->st.dyda, d);
  EXPECT_NE(s->st.dyda[1], s->st.fiterr[1]);
}

TEST(FitGauss, OverflowIsReportedLikeAZeroPivotAndLeavesFiniteValues) {
  const auto counts = peakCounts(PeakTruth{3000, 3, 150, 0, 50}, 130, 170);
  struct Case {
    const char* name;
    ParamVector start;
  };
  const Case cases[] = {
      {"sigma so small its derivative is 0 * inf", params(3000, 1e-300, 150, 0.0001, 50)},
      {"slope whose square overflows", params(3000, 3, 150, 1e300, 50)},
  };
  for (const Case& c : cases) {
    ParamVector p = c.start, e = params(7, 7, 7, 7, 7), d{};
    const FitSummary r = fitGaussCounts(counts, 130, p, kAllFitted, e, d);
    EXPECT_EQ(r.status, kFitWrongWay) << c.name;
    EXPECT_TRUE(r.zeroPivot) << c.name;
    EXPECT_TRUE(std::isfinite(r.redchi)) << c.name;
    EXPECT_EQ(p, c.start) << c.name;
    EXPECT_EQ(e, params(7, 7, 7, 7, 7)) << c.name;
  }
}

TEST_F(SessionFixture, RegionOutsideTheArrayOrTooShortIsRefused) {
  load(std::vector<int32_t>(40, 10), 1);
  const ParamVector start = params(100, 2, 20, 0.0001, 10);
  const struct {
    int lo, hi;
  } cases[] = {{0, 30}, {29990, 30005}, {10, 14}, {20, 10}};
  for (const auto& c : cases) {
    s->st.fitpar = start;
    op.shown.clear();
    const FitSummary r = fitgauss(*s, c.lo, c.hi);
    EXPECT_TRUE(r.badRegion) << c.lo << ".." << c.hi;
    EXPECT_EQ(op.messages(), std::vector<std::string>{"fitgauss hatarai hibasak"});
    EXPECT_EQ(s->st.fitpar, start);
  }
}

// ---- accuracy --------------------------------------------------------------

TEST(FitGauss, RecoversNoiselessPeaks) {
  struct Case {
    PeakTruth truth;
    int lo, hi;
  };
  // Large counts, so rounding to whole counts is far below the tolerances.
  const Case cases[] = {
      {{1e7, 3.0, 150.3, 2.0, 5000}, 130, 170},
      {{5e6, 1.2, 40.7, 0.5, 2000}, 30, 50},
      {{2e7, 8.0, 1000.0, 1.0, 100}, 950, 1050},
      {{1e7, 4.0, 500.5, 0.0, 10000}, 470, 530},
  };
  for (const Case& c : cases) {
    const auto counts = peakCounts(c.truth, c.lo, c.hi);
    const PeakTruth& t = c.truth;
    ParamVector p = params(t.area * 1.2, t.sigma * 0.8, t.centroid + 0.6 * t.sigma, 0.0001, t.constant * 1.1),
                e{}, d{};
    const FitSummary r = fitGaussCounts(counts, c.lo, p, kAllFitted, e, d);
    EXPECT_TRUE(r.status == kFitConverged || r.status == kFitSettled) << "status " << r.status;
    EXPECT_NEAR(p[1], t.area, 1e-4 * t.area);
    EXPECT_NEAR(p[2], t.sigma, 1e-4 * t.sigma);
    EXPECT_NEAR(p[3], t.centroid, 1e-4);
    // Rounding to whole counts is a +-0.5 noise on the line.
    EXPECT_NEAR(p[4], t.slope, 0.01);
    EXPECT_NEAR(p[5] + p[4] * t.centroid, t.constant + t.slope * t.centroid, 1.0);
  }
}

// The reported uncertainties are the diagonal of the inverse of the
// unweighted normal matrix: they leave out the variance of the counts, so
// alone they cover the truth in only a few percent of noisy fits. Multiplied
// by the root of the mean squared residual they become usable standard
// errors; the weighted peak region makes even those somewhat optimistic.
TEST(FitGauss, PoissonPeaksCoverageOfTheReportedUncertainties) {
  const PeakTruth truth{5000, 3.0, 150.3, 0.05, 100};
  const int lo = 132, hi = 168, runs = 300;
  int rawCentroid = 0, rawArea = 0, scaledCentroid = 0, scaledArea = 0;
  double sumZ = 0;
  for (uint64_t seed = 1; seed <= runs; ++seed) {
    Rng rng(seed);
    const auto counts = peakCounts(truth, lo, hi, &rng);
    ParamVector p = params(5500, 3.3, 150, 0.0001, 107), e{}, d{};
    const FitSummary r = fitGaussCounts(counts, lo, p, kAllFitted, e, d);
    ASSERT_TRUE(r.status == kFitConverged || r.status == kFitSettled) << "seed " << seed;
    double sumSq = 0;
    ParamVector scratch{};
    for (int x = lo; x <= hi; ++x) {
      const double dev = gaussbg(p, scratch, x) - counts[static_cast<std::size_t>(x - lo)];
      sumSq += dev * dev;
    }
    const double scale = std::sqrt(sumSq / (hi - lo + 1 - 5));
    const double zc = (p[3] - truth.centroid) / e[3];
    const double za = (p[1] - truth.area) / e[1];
    rawCentroid += std::fabs(zc) <= 1;
    rawArea += std::fabs(za) <= 1;
    scaledCentroid += std::fabs(zc) <= 3 * scale;
    scaledArea += std::fabs(za) <= 3 * scale;
    sumZ += zc / scale;
  }
  EXPECT_LT(rawCentroid, runs * 15 / 100);
  EXPECT_LT(rawArea, runs * 15 / 100);
  EXPECT_GE(scaledCentroid, runs * 90 / 100);
  EXPECT_GE(scaledArea, runs * 90 / 100);
  EXPECT_LT(std::fabs(sumZ / runs), 0.25);  // no bias of the centroid
}

// ---- the solver against its plain transcription ---------------------------

TEST(FitGauss, SameBitsAsThePlainTranscription) {
  Rng rng(2024);
  int compared = 0, zeroPivots = 0;
  int states[6] = {};
  for (int trial = 0; trial < 400; ++trial) {
    const int npts = 9 + static_cast<int>(rng.uniform() * 120);
    const int lo = 50 + static_cast<int>(rng.uniform() * 1000);
    PeakTruth t{rng.uniform() < 0.5 ? rng.uniform(10, 200) : rng.uniform(200, 1e5), rng.uniform(0.7, 6),
                lo + npts * rng.uniform(0.2, 0.8), rng.uniform(-0.3, 0.3), rng.uniform(0, 300)};
    t.constant -= t.slope * lo;  // keep the background positive over the region
    const auto counts = peakCounts(t, lo, lo + npts - 1, &rng);

    reference::Engine ref;
    ref.fitpar = params(trial % 37 == 0 ? 0 : t.area * rng.uniform(0.3, 2), t.sigma * rng.uniform(0.5, 1.6),
                        t.centroid + rng.uniform(-2, 2) * t.sigma, 0.0001, t.constant + t.slope * lo);
    if (trial % 5 == 4) ref.fitflag[1 + trial % 3 * 2] = 0;  // a fixed parameter now and then
    for (int i = 0; i < npts; ++i) ref.spektrum[static_cast<std::size_t>(lo + i)] = counts[static_cast<std::size_t>(i)];

    ParamVector p = ref.fitpar, e{}, d{};
    const ParamVector flags = ref.fitflag;
    const FitSummary fast = fitGaussCounts(counts, lo, p, flags, e, d);
    double redchi = 0;
    int status = 0, niter = 0;
    ref.fitgauss(lo, lo + npts - 1, redchi, status, niter);
    if (!std::isfinite(redchi)) continue;

    ++compared;
    ++states[fast.status];
    zeroPivots += fast.zeroPivot;
    ASSERT_EQ(fast.status, status) << "trial " << trial;
    ASSERT_EQ(fast.niter, niter) << "trial " << trial;
    ASSERT_EQ(fast.zeroPivot, ref.zeroPivotShown) << "trial " << trial;
    ASSERT_TRUE(sameBits(fast.redchi, redchi)) << "trial " << trial;
    for (std::size_t k = 1; k <= 5; ++k) {
      ASSERT_TRUE(sameBits(p[k], ref.fitpar[k])) << "trial " << trial << " fitpar " << k;
      ASSERT_TRUE(sameBits(e[k], ref.fiterr[k])) << "trial " << trial << " fiterr " << k;
      ASSERT_TRUE(sameBits(d[k], ref.dyda[k])) << "trial " << trial << " dyda " << k;
    }
  }
  EXPECT_GT(compared, 380);
  // The cases reach every end state and the zero-pivot exit.
  EXPECT_GT(states[kFitConverged], 0);
  EXPECT_GT(states[kFitWrongWay], 0);
  EXPECT_GT(states[kFitSettled], 0);
  EXPECT_GT(states[kFitMaxIter], 0);
  EXPECT_GT(zeroPivots, 0);
}

// A region longer than the solver keeps Gaussian factors for is evaluated in
// full every pass; it must give the same bits too.
TEST(FitGauss, LongRegionSameBitsAsThePlainTranscription) {
  Rng rng(99);
  const int lo = 101, npts = 5000;
  const PeakTruth t{2e6, 40, lo + 2500.5, -0.004, 90};
  const auto counts = peakCounts(t, lo, lo + npts - 1, &rng);
  reference::Engine ref;
  ref.fitpar = params(2.3e6, 47, lo + 2490, 0.0001, 70);
  for (int i = 0; i < npts; ++i) ref.spektrum[static_cast<std::size_t>(lo + i)] = counts[static_cast<std::size_t>(i)];
  ParamVector p = ref.fitpar, e{}, d{};
  const FitSummary fast = fitGaussCounts(counts, lo, p, kAllFitted, e, d);
  double redchi = 0;
  int status = 0, niter = 0;
  ref.fitgauss(lo, lo + npts - 1, redchi, status, niter);
  EXPECT_EQ(fast.status, status);
  EXPECT_EQ(fast.niter, niter);
  EXPECT_GT(niter, 1);
  EXPECT_TRUE(sameBits(fast.redchi, redchi));
  for (std::size_t k = 1; k <= 5; ++k) {
    EXPECT_TRUE(sameBits(p[k], ref.fitpar[k])) << k;
    EXPECT_TRUE(sameBits(e[k], ref.fiterr[k])) << k;
  }
}

}  // namespace
}  // namespace ge
