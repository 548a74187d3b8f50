// A sample counted after its calibration source on the same detector sits a
// little off that calibration (gain drift); the analysis refines the given
// calibration on the sample's own strong lines, says how far it moved, keeps
// it with --no-recalibrate, and refuses a calibration that belongs to another
// gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis_support.h"

namespace ge {
namespace {

struct DriftCase {
  const char* name;
  double gainFactor;  // the sample's true gain over the calibration's
  double offsetKev;   // the sample's true offset minus the calibration's
  bool refused;
};

class Drift : public ::testing::TestWithParam<DriftCase> {};

constexpr double kGain = 0.3;

std::vector<int32_t> driftedSample(const DriftCase& c, uint64_t seed) {
  auto s = test::germaniumRecipe(8192, kGain * c.gainFactor, seed);
  s.offsetKev = 0.3 + c.offsetKev;
  s.lines = test::libraryLines({"K-40", "Ra-226", "Pb-214", "Bi-214", "Ac-228", "Pb-212", "Tl-208"}, 1e5);
  s.comptonPerPeakCount = 2;
  s.tailFraction = 0.02;
  return syntheticSpectrum(s);
}

TEST_P(Drift, TheCalibrationFollowsTheSample) {
  const auto c = GetParam();
  const auto counts = driftedSample(c, 81);
  AnalysisOptions o;
  o.calibration = ProgramCalibration{kGain, 0.3, 0};
  const auto r = analyzeSpectrum(counts, o);
  if (c.refused) {
    ASSERT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.refusal.find("does not fit the sample"), std::string::npos) << r.refusal;
    return;
  }
  ASSERT_TRUE(r.ok) << c.name << ": " << r.refusal;
  EXPECT_TRUE(r.calibration.recalibrationTried);
  EXPECT_TRUE(r.calibration.recalibration.applied) << r.calibration.recalibration.note;
  EXPECT_GE(r.calibration.recalibration.lines.size(), 5u);
  // The refined calibration gives the true energies of the sample's channels.
  for (double ch : {500.0, 2000.0, 4000.0, 7500.0}) {
    const double truth = 0.3 + c.offsetKev + kGain * c.gainFactor * ch;
    EXPECT_NEAR(r.calibration.aa * ch + r.calibration.bb + r.calibration.cc * ch * ch, truth, 0.1) << c.name << " ch " << ch;
  }
  std::string names;
  for (const auto& x : r.nuclides) names += x.name + " ";
  for (const char* n : {"K-40", "Ra-226", "Ac-228", "Pb-212"})
    EXPECT_TRUE(std::any_of(r.nuclides.begin(), r.nuclides.end(), [&](const auto& x) { return x.name == n; }))
        << c.name << ": " << n << " not among " << names;
  // Kept as given when asked.
  o.recalibrate = false;
  const auto kept = analyzeSpectrum(counts, o);
  ASSERT_TRUE(kept.ok);
  EXPECT_FALSE(kept.calibration.recalibrationTried);
  EXPECT_DOUBLE_EQ(kept.calibration.aa, kGain);
  EXPECT_DOUBLE_EQ(kept.calibration.bb, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Rows, Drift,
                         ::testing::Values(DriftCase{"no drift", 1.0, 0.0, false},
                                           DriftCase{"2.7 keV low at 2204 keV", 1.0012, 0.1, false},
                                           DriftCase{"shift of 0.8 keV", 1.0, -0.8, false},
                                           DriftCase{"gain 0.25 % high", 0.9975, 0.0, false},
                                           DriftCase{"gain 0.8 % off", 1.008, 0.0, true}),
                         [](const ::testing::TestParamInfo<DriftCase>& i) { return "row" + std::to_string(i.index); });

// Too few strong lines: nothing is refined, and the note says why.
TEST(Recalibration, TooFewLinesLeaveTheCalibration) {
  auto s = test::germaniumRecipe(4096, 0.5, 83);
  s.lines = {{661.657, 1e5}, {1460.822, 2e4}};
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.5, 0, 0};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.calibration.recalibration.applied);
  EXPECT_NE(r.calibration.recalibration.note.find("not refined"), std::string::npos);
  EXPECT_DOUBLE_EQ(r.calibration.aa, 0.5);
}

}  // namespace
}  // namespace ge
