// The calibration from natural lines without the gain must be able to say
// no: a spectrum of calibration sources is refused rather than calibrated by
// the few natural lines some of its peaks happen to fall on, and natural
// spectra that show only part of the natural lines (a uranium ore without
// thorium, a range ending below 2614 keV, a long count whose residuals show
// the nuclear data's own uncertainty) are accepted with the right gain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis_support.h"

namespace ge {
namespace {

struct NaturalRow {
  const char* name;
  std::vector<std::string> nuclides;  // whose library lines make the spectrum
  double scale;                       // counts per unit of emission x efficiency shape
  int32_t channels;
  double gain;
};

class NaturalOnly : public ::testing::TestWithParam<NaturalRow> {};

TEST_P(NaturalOnly, AcceptedWithTheRightGain) {
  const auto& row = GetParam();
  auto s = test::germaniumRecipe(row.channels, row.gain, 61);
  s.lines = test::libraryLines(row.nuclides, row.scale);
  s.comptonPerPeakCount = 2;
  s.tailFraction = 0.03;
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok) << row.name << ": " << r.refusal;
  const double mid = 0.5 * row.channels;
  EXPECT_NEAR(r.calibration.aa + 2 * r.calibration.cc * mid, row.gain, 0.002 * row.gain) << row.name;
  const double top = r.calibration.aa * row.channels + r.calibration.bb + r.calibration.cc * row.channels * row.channels;
  EXPECT_NEAR(top, s.offsetKev + row.gain * row.channels, std::max(0.5 * row.gain, 0.3)) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NaturalOnly,
    ::testing::Values(
        NaturalRow{"radium and daughters, long count", {"Ra-226", "Pb-214", "Bi-214"}, 2e6, 8192, 0.3},
        NaturalRow{"uranium ore without thorium, 4096 channels to 1.8 MeV",
                   {"U-238", "Th-234", "Pa-234m", "Ra-226", "Pb-214", "Bi-214", "K-40"}, 3e5, 4096, 0.44},
        NaturalRow{"U and Th with K-40 at 0.7 keV per channel",
                   {"K-40", "Ra-226", "Pb-214", "Bi-214", "Ac-228", "Pb-212", "Bi-212", "Tl-208"}, 2e5, 4096, 0.7},
        NaturalRow{"U and Th at 0.15 keV per channel",
                   {"K-40", "Ra-226", "Pb-214", "Bi-214", "Ac-228", "Pb-212", "Bi-212", "Tl-208"}, 2e5, 16384, 0.15}),
    [](const ::testing::TestParamInfo<NaturalRow>& row) { return "row" + std::to_string(row.index); });

struct SourceMixRow {
  int32_t channels;
  double gain;
  uint64_t seed;
};

class CalibrationSources : public ::testing::TestWithParam<SourceMixRow> {};

// A mixed calibration source (no natural lines to speak of) is no natural
// spectrum: whatever gain the natural lines could be fitted with, its
// strongest peaks stay unexplained, and the analysis says so.
TEST_P(CalibrationSources, AreRefusedByTheNaturalCalibration) {
  const auto row = GetParam();
  auto s = test::germaniumRecipe(row.channels, row.gain, row.seed);
  s.lines = test::libraryLines({"Am-241", "Co-57", "Ba-133", "Cs-137", "Mn-54", "Co-60", "Na-22"}, 4e5);
  s.comptonPerPeakCount = 2;
  s.tailFraction = 0.03;
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_FALSE(r.ok) << "calibrated with gain " << r.calibration.aa << " (true " << row.gain << ")";
  EXPECT_NE(r.refusal.find("automatic calibration refused"), std::string::npos) << r.refusal;
}

INSTANTIATE_TEST_SUITE_P(Rows, CalibrationSources,
                         ::testing::Values(SourceMixRow{8192, 0.25, 71}, SourceMixRow{4096, 0.5, 72},
                                           SourceMixRow{16384, 0.125, 73}, SourceMixRow{2048, 1.0, 74}));

// Natural lines that match well are not enough when the most significant
// peaks are none of them: the peaks of a calibration source with a little
// background. The same natural peaks alone are accepted.
TEST(NaturalCalibrationPeaks, StrongPeaksAtNoNaturalLineRefuseTheCalibration) {
  const auto ref = calibrationLines(shippedNuclideLibrary(), {"natural"});
  ASSERT_FALSE(ref.error);
  WidthModel w;
  w.w0 = 9;
  const double gain = 0.5;
  std::vector<CalibrationPeak> natural;
  for (double e : {238.632, 351.932, 583.187, 609.312, 911.204, 1460.822, 2614.511})
    natural.push_back({e / gain, 0.05, 20});
  const auto alone = autoCalibrate(natural, ref, w, 8192);
  ASSERT_TRUE(alone.ok) << alone.refusal;
  EXPECT_NEAR(alone.calibration.aa, gain, 1e-6);
  auto mixed = natural;
  // Cs-137, Mn-54, Co-60, Co-57, Am-241, Ba-133 lines (shipped library energies) far stronger.
  for (const char* name : {"Cs-137", "Mn-54", "Co-60", "Co-57", "Am-241", "Ba-133"})
    for (const auto& l : shippedNuclideLibrary().find(name)->lines)
      if (l.kind == LineKind::Gamma && l.emissionProbability > 0.2) mixed.push_back({l.energyKev / gain, 0.05, 200});
  const auto refused = autoCalibrate(mixed, ref, w, 8192);
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.refusal.find("most significant peaks"), std::string::npos) << refused.refusal;
}

}  // namespace
}  // namespace ge
