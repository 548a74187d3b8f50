// Nuclides that are not there are not reported: measured natural spectra
// name no fallout, activation or calibration nuclide that has no peaks of its
// own; a line that falls on another nuclide's peak is not evidence when that
// nuclide explains the peak; a positron emitter needs its annihilation
// photons. Synthetic spectra that do hold the nuclides report them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis_support.h"

namespace ge {
namespace {

bool reported(const AnalysisResult& r, const std::string& name) {
  return std::any_of(r.nuclides.begin(), r.nuclides.end(), [&](const IdentifiedNuclide& n) { return n.name == name; });
}

std::string names(const AnalysisResult& r) {
  std::string s;
  for (const auto& n : r.nuclides) s += n.name + " ";
  return s;
}

// Neither in a natural sample nor in a detector's surroundings.
const std::vector<std::string> kNeverNatural = {"Cs-134", "Mn-54",  "I-131",  "Eu-152", "Ba-133",
                                                "Co-57",  "Am-241", "Be-7",   "Bi-211"};

struct MeasuredRow {
  const char* file;                  // under tests/data
  std::vector<std::string> absent;   // besides kNeverNatural
  std::vector<std::string> present;
};

class MeasuredNaturalSpectrum : public ::testing::TestWithParam<MeasuredRow> {};

// Calibrated from the natural lines alone, as a user without a calibration
// would analyse them.
TEST_P(MeasuredNaturalSpectrum, ReportsOnlyWhatItsPeaksShow) {
  const auto& row = GetParam();
  const auto counts = test::readSpeCounts(std::string(GAMMAEVAL_TEST_DATA) + "/" + row.file);
  ASSERT_FALSE(counts.empty());
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok) << r.refusal;
  std::vector<std::string> absent = kNeverNatural;
  absent.insert(absent.end(), row.absent.begin(), row.absent.end());
  for (const auto& n : absent) EXPECT_FALSE(reported(r, n)) << n << " in " << names(r);
  for (const auto& n : row.present) EXPECT_TRUE(reported(r, n)) << n << " in " << names(r);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MeasuredNaturalSpectrum,
    ::testing::Values(
        // Beach sand and a city background: natural series and K-40 only.
        MeasuredRow{"analysis/halfmoonbay.spe", {"Co-60", "Na-22", "Cs-137"}, {"K-40", "Bi-214", "Tl-208", "Ac-228"}},
        MeasuredRow{"formats/alcatraz.spe", {"Co-60", "Na-22", "Cs-137"}, {"K-40", "Tl-208"}},
        // The kelp and cave spectra hold Co-60 (1173 and 1332 keV at more
        // than 25 standard deviations each, in the ratio of the emission
        // probabilities), common in a germanium detector's surroundings;
        // it is reported because it is there.
        MeasuredRow{"analysis/mendocino.spe", {}, {"K-40", "Bi-214", "Co-60"}},
        MeasuredRow{"formats/cave_background.spe", {"Na-22"}, {"K-40", "Bi-214", "Co-60"}}),
    [](const ::testing::TestParamInfo<MeasuredRow>& row) {
      std::string n = row.param.file;
      n = n.substr(n.find('/') + 1);
      return n.substr(0, n.find('.'));
    });

// Natural lines of a soil on a germanium detector, with or without the
// nuclides of a fallout or activation sample.
std::vector<SyntheticSpectrumLine> soil() {
  return test::libraryLines({"K-40", "Pb-214", "Bi-214", "Ac-228", "Pb-212", "Tl-208"}, 4e5);
}

SyntheticSpectrumRecipe recipe(std::vector<SyntheticSpectrumLine> lines, double fwhmW0 = 1.0) {
  auto s = test::germaniumRecipe(8192, 0.35, 41);
  s.fwhmW0 = fwhmW0;
  s.lines = std::move(lines);
  s.comptonPerPeakCount = 1;
  return s;
}

AnalysisResult analyse(const SyntheticSpectrumRecipe& s) {
  AnalysisOptions o;
  o.calibration = ProgramCalibration{s.gainKevPerChannel, s.offsetKev, 0};
  return analyzeSpectrum(syntheticSpectrum(s), o);
}

// The annihilation photons of Na-22 (180.7 per 100 decays) at the same
// activity scale test::libraryLines uses.
SyntheticSpectrumLine naAnnihilation(double scale) {
  return {510.999, scale * 1.807 * relativeEfficiencyShape(511.0), 1.6};
}

TEST(FalseIdentification, SoilAloneNamesOnlyItsNuclides) {
  const auto r = analyse(recipe(soil()));
  ASSERT_TRUE(r.ok) << r.refusal;
  for (const char* n : {"K-40", "Bi-214", "Pb-214", "Ac-228", "Tl-208"}) EXPECT_TRUE(reported(r, n)) << n;
  for (const char* n : {"Co-60", "Na-22", "Cs-134", "Cs-137", "Mn-54", "Bi-211", "Eu-152"})
    EXPECT_FALSE(reported(r, n)) << n << " in " << names(r);
}

TEST(FalseIdentification, SoilWithFalloutAndActivationNamesThemToo) {
  auto lines = soil();
  const double scale = 1e5;
  for (const auto& l : test::libraryLines({"Co-60", "Na-22", "Cs-134"}, scale)) lines.push_back(l);
  lines.push_back(naAnnihilation(scale));
  const auto r = analyse(recipe(lines));
  ASSERT_TRUE(r.ok) << r.refusal;
  for (const char* n : {"Co-60", "Na-22", "Cs-134", "K-40", "Bi-214"}) EXPECT_TRUE(reported(r, n)) << n << " in " << names(r);
}

// A peak at 1274.5 keV with no annihilation peak: no positrons, no Na-22.
TEST(FalseIdentification, PositronEmitterNeedsItsAnnihilationPeak) {
  const double scale = 1e5;
  auto without = soil();
  without.push_back({1274.537, scale * 0.9994 * relativeEfficiencyShape(1274.537)});
  auto with = without;
  with.push_back(naAnnihilation(scale));
  EXPECT_FALSE(reported(analyse(recipe(without)), "Na-22"));
  EXPECT_TRUE(reported(analyse(recipe(with)), "Na-22"));
}

struct SharedRow {
  const char* name;
  std::vector<std::string> sample;  // nuclides in the spectrum
  std::string neighbour;            // its line falls on a peak of the sample
  bool neighbourThere;              // added to the sample too
};

class SharedPeak : public ::testing::TestWithParam<SharedRow> {};

// At a resolution where the lines are not resolved (FWHM near 2.3 keV at
// 350 keV), a line that falls on a peak another nuclide explains proves
// nothing; the same line with its own counts does.
TEST_P(SharedPeak, ReportedOnlyWithCountsOfItsOwn) {
  const auto& row = GetParam();
  auto nuclides = row.sample;
  if (row.neighbourThere) nuclides.push_back(row.neighbour);
  const auto r = analyse(recipe(test::libraryLines(nuclides, 4e5), 4.5));
  ASSERT_TRUE(r.ok) << r.refusal;
  for (const auto& n : row.sample) EXPECT_TRUE(reported(r, n)) << n << " in " << names(r);
  EXPECT_EQ(reported(r, row.neighbour), row.neighbourThere) << names(r);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SharedPeak,
    ::testing::Values(SharedRow{"Bi211UnderPb214", {"Pb-214", "Bi-214"}, "Bi-211", false},
                      SharedRow{"Mn54UnderAc228", {"Ac-228", "K-40"}, "Mn-54", false},
                      SharedRow{"Mn54WithAc228", {"Ac-228", "K-40"}, "Mn-54", true},
                      SharedRow{"K40WithAc228", {"Ac-228", "Pb-214"}, "K-40", true}),
    [](const ::testing::TestParamInfo<SharedRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ge
