// Nuclide identification: synthetic spectra with known nuclides, annihilation,
// escape and sum peaks; the natural nuclides of the measured spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis_support.h"
#include "engine/analysis/auto_calibration.h"
#include "engine/library/library_reader.h"

namespace ge {
namespace {

bool reported(const AnalysisResult& r, const std::string& name) {
  return std::any_of(r.nuclides.begin(), r.nuclides.end(), [&](const IdentifiedNuclide& n) { return n.name == name; });
}

const FoundPeak* peakAt(const AnalysisResult& r, double e, double tol = 1.0) {
  for (const auto& p : r.peaks)
    if (std::abs(p.energy - e) < tol) return &p;
  return nullptr;
}

bool hasKind(const FoundPeak* p, const std::string& kind, const std::string& nuclide = "") {
  if (!p) return false;
  return std::any_of(p->assigned.begin(), p->assigned.end(), [&](const Assignment& a) {
    return a.kind == kind && (nuclide.empty() || a.nuclide == nuclide);
  });
}

class SecondaryPeaks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = test::germaniumRecipe(8192, 0.35, 31);
    s.lines = {{661.657, 60000},  {1173.228, 40000}, {1332.492, 36000}, {2505.72, 900},  // Co-60 sum
               {1460.822, 20000}, {2614.511, 30000}, {2103.5, 2500},    {1592.5, 3000},  // Tl-208 escapes
               {583.187, 40000},  {860.557, 6000},   {1555.5, 3000}};                   // no such line
    // The annihilation peak is broader than the lines (Doppler broadening).
    s.lines.push_back({511.0, 9000, 2.0});
    s.comptonPerPeakCount = 2;
    counts = syntheticSpectrum(s);
    AnalysisOptions o;
    o.calibration = ProgramCalibration{0.35, 0.3, 0};
    result = analyzeSpectrum(counts, o);
    ASSERT_TRUE(result.ok) << result.refusal;
  }
  std::vector<int32_t> counts;
  AnalysisResult result;
};

TEST_F(SecondaryPeaks, NuclidesOfTheLinesAreReported) {
  for (const char* n : {"Cs-137", "Co-60", "K-40", "Tl-208"}) EXPECT_TRUE(reported(result, n)) << n;
  EXPECT_TRUE(hasKind(peakAt(result, 661.657), "gamma", "Cs-137"));
  EXPECT_TRUE(hasKind(peakAt(result, 1332.492), "gamma", "Co-60"));
}

TEST_F(SecondaryPeaks, AnnihilationEscapeAndSumPeaksRecognised) {
  const FoundPeak* ann = peakAt(result, 511.0, 1.5);
  ASSERT_NE(ann, nullptr);
  EXPECT_TRUE(hasKind(ann, "annihilation"));
  EXPECT_TRUE(hasKind(peakAt(result, 2505.72), "sum", "Co-60"));
  EXPECT_TRUE(hasKind(peakAt(result, 2103.5), "single_escape", "Tl-208"));
  EXPECT_TRUE(hasKind(peakAt(result, 1592.5), "double_escape", "Tl-208"));
  // None of them makes a nuclide of its own: only the four above are reported.
  EXPECT_EQ(result.nuclides.size(), 4u) << [&] {
    std::string s;
    for (const auto& n : result.nuclides) s += n.name + " ";
    return s;
  }();
}

TEST_F(SecondaryPeaks, UnexplainedPeakListedAsUnassigned) {
  const FoundPeak* p = peakAt(result, 1555.5);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->assigned.empty());
  const auto index = static_cast<std::size_t>(p - result.peaks.data());
  EXPECT_NE(std::find(result.unassigned.begin(), result.unassigned.end(), index), result.unassigned.end());
}

