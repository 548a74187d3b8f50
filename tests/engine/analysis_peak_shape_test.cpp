// The automatic analysis on peaks shaped as germanium peaks are: a small
// low-energy tail on every peak, from 1e3 to 1e7 counts, on continua of a few
// to hundreds of counts per channel. Truth is known (fixed seeds): widths,
// areas and their uncertainties are checked against it, strong singlets must
// stay single, and close neighbours must stay two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis_support.h"
#include "engine/analysis/analysis.h"
#include "engine/analysis/synthetic_spectrum.h"
#include "engine/analysis/width_model.h"

namespace ge {
namespace {

// Twelve lines from 100 to 1600 keV on 4096 channels of 0.4 keV, FWHM(E) =
// sqrt(0.8 + 0.0015 E) keV, continuum about 200 counts per channel at the
// low end falling with energy.
SyntheticSpectrumRecipe combRecipe(double areaPerPeak, double tailFraction, uint64_t seed) {
  SyntheticSpectrumRecipe s;
  s.channels = 4096;
  s.gainKevPerChannel = 0.4;
  s.offsetKev = 0;
  s.fwhmW0 = 0.8;
  s.fwhmW1 = 0.0015;
  s.continuumFlatPerKev = 12.5;
  s.continuumExpPerKev = 500;
  s.continuumExpScaleKev = 800;
  s.tailFraction = tailFraction;
  s.tailLengthSigmas = 1.5;
  s.seed = seed;
  for (int i = 0; i < 12; ++i) s.lines.push_back({100 + 1500.0 * i / 11, areaPerPeak});
  return s;
}

AnalysisResult analyzeWithGain(const std::vector<int32_t>& counts, double gain) {
  AnalysisOptions o;
  o.calibration = ProgramCalibration{gain, 0, 0};
  return analyzeSpectrum(counts, o);
}

// Peaks within `halfWidthKev` of e.
std::vector<const FoundPeak*> peaksNear(const AnalysisResult& r, double e, double halfWidthKev) {
  std::vector<const FoundPeak*> out;
  for (const auto& p : r.peaks)
    if (std::abs(p.energy - e) <= halfWidthKev) out.push_back(&p);
  return out;
}

struct ShapeCase {
  double area;
  double tail;
  uint64_t seed;
};

class TailedPeaks : public ::testing::TestWithParam<ShapeCase> {};

// Every line is found once, at its width within 5 %, with an area that its
// uncertainty covers; from 1e5 counts on the area is within 1 % and its
// uncertainty no more than twice the Poisson one.
TEST_P(TailedPeaks, WidthsAreasAndUncertaintiesAreRight) {
  const ShapeCase c = GetParam();
  const auto s = combRecipe(c.area, c.tail, c.seed);
  const auto r = analyzeWithGain(syntheticSpectrum(s), s.gainKevPerChannel);
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_FALSE(r.fwhm.typical);
  for (const auto& line : s.lines) {
    const double e = line.energyKev, fw = test::fwhmKev(s, e);
    const auto near = peaksNear(r, e, 2 * fw);
    ASSERT_EQ(near.size(), 1u) << "line at " << e << " keV, " << c.area << " counts";
    const FoundPeak& p = *near.front();
    EXPECT_NEAR(p.fwhmKev, fw, 0.05 * fw) << e;
    const double modelFwhm = std::sqrt(r.fwhm.w0 + r.fwhm.w1 * e + r.fwhm.w2 * e * e);
    EXPECT_NEAR(modelFwhm, fw, 0.05 * fw) << e;
    EXPECT_LE(std::abs(p.area - c.area), 3.5 * p.areaErr) << e << " keV: " << p.area << " +- " << p.areaErr;
    if (c.area >= 1e5) {
      EXPECT_NEAR(p.area, c.area, 0.01 * c.area) << e;
      EXPECT_LE(p.areaErr, 2 * std::sqrt(c.area) + 0.002 * c.area) << e;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TailedPeaks,
                         ::testing::Values(ShapeCase{2e3, 0.04, 11}, ShapeCase{2e4, 0.04, 12},
                                           ShapeCase{2e5, 0.04, 13}, ShapeCase{2e6, 0.04, 14},
                                           ShapeCase{1e7, 0.04, 15}, ShapeCase{2e6, 0.02, 16},
                                           ShapeCase{2e6, 0.05, 17}, ShapeCase{2e6, 0.0, 18}));

// A detector whose strong peaks carry a tail reports it; pure Gaussians none.
TEST(TailedPeaks, TheDetectorTailIsReportedOnlyWhenThePeaksShowIt) {
  const auto tailed = combRecipe(2e6, 0.04, 3);
  const auto r = analyzeWithGain(syntheticSpectrum(tailed), tailed.gainKevPerChannel);
  ASSERT_TRUE(r.ok);
  EXPECT_GT(r.fwhm.tailFraction, 0.01);
  EXPECT_LT(r.fwhm.tailFraction, 0.15);
  const auto plain = combRecipe(2e4, 0.0, 3);
  const auto g = analyzeWithGain(syntheticSpectrum(plain), plain.gainKevPerChannel);
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.fwhm.tailFraction, 0);
  EXPECT_FALSE(g.fwhm.lines.empty());
}

struct PairCase {
  double separationFwhm;
  double ratio;  // weaker / stronger
  double area;   // of the stronger
};

class Neighbours : public ::testing::TestWithParam<PairCase> {};

// Two lines 0.7 to 2 FWHM apart stay two peaks, each near its energy.
TEST_P(Neighbours, CloseNeighboursStayTwo) {
  const PairCase c = GetParam();
  auto s = combRecipe(2e5, 0.03, 21);
  s.lines.clear();
  // Strong isolated lines carry the width model.
  for (double e : {150.0, 400.0, 900.0, 1300.0, 1500.0}) s.lines.push_back({e, 2e5});
  const double e1 = 700, fw = test::fwhmKev(s, e1);
  const double e2 = e1 + c.separationFwhm * fw;
  s.lines.push_back({e1, c.area});
  s.lines.push_back({e2, c.area * c.ratio});
  const auto r = analyzeWithGain(syntheticSpectrum(s), s.gainKevPerChannel);
  ASSERT_TRUE(r.ok);
  const auto near = peaksNear(r, 0.5 * (e1 + e2), 0.5 * (e2 - e1) + 1.5 * fw);
  ASSERT_EQ(near.size(), 2u) << c.separationFwhm << " FWHM, ratio " << c.ratio;
  EXPECT_NEAR(near[0]->energy, e1, 0.25 * fw);
  EXPECT_NEAR(near[1]->energy, e2, 0.35 * fw);
}

INSTANTIATE_TEST_SUITE_P(Rows, Neighbours,
                         ::testing::Values(PairCase{0.8, 1.0, 1e5}, PairCase{1.0, 1.0, 1e5}, PairCase{1.0, 0.3, 1e5},
                                           PairCase{1.5, 0.1, 1e5}, PairCase{2.0, 0.01, 1e6},
                                           PairCase{2.0, 1.0, 1e4}, PairCase{1.2, 0.5, 2e4}));

// Strong tailed singlets (a point source, a day-long count) are one peak
// holding their whole area, whatever their counts.
class Singlets : public ::testing::TestWithParam<double> {};

TEST_P(Singlets, StrongSingletsAreNeverSplit) {
  const double area = GetParam();
  auto s = combRecipe(area, 0.04, 31);
  s.lines = {{661.657, area}, {1460.82, 0.3 * area}, {1173.2, 0.5 * area}, {1332.5, 0.45 * area}, {122.06, 0.2 * area}};
  const auto r = analyzeWithGain(syntheticSpectrum(s), s.gainKevPerChannel);
  ASSERT_TRUE(r.ok);
  for (const auto& line : s.lines) {
    const double fw = test::fwhmKev(s, line.energyKev);
    const auto near = peaksNear(r, line.energyKev, 3 * fw);
    ASSERT_EQ(near.size(), 1u) << line.energyKev << " keV at " << line.area << " counts";
    EXPECT_NEAR(near.front()->area, line.area, std::max(0.02 * line.area, 4 * near.front()->areaErr));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Singlets, ::testing::Values(1e4, 1e5, 1e6, 1e7));

// Two strong peaks cannot draw a width model: a typical germanium width
// scaled to them is used, and the result says so.
TEST(WidthModelDefault, FewerThanThreePeaksUseATypicalWidthAndSaySo) {
  auto s = combRecipe(1e5, 0.0, 41);
  s.lines = {{1173.228, 1e5}, {1332.492, 1e5}};
  const auto r = analyzeWithGain(syntheticSpectrum(s), s.gainKevPerChannel);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.fwhm.typical);
  EXPECT_TRUE(std::any_of(r.warnings.begin(), r.warnings.end(),
                          [](const std::string& w) { return w.find("typical germanium width") != std::string::npos; }));
  for (double e : {1173.228, 1332.492}) {
    const auto near = peaksNear(r, e, 3);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_NEAR(near.front()->area, 1e5, 4 * near.front()->areaErr);
    const double model = std::sqrt(r.fwhm.w0 + r.fwhm.w1 * e);
    EXPECT_NEAR(model, test::fwhmKev(s, e), 0.1 * test::fwhmKev(s, e));
  }
  // Positive and rising everywhere.
  EXPECT_GT(r.fwhm.w0, 0);
  EXPECT_GE(r.fwhm.w1, 0);
}

struct WidthPointsCase {
  const char* name;
  double w0, w1;       // FWHM^2 = w0 + w1 x of the points
  double from, to;     // points' range
  double spanFrom;     // the model must be physical from here
  double near;         // relative distance allowed to the points from 1000 on
};

class PhysicalWidthModel : public ::testing::TestWithParam<WidthPointsCase> {};

// A straight FWHM^2 through widths that reaches zero inside the spectrum
// (noise in a few widths) is held positive; the model never falls.
TEST_P(PhysicalWidthModel, PositiveAndRisingOverTheSpectrum) {
  const auto c = GetParam();
  std::vector<WidthPoint> pts;
  for (int i = 0; i < 6; ++i) {
    const double x = c.from + (c.to - c.from) * i / 5;
    const double f = std::sqrt(c.w0 + c.w1 * x);
    pts.push_back({x, f, 0.01 * f});
  }
  const auto m = fitWidthModel(pts, c.spanFrom, c.to);
  ASSERT_TRUE(m) << c.name;
  double last = 0;
  for (int k = 0; k <= 100; ++k) {
    const double x = c.spanFrom + (c.to - c.spanFrom) * k / 100;
    const double v = m->w0 + m->w1 * x + m->w2 * x * x;
    EXPECT_GT(v, 0) << c.name << " at " << x;
    EXPECT_GE(std::sqrt(std::max(v, 0.0)) + 1e-12, last) << c.name << " at " << x;
    last = std::sqrt(std::max(v, 0.0));
  }
  // Where the points are (and FWHM^2 is not near its false zero), the
  // model stays near them.
  for (const auto& p : pts)
    if (p.x >= 1000) EXPECT_NEAR(m->fwhm(p.x), p.fwhm, c.near * p.fwhm) << c.name << " at " << p.x;
}

INSTANTIATE_TEST_SUITE_P(Rows, PhysicalWidthModel,
                         ::testing::Values(WidthPointsCase{"negative below 236 keV", -0.96, 0.0041, 300, 2600, 0, 0.6},
                                           WidthPointsCase{"ordinary germanium", 0.8, 0.0022, 100, 2600, 0, 0.01},
                                           WidthPointsCase{"channels, from channel 1", 4, 0.01, 500, 8000, 1, 0.01}));

// Many equal strong peaks close together (a comb) are all found.
TEST(Comb, TwoHundredEqualPeaksAreFound) {
  SyntheticSpectrumRecipe s;
  s.channels = 8192;
  s.gainKevPerChannel = 0.35;
  s.fwhmW0 = 1.0;
  s.fwhmW1 = 2.2e-3;
  s.continuumFlatPerKev = 20;
  s.continuumExpPerKev = 0;
  s.seed = 51;
  for (int i = 0; i < 200; ++i) s.lines.push_back({50 + 12.5 * i, 2e4});
  const auto r = analyzeWithGain(syntheticSpectrum(s), s.gainKevPerChannel);
  ASSERT_TRUE(r.ok) << r.refusal;
  int found = 0;
  for (const auto& l : s.lines)
    if (peaksNear(r, l.energyKev, 0.5 * test::fwhmKev(s, l.energyKev)).size() == 1) ++found;
  EXPECT_GE(found, 195);
  EXPECT_LE(r.peaks.size(), 205u);
}

}  // namespace
}  // namespace ge
