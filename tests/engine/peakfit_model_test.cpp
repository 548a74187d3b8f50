// The multiplet model against itself: every analytic derivative against a
// central difference of the model, for every combination of background,
// widths, tail and channel integration; the ratio recurrence of the densities
// against direct exponentials; the integrated model against the point model
// summed finely.
#include "engine/peakfit/multiplet_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/peakfit/tail_functions.h"

namespace ge::peakfit {
namespace {

struct LayoutCase {
  const char* name;
  PeakBackground background;
  PeakWidths widths;
  bool tail;
  bool integrate;
  int peaks;
};

std::string caseName(const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; }

const LayoutCase kLayouts[] = {
    {"LinearFreePoint", PeakBackground::Linear, PeakWidths::Free, false, false, 1},
    {"LinearFreeIntegrated", PeakBackground::Linear, PeakWidths::Free, false, true, 1},
    {"QuadraticSharedPoint", PeakBackground::Quadratic, PeakWidths::Shared, false, false, 3},
    {"QuadraticSharedIntegrated", PeakBackground::Quadratic, PeakWidths::Shared, false, true, 2},
    {"StepFreePoint", PeakBackground::Step, PeakWidths::Free, false, false, 2},
    {"StepFreeIntegrated", PeakBackground::Step, PeakWidths::Free, false, true, 2},
    {"TailFreePoint", PeakBackground::Linear, PeakWidths::Free, true, false, 2},
    {"TailFreeIntegrated", PeakBackground::Linear, PeakWidths::Free, true, true, 2},
    {"StepTailSharedPoint", PeakBackground::Step, PeakWidths::Shared, true, false, 2},
    {"StepTailCalibratedIntegrated", PeakBackground::Step, PeakWidths::Calibrated, true, true, 2},
    {"CalibratedPoint", PeakBackground::Quadratic, PeakWidths::Calibrated, false, false, 3},
    {"EightPeaksTailStep", PeakBackground::Step, PeakWidths::Free, true, false, 8},
};

// A calibration with curvature, so the calibrated width depends on the centroid.
PeakCalibration curvedCalibration() {
  PeakCalibration c;
  c.aa = 0.35;
  c.bb = 2.0;
  c.cc = 2e-5;
  c.ssa = 0.0008;
  c.ssb = 0.45;
  return c;
}

// Parameters with peaks spread over the region, non-integer centroids and
// tails long and short.
std::vector<double> sampleParameters(const Layout& l, int lo, int npts) {
  std::vector<double> p(static_cast<std::size_t>(l.count));
  p[0] = 40;
  p[1] = -0.3;
  if (l.backgroundTerms > 2) p[2] = 0.004;
  if (l.sharedSigma >= 0) p[static_cast<std::size_t>(l.sharedSigma)] = 2.3;
  for (int j = 0; j < l.peaks; ++j) {
    const PeakSlots& s = l.peak[j];
    p[static_cast<std::size_t>(s.area)] = 3000.0 / (j + 1);
    p[static_cast<std::size_t>(s.centroid)] = lo + (j + 1) * npts / (l.peaks + 1.0) + 0.37;
    if (s.sigma >= 0) p[static_cast<std::size_t>(s.sigma)] = 1.4 + 0.6 * j;
    if (s.tailFraction >= 0) p[static_cast<std::size_t>(s.tailFraction)] = 0.15 + 0.05 * j;
    if (s.tailLength >= 0) p[static_cast<std::size_t>(s.tailLength)] = 0.8 + 1.7 * j;
    if (s.step >= 0) p[static_cast<std::size_t>(s.step)] = 6.0 - j;
  }
  return p;
}

std::vector<double> modelAt(const MultipletModel& m, const std::vector<double>& p, ShapeCache& cache) {
  PeakState peaks[kMaxPeaks];
  std::vector<double> f(static_cast<std::size_t>(m.size()));
  EXPECT_TRUE(m.unpack(p.data(), peaks));
  EXPECT_TRUE(m.evaluate(p.data(), peaks, f.data(), cache));
  return f;
}

class ModelDerivatives : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ModelDerivatives, MatchCentralDifferences) {
  const LayoutCase& c = GetParam();
  const Layout l = makeLayout(c.peaks, c.background, c.widths, c.tail, c.integrate);
  const int lo = 600, npts = 24 * c.peaks + 20;
  const MultipletModel m(l, lo, npts, lo + npts / 2.0, curvedCalibration());
  std::vector<double> p = sampleParameters(l, lo, npts);
  ShapeCache cache, scratch;
  cache.resize(l.peaks, npts);
  scratch.resize(l.peaks, npts);
  const std::vector<double> f0 = modelAt(m, p, cache);
  PeakState peaks[kMaxPeaks];
  ASSERT_TRUE(m.unpack(p.data(), peaks));
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(npts), std::vector<double>(kMaxDim));
  for (int i = 0; i < npts; ++i) m.derivatives(peaks, i, cache, rows[static_cast<std::size_t>(i)].data());

