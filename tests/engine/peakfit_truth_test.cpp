// The peak fit against truth: noiseless regions give back the parameters they
// were made from; Poisson regions over a grid of areas, backgrounds and widths
// give unbiased areas whose reported uncertainties cover the truth as often as
// they should; close doublets are separated.
//
// The ordinary suite runs a few cells of each grid; GAMMAEVAL_LONG_TESTS=1
// runs the whole grids and prints their coverage tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/peakfit/peakfit.h"
#include "engine/peakfit/synthetic_counts.h"
#include "peakfit_synthetic.h"

namespace ge {
namespace {

using peakfit::Layout;
using peakfit::makeLayout;

bool longTests() {
  const char* v = std::getenv("GAMMAEVAL_LONG_TESTS");
  return v && std::string(v) == "1";
}

// ---------------------------------------------------------------- noiseless

struct TruePeakValues {
  double area, centroid, sigma, tailFraction, tailLength, step;
};

struct NoiselessCase {
  const char* name;
  PeakBackground background;
  PeakWidths widths;
  bool tail;
  bool integrate;
  std::vector<TruePeakValues> peaks;
  bool search;  // start from the peak search instead of given centroids
};

std::string noiselessName(const ::testing::TestParamInfo<NoiselessCase>& info) { return info.param.name; }

PeakCalibration testCalibration() {
  PeakCalibration c;
  c.aa = 0.5;
  c.bb = 3;
  c.cc = 4e-5;
  c.ssa = 0.0012;
  c.ssb = 0.6;
  return c;
}

// Parameters in layout order for the true peaks on b0 = 2000, b1 = -3, b2 = 0.05.
std::vector<double> truthFor(const Layout& l, const std::vector<TruePeakValues>& peaks) {
  std::vector<double> p(static_cast<std::size_t>(l.count));
  p[0] = 2000;
  p[1] = -3;
  if (l.backgroundTerms > 2) p[2] = 0.05;
  if (l.sharedSigma >= 0) p[static_cast<std::size_t>(l.sharedSigma)] = peaks[0].sigma;
  for (int j = 0; j < l.peaks; ++j) {
    const auto& s = l.peak[j];
    const TruePeakValues& t = peaks[static_cast<std::size_t>(j)];
    p[static_cast<std::size_t>(s.area)] = t.area;
    p[static_cast<std::size_t>(s.centroid)] = t.centroid;
    if (s.sigma >= 0) p[static_cast<std::size_t>(s.sigma)] = t.sigma;
    if (s.tailFraction >= 0) p[static_cast<std::size_t>(s.tailFraction)] = t.tailFraction;
    if (s.tailLength >= 0) p[static_cast<std::size_t>(s.tailLength)] = t.tailLength;
    if (s.step >= 0) p[static_cast<std::size_t>(s.step)] = t.step;
  }
  return p;
}

const NoiselessCase kNoiseless[] = {
    {"OnePeakLine", PeakBackground::Linear, PeakWidths::Free, false, false, {{2e6, 300.37, 2.2, 0, 0, 0}}, false},
    {"OnePeakFoundBySearch", PeakBackground::Linear, PeakWidths::Free, false, false, {{2e6, 300.37, 2.2, 0, 0, 0}}, true},
    {"NarrowIntegrated", PeakBackground::Linear, PeakWidths::Free, false, true, {{2e6, 300.81, 0.7, 0, 0, 0}}, false},
    {"Quadratic", PeakBackground::Quadratic, PeakWidths::Free, false, false, {{1e6, 296.5, 3.1, 0, 0, 0}}, false},
    {"StepUnderPeak", PeakBackground::Step, PeakWidths::Free, false, false, {{2e6, 300.2, 2.5, 0, 0, 150}}, false},
    {"Tail", PeakBackground::Linear, PeakWidths::Free, true, false, {{4e6, 300.6, 2.0, 0.25, 3.0, 0}}, false},
    {"TailStepIntegrated", PeakBackground::Step, PeakWidths::Free, true, true, {{4e6, 299.9, 1.6, 0.3, 2.5, 120}}, false},
    {"DoubletSharedWidth", PeakBackground::Linear, PeakWidths::Shared, false, false,
     {{2e6, 295.3, 2.0, 0, 0, 0}, {6e5, 299.5, 2.0, 0, 0, 0}}, false},
    {"DoubletFoundBySearch", PeakBackground::Linear, PeakWidths::Shared, false, false,
     {{2e6, 292.3, 2.0, 0, 0, 0}, {1e6, 302.5, 2.0, 0, 0, 0}}, true},
    {"TripletCalibratedWidths", PeakBackground::Quadratic, PeakWidths::Calibrated, false, false,
     {{2e6, 285.4, 0, 0, 0, 0}, {1e6, 300.2, 0, 0, 0, 0}, {5e5, 312.8, 0, 0, 0, 0}}, false},
    {"EightPeaks", PeakBackground::Linear, PeakWidths::Free, false, false,
     {{1e6, 240.3, 1.5, 0, 0, 0}, {2e6, 255.1, 1.6, 0, 0, 0}, {5e5, 270.8, 1.7, 0, 0, 0}, {1e6, 284.4, 1.8, 0, 0, 0},
      {3e6, 300.6, 1.9, 0, 0, 0}, {8e5, 315.2, 2.0, 0, 0, 0}, {1e6, 330.9, 2.1, 0, 0, 0}, {6e5, 344.5, 2.2, 0, 0, 0}},
     false},
};

class Noiseless : public ::testing::TestWithParam<NoiselessCase> {};

// Rounding the expectations to whole counts moves the solution by far less
// than its standard deviation: every parameter must come back within 2 % of
// its reported uncertainty.
TEST_P(Noiseless, RecoversTheTrueParameters) {
  const NoiselessCase& c = GetParam();
  const int peaks = static_cast<int>(c.peaks.size());
  const Layout l = makeLayout(peaks, c.background, c.widths, c.tail, c.integrate);
  const int lo = static_cast<int>(c.peaks.front().centroid) - 40, hi = static_cast<int>(c.peaks.back().centroid) + 40;
  const std::vector<double> truth = truthFor(l, c.peaks);
  const std::vector<int32_t> counts = testing::modelCounts(l, truth, lo, hi, 600, testCalibration());

  PeakFitOptions o;
  o.background = c.background;
  o.widths = c.widths;
  o.tail = c.tail;
  o.integrate = c.integrate;
  o.calibration = testCalibration();
  if (c.search) {
    o.peakCount = peaks;
  } else {
    for (const TruePeakValues& t : c.peaks) o.centroids.push_back(std::round(t.centroid));
  }
  const PeakFitResult r = fitPeaks(counts, lo, hi, o);
  ASSERT_TRUE(r.ok()) << peakFitStatusText(r.summary.status) << ": " << r.summary.reason;
  ASSERT_EQ(r.parameters.size(), truth.size());
  for (std::size_t k = 0; k < truth.size(); ++k) {
    const double sd = std::sqrt(r.covariance[k][k]);
    EXPECT_NEAR(r.parameters[k], truth[k], 0.02 * sd) << r.parameterNames[k];
  }
  // Noiseless counts fit far better than Poisson counts would.
  EXPECT_LT(r.summary.deviance, 0.1 * r.summary.dof);
  EXPECT_GT(r.summary.pValue, 0.99);
  testing::expectAllFinite(r, c.name);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Noiseless, ::testing::ValuesIn(kNoiseless), noiselessName);

// The derived quantities follow the calibration: energy and its error from
// E(c) and dE/dc, the FWHM in keV from sigma.
TEST(PeakFitResultValues, EnergyAndWidthFollowTheCalibration) {
  const Layout l = makeLayout(1, PeakBackground::Linear, PeakWidths::Free, false, false);
  const std::vector<double> truth = truthFor(l, {{1e6, 300.37, 2.2, 0, 0, 0}});
  const std::vector<int32_t> counts = testing::modelCounts(l, truth, 260, 340, 600, PeakCalibration{});
  PeakFitOptions o;
  o.centroids = {300};
  o.calibration = testCalibration();
  const PeakFitResult r = fitPeaks(counts, 260, 340, o);
  ASSERT_TRUE(r.ok());
  const FittedPeak& k = r.peaks[0];
  const PeakCalibration cal = testCalibration();
  const double slope = cal.aa + 2 * cal.cc * k.centroid;
  EXPECT_DOUBLE_EQ(k.energy, cal.aa * k.centroid + cal.bb + cal.cc * k.centroid * k.centroid);
  EXPECT_NEAR(k.energyErr, slope * k.centroidErr, 1e-12);
  EXPECT_NEAR(k.fwhmKev, k.sigma * 2.354820045 * slope, 1e-8);
  // Residuals: n - f has the sign of the residual; the model is given per channel.
  ASSERT_EQ(r.model.size(), 81u);
  ASSERT_EQ(r.residuals.size(), 81u);
  for (std::size_t i = 0; i < r.model.size(); ++i) {
    const double n = counts[259 + i];
    if (n != r.model[i]) {
      EXPECT_EQ(std::signbit(r.residuals[i]), n < r.model[i]) << i;
    }
  }
}

// ---------------------------------------------------------------- Poisson grid

struct GridCell {
  double area, background, sigma;
};

struct CellStats {
  int fits = 0, failed = 0;
  double meanRatio = 0;  // mean fitted / true area
  double cover1Area = 0, cover2Area = 0, cover1Centroid = 0, cover2Centroid = 0;
  double relativeError = 0;  // mean reported area uncertainty / true area
};

// Relative standard deviation of the net area counted over 2.5 FWHM of
// background: at most 10 % is the quantification limit, the smallest peak
// whose area the region can be said to measure.
double expectedRelativeError(double area, double background, double sigma) {
  return std::sqrt(area + background * 2.5 * 2.354820045 * sigma) / area;
}

bool measurable(const GridCell& c) { return expectedRelativeError(c.area, c.background, c.sigma) <= 0.10; }

CellStats runCell(const GridCell& c, int spectra, PeakFitCost cost) {
  CellStats s;
  PeakFitter fitter;
  int n1a = 0, n2a = 0, n1c = 0, n2c = 0, ok = 0;
  double ratio = 0, rel = 0;
  const int half = static_cast<int>(std::ceil(std::max(7 * c.sigma, 12.0)));
  for (int r = 0; r < spectra; ++r) {
    PortableRandom rng(7919ull * static_cast<uint64_t>(r) + 17);
    const double centroid = 200 + rng.uniform(-0.5, 0.5);
    const std::vector<double> expected =
        expectedPeakCounts(200 + half + 1, {{c.area, centroid, c.sigma}}, c.background, 0.0, false);
    const std::vector<int32_t> counts = poissonDraws(expected, rng);
    PeakFitOptions o;
    o.cost = cost;
    o.centroids = {std::round(centroid)};
    const PeakFitResult res = fitter.fit(counts, 200 - half, 200 + half, o);
    ++s.fits;
    if (!res.ok()) {
      ++s.failed;
      continue;
    }
    ++ok;
    const FittedPeak& p = res.peaks[0];
    const double za = (p.area - c.area) / p.areaErr, zc = (p.centroid - centroid) / p.centroidErr;
    n1a += std::fabs(za) <= 1;
    n2a += std::fabs(za) <= 2;
    n1c += std::fabs(zc) <= 1;
    n2c += std::fabs(zc) <= 2;
    ratio += p.area / c.area;
    rel += p.areaErr / c.area;
  }
  if (ok > 0) {
    s.meanRatio = ratio / ok;
    s.relativeError = rel / ok;
    s.cover1Area = static_cast<double>(n1a) / ok;
    s.cover2Area = static_cast<double>(n2a) / ok;
    s.cover1Centroid = static_cast<double>(n1c) / ok;
    s.cover2Centroid = static_cast<double>(n2c) / ok;
  }
  return s;
}

void printCell(const GridCell& c, const CellStats& s) {
  std::printf("| %6g | %6g | %3g | %5.1f %% | %s | %4d/%d | %+6.2f %% | %.3f | %.3f | %.3f | %.3f |\n", c.area,
              c.background, c.sigma, 100 * expectedRelativeError(c.area, c.background, c.sigma),
              measurable(c) ? "yes" : " no", s.fits - s.failed, s.fits, 100 * (s.meanRatio - 1), s.cover1Area,
              s.cover2Area, s.cover1Centroid, s.cover2Centroid);
}

// Area bias below 1 % and coverage within 0.64..0.72 (1 sigma) and
// 0.93..0.97 (2 sigma) where the peak is measurable; below that only the
// smallest peaks that still stand clear of an empty background (expected
// relative error up to 25 %) are held to a bias below 3 %. Fainter peaks are
// found where the noise lifts them, and their areas come out high.
void checkCell(const GridCell& c, const CellStats& s) {
  const std::string where = "area " + std::to_string(c.area) + " background " + std::to_string(c.background) +
                            " sigma " + std::to_string(c.sigma);
  if (!measurable(c)) {
    if (c.area <= 30 && expectedRelativeError(c.area, c.background, c.sigma) <= 0.25) {
      EXPECT_NEAR(s.meanRatio, 1, 0.03) << where;
    }
    return;
  }
  EXPECT_NEAR(s.meanRatio, 1, 0.01) << where;
  EXPECT_LE(s.failed, s.fits / 200) << where;  // at most 0.5 % of the fits fail
  EXPECT_GE(s.cover1Area, 0.64) << where;
  EXPECT_LE(s.cover1Area, 0.72) << where;
  EXPECT_GE(s.cover2Area, 0.93) << where;
  EXPECT_LE(s.cover2Area, 0.97) << where;
  EXPECT_GE(s.cover1Centroid, 0.64) << where;
  EXPECT_LE(s.cover1Centroid, 0.72) << where;
  EXPECT_GE(s.cover2Centroid, 0.93) << where;
  EXPECT_LE(s.cover2Centroid, 0.97) << where;
}

void printHeader() {
  std::printf(
      "| area | bg/ch | sigma | exp. rel. err | measurable | ok/fits | area bias | 1s area | 2s area | 1s centroid | "
      "2s centroid |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
}

// A few cells across the range, 2000 spectra each: low counts on an empty
// background, a narrow peak, a wide one on a high background, a large one.
TEST(PoissonGrid, BiasAndCoverageInRepresentativeCells) {
  const GridCell cells[] = {{30, 0.5, 2}, {100, 0.5, 1}, {300, 10, 4}, {1000, 10, 2}, {1e4, 1000, 4}, {1e5, 10, 1}};
  printHeader();
  for (const GridCell& c : cells) {
    const CellStats s = runCell(c, 2000, PeakFitCost::Poisson);
    printCell(c, s);
    checkCell(c, s);
  }
}

// Areas 30 to 1e5, backgrounds 0.5 to 1000 per channel, sigma 1 to 4
// channels, 2000 spectra per cell.
TEST(PoissonGrid, FullGridOnDemand) {
  if (!longTests()) GTEST_SKIP() << "set GAMMAEVAL_LONG_TESTS=1 to run the whole grid";
  printHeader();
  for (double area : {30.0, 100.0, 300.0, 1000.0, 1e4, 1e5})
    for (double bg : {0.5, 10.0, 100.0, 1000.0})
      for (double sigma : {1.0, 2.0, 4.0}) {
        const GridCell c{area, bg, sigma};
        const CellStats s = runCell(c, 2000, PeakFitCost::Poisson);
        printCell(c, s);
        checkCell(c, s);
      }
}

// The chi-square cost weights by the counts themselves (1/max(n, 1)); at high
// counts it agrees with the likelihood, which is where it may be used.
TEST(PoissonGrid, ChiSquareCostAtHighCounts) {
  const GridCell c{1e5, 100, 2};
  const CellStats s = runCell(c, 2000, PeakFitCost::Chi2);
  printCell(c, s);
  checkCell(c, s);
}

// A peak half a channel wide, the expectation integrated over each channel
// as a detector records it: the integrated model recovers width and
// centroid with honest uncertainties; sampling at channel centres instead
// widens the peak by the channel's own 1/12 channel^2 and its centroid
// errors no longer cover.
TEST(PoissonGrid, IntegrationMattersForNarrowPeaks) {
  const double area = 1e5, sigma = 0.5;
  for (bool integrate : {true, false}) {
    PeakFitter fitter;
    int ok = 0, c1a = 0, c2a = 0, c1c = 0, c2c = 0;
    double ratio = 0, width = 0;
    for (int r = 0; r < 2000; ++r) {
      PortableRandom rng(7919ull * static_cast<uint64_t>(r) + 17);
      const double centroid = 200 + rng.uniform(-0.5, 0.5);
      const std::vector<int32_t> counts =
          poissonDraws(expectedPeakCounts(220, {{area, centroid, sigma}}, 10, 0, true), rng);
      PeakFitOptions o;
      o.integrate = integrate;
      o.centroids = {std::round(centroid)};
      const PeakFitResult res = fitter.fit(counts, 185, 215, o);
      if (!res.ok()) continue;
      ++ok;
      const FittedPeak& p = res.peaks[0];
      const double za = (p.area - area) / p.areaErr, zc = (p.centroid - centroid) / p.centroidErr;
      c1a += std::fabs(za) <= 1;
      c2a += std::fabs(za) <= 2;
      c1c += std::fabs(zc) <= 1;
      c2c += std::fabs(zc) <= 2;
      ratio += p.area / area;
      width += p.sigma;
    }
    ASSERT_EQ(ok, 2000);
    const double n = ok;
    std::printf("integrate %d: area bias %+.2f %%, mean sigma %.3f, coverage area %.3f/%.3f centroid %.3f/%.3f\n",
                integrate, 100 * (ratio / n - 1), width / n, c1a / n, c2a / n, c1c / n, c2c / n);
    EXPECT_NEAR(ratio / n, 1, 0.01);
    if (integrate) {
      EXPECT_NEAR(width / n, sigma, 0.005);
      for (double v : {c1a / n, c1c / n}) {
        EXPECT_GE(v, 0.64);
        EXPECT_LE(v, 0.72);
      }
      for (double v : {c2a / n, c2c / n}) {
        EXPECT_GE(v, 0.93);
        EXPECT_LE(v, 0.97);
      }
    } else {
      EXPECT_NEAR(width / n, std::sqrt(sigma * sigma + 1.0 / 12), 0.01);
      EXPECT_LT(c1c / n, 0.55);
    }
  }
}

// ---------------------------------------------------------------- doublets

struct DoubletCell {
  double separationFwhm, ratio, bigArea;
};

struct DoubletStats {
  int fits = 0, failed = 0;
  double meanRatio[2] = {0, 0};
  double cover1Area[2] = {0, 0}, cover2Area[2] = {0, 0}, cover1Centroid[2] = {0, 0}, cover2Centroid[2] = {0, 0};
};

// Two peaks of one width (sigma 2 channels) on 10 counts per channel, the
// second `separationFwhm` FWHM above the first with 1/ratio of its area,
// fitted with one shared width from the rounded true centroids.
DoubletStats runDoublet(const DoubletCell& c, int spectra) {
  const double sigma = 2, background = 10;
  DoubletStats s;
  PeakFitter fitter;
  int ok = 0;
  int n1a[2] = {}, n2a[2] = {}, n1c[2] = {}, n2c[2] = {};
  double ratio[2] = {};
  for (int r = 0; r < spectra; ++r) {
    PortableRandom rng(104729ull * static_cast<uint64_t>(r) + 3);
    const double c0 = 200 + rng.uniform(-0.5, 0.5);
    const double c1 = c0 + c.separationFwhm * 2.354820045 * sigma;
    const double areas[2] = {c.bigArea, c.bigArea / c.ratio}, centroids[2] = {c0, c1};
    const int lo = static_cast<int>(std::floor(c0 - 8 * sigma)), hi = static_cast<int>(std::ceil(c1 + 8 * sigma));
    const std::vector<int32_t> counts = poissonDraws(
        expectedPeakCounts(hi + 1, {{areas[0], c0, sigma}, {areas[1], c1, sigma}}, background, 0.0, false), rng);
    PeakFitOptions o;
    o.widths = PeakWidths::Shared;
    o.centroids = {std::round(c0), std::round(c1)};
    if (o.centroids[1] == o.centroids[0]) o.centroids[1] += 1;
    const PeakFitResult res = fitter.fit(counts, lo, hi, o);
    ++s.fits;
    if (!res.ok()) {
      ++s.failed;
      continue;
    }
    ++ok;
    for (int k = 0; k < 2; ++k) {
      const FittedPeak& p = res.peaks[static_cast<std::size_t>(k)];
      const double za = (p.area - areas[k]) / p.areaErr, zc = (p.centroid - centroids[k]) / p.centroidErr;
      n1a[k] += std::fabs(za) <= 1;
      n2a[k] += std::fabs(za) <= 2;
      n1c[k] += std::fabs(zc) <= 1;
      n2c[k] += std::fabs(zc) <= 2;
      ratio[k] += p.area / areas[k];
    }
  }
  for (int k = 0; k < 2 && ok > 0; ++k) {
    s.meanRatio[k] = ratio[k] / ok;
    s.cover1Area[k] = static_cast<double>(n1a[k]) / ok;
    s.cover2Area[k] = static_cast<double>(n2a[k]) / ok;
    s.cover1Centroid[k] = static_cast<double>(n1c[k]) / ok;
    s.cover2Centroid[k] = static_cast<double>(n2c[k]) / ok;
  }
  return s;
}

void printDoublet(const DoubletCell& c, const DoubletStats& s) {
  std::printf("| %.1f | 1:%g | %g | %4d/%d | %+5.2f %% / %+5.2f %% | %.3f / %.3f | %.3f / %.3f | %.3f / %.3f | %.3f / %.3f |\n",
              c.separationFwhm, c.ratio, c.bigArea, s.fits - s.failed, s.fits, 100 * (s.meanRatio[0] - 1),
              100 * (s.meanRatio[1] - 1), s.cover1Area[0], s.cover1Area[1], s.cover2Area[0], s.cover2Area[1],
              s.cover1Centroid[0], s.cover1Centroid[1], s.cover2Centroid[0], s.cover2Centroid[1]);
}

void checkDoublet(const DoubletCell& c, const DoubletStats& s) {
  const std::string where = "separation " + std::to_string(c.separationFwhm) + " FWHM, ratio 1:" +
                            std::to_string(c.ratio) + ", area " + std::to_string(c.bigArea);
  EXPECT_LE(s.failed, s.fits / 100) << where;
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(s.meanRatio[k], 1, 0.02) << where << " peak " << k + 1;
    for (double v : {s.cover1Area[k], s.cover1Centroid[k]}) {
      EXPECT_GE(v, 0.64) << where << " peak " << k + 1;
      EXPECT_LE(v, 0.72) << where << " peak " << k + 1;
    }
    for (double v : {s.cover2Area[k], s.cover2Centroid[k]}) {
      EXPECT_GE(v, 0.93) << where << " peak " << k + 1;
      EXPECT_LE(v, 0.97) << where << " peak " << k + 1;
    }
  }
}

void printDoubletHeader() {
  std::printf(
      "| separation (FWHM) | ratio | big area | ok/fits | area bias | 1s area | 2s area | 1s centroid | 2s centroid "
      "|\n|---|---|---|---|---|---|---|---|---|\n");
}

TEST(Doublets, SeparatedFromPointSevenToTwoFwhm) {
  const DoubletCell cells[] = {{0.7, 1, 1e5}, {0.7, 10, 1e5}, {1.0, 3, 1e4}, {2.0, 10, 1e5}};
  printDoubletHeader();
  for (const DoubletCell& c : cells) {
    const DoubletStats s = runDoublet(c, 2000);
    printDoublet(c, s);
    checkDoublet(c, s);
  }
}

TEST(Doublets, FullGridOnDemand) {
  if (!longTests()) GTEST_SKIP() << "set GAMMAEVAL_LONG_TESTS=1 to run the whole grid";
  printDoubletHeader();
  for (double big : {1e4, 1e5})
    for (double sep : {0.7, 1.0, 1.5, 2.0})
      for (double ratio : {1.0, 3.0, 10.0}) {
        const DoubletCell c{sep, ratio, big};
        const DoubletStats s = runDoublet(c, 2000);
        printDoublet(c, s);
        // The smaller peak of a 1e4 : 1e3 pair 0.7 FWHM away is below the
        // quantification limit (its relative uncertainty exceeds 10 %).
        if (!(big == 1e4 && ratio == 10 && sep < 1)) checkDoublet(c, s);
      }
}

}  // namespace
}  // namespace ge