// A nuclide whose strongest line is missing is not reported on the strength
// of a weak line that a peak happens to match.
TEST(Identification, WeakLineAloneDoesNotMakeANuclide) {
  auto s = test::germaniumRecipe(4096, 0.5, 5);
  // 1274.5 keV would be Na-22 if nothing were expected besides it; 569.3 keV
  // is a weak Cs-134 line while its strong 604.7 and 795.9 keV lines are absent.
  s.lines = {{569.331, 20000}, {661.657, 20000}};
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.5, 0.3, 0};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(reported(r, "Cs-137"));
  EXPECT_FALSE(reported(r, "Cs-134"));
}

TEST(Identification, RatiosFollowTheEmissionProbabilities) {
  // Eu-152 with its lines in the right proportions (after the efficiency
  // shape) is reported with most of its expected lines found.
  auto s = test::germaniumRecipe(8192, 0.2, 8);
  s.lines = test::libraryLines({"Eu-152"}, 4e5);
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.2, 0.3, 0};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok);
  auto it = std::find_if(r.nuclides.begin(), r.nuclides.end(), [](const IdentifiedNuclide& n) { return n.name == "Eu-152"; });
  ASSERT_NE(it, r.nuclides.end());
  EXPECT_GE(it->linesFound, 12);
  EXPECT_LE(it->linesFound, it->linesExpected);
}

TEST(Identification, UncalibratedSpectrumIdentifiesNothing) {
  auto s = test::germaniumRecipe(4096, 0.5, 5);
  s.lines = {{661.657, 20000}};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), AnalysisOptions{});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.calibration.source, CalibrationSource::None);
  EXPECT_TRUE(r.nuclides.empty());
  EXPECT_EQ(r.unassigned.size(), r.peaks.size());
  EXPECT_FALSE(r.warnings.empty());
}

TEST(Identification, RangeLimitsPeaksAndExpectedLines) {
  auto s = test::germaniumRecipe(8192, 0.35, 5);
  s.lines = test::libraryLines({"Bi-214", "Pb-214", "K-40"}, 2e5);
  AnalysisOptions o;
  o.calibration = ProgramCalibration{0.35, 0.3, 0};
  o.fromKev = 500;
  o.toKev = 1000;
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_TRUE(r.ok);
  ASSERT_FALSE(r.peaks.empty());
  for (const auto& p : r.peaks) {
    EXPECT_GE(p.energy, 500);
    EXPECT_LE(p.energy, 1000);
  }
  EXPECT_TRUE(reported(r, "Bi-214"));
  EXPECT_FALSE(reported(r, "K-40"));
}

class NaturalNuclides : public ::testing::TestWithParam<const char*> {};

TEST_P(NaturalNuclides, IdentifiedInTheMeasuredSpectrum) {
  const auto counts = test::readSpeCounts(test::analysisData(GetParam()));
  ASSERT_FALSE(counts.empty());
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok) << r.refusal;
  for (const char* n : {"K-40", "Bi-214", "Pb-214", "Tl-208", "Ac-228", "Pb-212", "Bi-212"})
    EXPECT_TRUE(reported(r, n)) << n;
  EXPECT_TRUE(hasKind(peakAt(r, 511.0, 1.5), "annihilation"));
  EXPECT_TRUE(hasKind(peakAt(r, 2103.5, 1.5), "single_escape", "Tl-208"));
  // Most peaks are explained.
  EXPECT_LT(r.unassigned.size() * 4, r.peaks.size());
  for (const auto& p : r.peaks) {
    EXPECT_TRUE(std::isfinite(p.area) && std::isfinite(p.areaErr) && std::isfinite(p.energyErr));
    EXPECT_GE(p.significance, 3.0);
    EXPECT_LE(p.regionFirst, p.centroid);
    EXPECT_GE(p.regionLast, p.centroid);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, NaturalNuclides, ::testing::Values("mendocino.spe", "halfmoonbay.spe"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           return std::string(row.param).substr(0, std::string(row.param).find('.'));
                         });

}  // namespace
}  // namespace ge