  for (int k = 0; k < l.count; ++k) {
    const double h = 1e-6 * std::max(1.0, std::fabs(p[static_cast<std::size_t>(k)]));
    std::vector<double> up = p, down = p;
    up[static_cast<std::size_t>(k)] += h;
    down[static_cast<std::size_t>(k)] -= h;
    const std::vector<double> fu = modelAt(m, up, scratch);
    const std::vector<double> fd = modelAt(m, down, scratch);
    double scale = 0;
    for (int i = 0; i < npts; ++i) scale = std::max(scale, std::fabs(rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]));
    for (int i = 0; i < npts; ++i) {
      const double numeric = (fu[static_cast<std::size_t>(i)] - fd[static_cast<std::size_t>(i)]) / (2 * h);
      const double analytic = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
      EXPECT_NEAR(analytic, numeric, 1e-6 * scale + 1e-9) << "parameter " << k << " channel " << lo + i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModelDerivatives, ::testing::ValuesIn(kLayouts), caseName);

// The normal equations as the fitter sums them (fixed-size sums, and written
// out for Gaussian-only layouts) equal a plain transcription: every row from
// derivatives(), every product added in turn.
TEST_P(ModelDerivatives, NormalEquationsMatchAPlainSum) {
  const LayoutCase& c = GetParam();
  const Layout l = makeLayout(c.peaks, c.background, c.widths, c.tail, c.integrate);
  const int lo = 600, npts = 24 * c.peaks + 20;
  const MultipletModel m(l, lo, npts, lo + npts / 2.0, curvedCalibration());
  const std::vector<double> p = sampleParameters(l, lo, npts);
  ShapeCache cache;
  cache.resize(l.peaks, npts);
  const std::vector<double> f = modelAt(m, p, cache);
  PeakState peaks[kMaxPeaks];
  ASSERT_TRUE(m.unpack(p.data(), peaks));
  std::vector<double> weight(static_cast<std::size_t>(npts)), residual(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) {
    weight[static_cast<std::size_t>(i)] = 1 / f[static_cast<std::size_t>(i)];
    residual[static_cast<std::size_t>(i)] = 0.1 * f[static_cast<std::size_t>(i)] * std::sin(i);
  }
  SymmetricMatrix fast;
  double fastGradient[kMaxDim];
  m.normalEquations(peaks, cache, weight.data(), residual.data(), fast, fastGradient);

  std::vector<std::vector<double>> plain(static_cast<std::size_t>(l.count), std::vector<double>(static_cast<std::size_t>(l.count), 0.0));
  std::vector<double> plainGradient(static_cast<std::size_t>(l.count), 0.0);
  std::vector<double> row(kMaxDim);
  for (int i = 0; i < npts; ++i) {
    m.derivatives(peaks, i, cache, row.data());
    for (int a = 0; a < l.count; ++a) {
      plainGradient[static_cast<std::size_t>(a)] += weight[static_cast<std::size_t>(i)] * residual[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(a)];
      for (int b = 0; b <= a; ++b)
        plain[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] += weight[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(a)] * row[static_cast<std::size_t>(b)];
    }
  }
  for (int a = 0; a < l.count; ++a) {
    const double ga = plainGradient[static_cast<std::size_t>(a)];
    EXPECT_NEAR(fastGradient[a], ga, 1e-11 * (std::fabs(ga) + 1)) << a;
    for (int b = 0; b <= a; ++b) {
      const double v = plain[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
      const double scale = std::sqrt(plain[static_cast<std::size_t>(a)][static_cast<std::size_t>(a)] * plain[static_cast<std::size_t>(b)][static_cast<std::size_t>(b)]);
      EXPECT_NEAR(fast.m[a][b], v, 1e-12 * scale) << a << "," << b;
    }
  }
}

// The recurrence must give the densities a direct exponential gives, for a
// centroid inside, below and above the points and for narrow and wide peaks.
TEST(NormalDensities, RecurrenceMatchesDirectExponentials) {
  struct Case {
    double c, s;
  };
  for (const Case& k : {Case{10.3, 1.0}, Case{10.5, 0.3}, Case{-7.2, 2.5}, Case{95.1, 4.0}, Case{40.0, 25.0},
                        Case{33.7, 0.12}}) {
    std::vector<double> out(60);
    normalDensities(1.0, 60, k.c, k.s, out.data());
    for (int i = 0; i < 60; ++i) {
      const double z = (1.0 + i - k.c) / k.s;
      const double direct = kInvSqrt2Pi * std::exp(-z * z / 2);
      if (direct < 1e-90) {
        EXPECT_LE(out[static_cast<std::size_t>(i)], 1e-90);
      } else {
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], direct, 1e-13 * direct) << k.c << " " << k.s << " " << i;
      }
    }
  }
}

// The tail factor must be continuous where its two formulas meet, and finite
// far above and far below the peak.
TEST(TailFactor, StableOnBothSides) {
  const double s = 2.0, beta = 1.5;
  for (double t = -200; t <= 200; t += 0.25) {
    const double z = t / s;
    const double phi = kInvSqrt2Pi * std::exp(-z * z / 2);
    const double k = tailFactor(t, z, s, beta, phi);
    EXPECT_TRUE(std::isfinite(k)) << t;
    EXPECT_GE(k, 0) << t;
    EXPECT_LE(k, 1) << t;
  }
  // Across w = 0, at t = -s^2/beta.
  const double t0 = -s * s / beta;
  auto at = [&](double t) {
    const double z = t / s;
    return tailFactor(t, z, s, beta, kInvSqrt2Pi * std::exp(-z * z / 2));
  };
  EXPECT_NEAR(at(t0 - 1e-9), at(t0 + 1e-9), 1e-8);
}

// The integrated model equals the point model integrated over each channel
// by a fine midpoint rule (the point model at channel x with every centroid
// moved by -d is the continuous model at x + d), tail and step included.
TEST(IntegratedModel, EqualsFinelySummedPointModel) {
  const int lo = 100, npts = 40, sub = 400;
  for (bool tail : {false, true}) {
    const Layout point = makeLayout(2, PeakBackground::Step, PeakWidths::Free, tail, false);
    const Layout integ = makeLayout(2, PeakBackground::Step, PeakWidths::Free, tail, true);
    const std::vector<double> p = sampleParameters(integ, lo, npts);
    ShapeCache cache;
    cache.resize(2, npts);
    const MultipletModel mi(integ, lo, npts, lo + 20.0, PeakCalibration{});
    const MultipletModel mp(point, lo, npts, lo + 20.0, PeakCalibration{});
    const std::vector<double> fi = modelAt(mi, p, cache);
    std::vector<double> mean(static_cast<std::size_t>(npts), 0.0);
    for (int k = 0; k < sub; ++k) {
      const double d = -0.5 + (k + 0.5) / sub;
      std::vector<double> q = p;
      for (int j = 0; j < 2; ++j) q[static_cast<std::size_t>(point.peak[j].centroid)] -= d;
      const std::vector<double> f = modelAt(mp, q, cache);
      for (int i = 0; i < npts; ++i) mean[static_cast<std::size_t>(i)] += f[static_cast<std::size_t>(i)] / sub;
    }
    for (int i = 0; i < npts; ++i)
      EXPECT_NEAR(fi[static_cast<std::size_t>(i)], mean[static_cast<std::size_t>(i)], 1e-5 * (1 + fi[static_cast<std::size_t>(i)]))
          << "tail " << tail << " channel " << lo + i;
  }
}

}  // namespace
}  // namespace ge::peakfit
