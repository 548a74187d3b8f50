// Energy calibration without knowing the gain: synthetic natural-background
// and source spectra over the whole range of gains and channel counts, the
// measured spectra, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "analysis_support.h"
#include "engine/analysis/auto_calibration.h"
#include "engine/library/library_reader.h"

namespace ge {
namespace {

struct GainRow {
  int32_t channels;
  double gain;
  double offset;
  double quadratic;
};

std::string rowName(const ::testing::TestParamInfo<GainRow>& row) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "ch%d_gain%03d", row.param.channels, static_cast<int>(std::lround(row.param.gain * 100)));
  return buf;
}

class NaturalCalibration : public ::testing::TestWithParam<GainRow> {};

// Whatever the gain and channel count, the lines of natural background give
// back the calibration the spectrum was made with, to a fraction of a channel.
TEST_P(NaturalCalibration, RecoversTheGain) {
  const auto row = GetParam();
  auto s = test::germaniumRecipe(row.channels, row.gain, 17);
  s.offsetKev = row.offset;
  s.quadraticKev = row.quadratic;
  // Peak areas scale with the channel width so every spectrum shows the lines
  // about equally well; the continuum per keV stays.
  s.lines = test::naturalLines(400);
  s.comptonPerPeakCount = 2;
  const auto counts = syntheticSpectrum(s);
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_EQ(r.calibration.source, CalibrationSource::Auto);
  EXPECT_GE(r.calibration.lines.size(), 5u);
  const double top = std::min(row.channels * row.gain, 2700.0);
  for (double e : {0.25 * top, 0.5 * top, top}) {
    // The channel that truly has energy e, and the energy the calibration gives it.
    double ch = (e - row.offset) / row.gain;
    for (int k = 0; k < 3; ++k) ch -= (row.offset + row.gain * ch + row.quadratic * ch * ch - e) / (row.gain + 2 * row.quadratic * ch);
    const double got = r.calibration.aa * ch + r.calibration.bb + r.calibration.cc * ch * ch;
    EXPECT_NEAR(got, e, std::max(0.3 * row.gain, 0.15)) << "at " << e << " keV";
  }
  for (const auto& l : r.calibration.lines) EXPECT_LT(std::abs(l.residualKev), std::max(1.0, row.gain)) << l.energyKev;
}

INSTANTIATE_TEST_SUITE_P(Rows, NaturalCalibration,
                         ::testing::Values(GainRow{1024, 3.0, 0.0, 0}, GainRow{1024, 2.9, -5.0, 0},
                                           GainRow{2048, 1.5, 2.0, 0}, GainRow{4096, 0.72, -0.2, 0},
                                           GainRow{4096, 0.5, 1.0, 2e-7}, GainRow{8192, 0.378, 0.0, 0},
                                           GainRow{8192, 0.25, 0.3, -3e-8}, GainRow{16384, 0.1, 0.5, 0},
                                           GainRow{16384, 0.183, -0.03, 0}),
                         rowName);

struct SourceRow {
  const char* source;
  std::vector<SyntheticSpectrumLine> lines;
  int32_t channels;
  double gain;
};

class SourceCalibration : public ::testing::TestWithParam<SourceRow> {};

TEST_P(SourceCalibration, RecoversTheGain) {
  const auto& row = GetParam();
  auto s = test::germaniumRecipe(row.channels, row.gain, 23);
  s.lines = row.lines;
  s.comptonPerPeakCount = 2;
  const auto counts = syntheticSpectrum(s);
  AnalysisOptions o;
  for (std::string rest = row.source; !rest.empty();) {
    const auto comma = rest.find(',');
    o.autoCalibrate.push_back(rest.substr(0, comma));
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok) << r.refusal;
  EXPECT_NEAR(r.calibration.aa + 2 * r.calibration.cc * row.channels / 2, row.gain, 0.002 * row.gain);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SourceCalibration,
    ::testing::Values(
        SourceRow{"Eu-152",
                  {{121.78, 50000}, {244.70, 9000}, {344.28, 25000}, {411.12, 1800}, {443.96, 2200},
                   {778.90, 7000}, {867.38, 2100}, {964.07, 6800}, {1085.84, 4600}, {1112.08, 5800},
                   {1408.01, 8000}},
                  8192, 0.2},
        SourceRow{"Ba-133", {{80.998, 40000}, {276.40, 6000}, {302.85, 14000}, {356.01, 42000}, {383.85, 5800}}, 4096, 0.12},
        SourceRow{"Th-228",
                  {{238.63, 40000}, {300.09, 2800}, {583.19, 16000}, {727.33, 3500}, {860.56, 2200}, {2614.51, 9000}},
                  4096, 0.75},
        SourceRow{"Co-60,Cs-137,Am-241", {{59.5409, 60000}, {661.657, 30000}, {1173.228, 9000}, {1332.492, 8000}}, 2048, 0.7}),
    [](const ::testing::TestParamInfo<SourceRow>& row) {
      std::string n = row.param.source;
      for (auto& c : n)
        if (c == '-' || c == ',') c = '_';
      return n;
    });

TEST(AutoCalibration, RefusesWithFewerThanThreeLines) {
  auto s = test::germaniumRecipe(4096, 0.5, 3);
  s.lines = {{661.657, 50000}, {1460.822, 5000}};
  const auto counts = syntheticSpectrum(s);
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.refusal.find("automatic calibration refused"), std::string::npos) << r.refusal;
  EXPECT_TRUE(r.peaks.empty());
}

TEST(AutoCalibration, RefusesWhenResidualsExceedCentroidUncertainties) {
  // Peaks where a linear calibration puts the lines, but each pushed by three
  // of its standard deviations (centroid error and the allowance for shape)
  // alternately up and down: every line still matches and none is an outlier
  // on its own, but together they are far from what the uncertainties allow.
  const auto ref = calibrationLines(shippedNuclideLibrary(), {"natural"});
  ASSERT_FALSE(ref.error);
  WidthModel w;
  w.w0 = 9;
  const double sigma = std::hypot(0.05, 0.1 * 3 / 2.3548200450309493);
  const double energies[] = {238.632, 295.224, 351.932, 583.187, 609.312, 911.196, 1120.287, 1460.822, 1764.494, 2614.511};
  std::vector<CalibrationPeak> pushed, exact;
  int k = 0;
  for (double e : energies) {
    pushed.push_back({e / 0.5 + ((k++ % 2) ? 3 : -3) * sigma, 0.05, 50});
    exact.push_back({e / 0.5, 0.05, 50});
  }
  const auto ac = autoCalibrate(pushed, ref, w, 8192);
  ASSERT_FALSE(ac.ok);
  EXPECT_NE(ac.refusal.find("not consistent with the centroid uncertainties"), std::string::npos) << ac.refusal;
  EXPECT_EQ(ac.lines.size(), 10u);
  const auto ok = autoCalibrate(exact, ref, w, 8192);
  ASSERT_TRUE(ok.ok) << ok.refusal;
  EXPECT_NEAR(ok.calibration.aa, 0.5, 1e-6);
  EXPECT_NEAR(ok.calibration.bb, 0.0, 1e-4);
}

TEST(AutoCalibration, TwoLineSourceIsNotEnough) {
  auto s = test::germaniumRecipe(2048, 0.1, 3);
  s.lines = {{59.5409, 60000}, {26.3446, 4000}};
  AnalysisOptions o;
  o.autoCalibrate = {"Am-241"};
  const auto r = analyzeSpectrum(syntheticSpectrum(s), o);
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.refusal.find("fewer than three"), std::string::npos) << r.refusal;
}

TEST(AutoCalibration, UnknownSourceNamed) {
  auto s = test::germaniumRecipe(1024, 1.0, 3);
  const auto counts = syntheticSpectrum(s);
  AnalysisOptions o;
  o.autoCalibrate = {"Xx-123"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.refusal, "automatic calibration refused: unknown source 'Xx-123' (not in the nuclide library)");
}

TEST(AutoCalibration, ReferenceLinesFollowTheChains) {
  const auto th = calibrationLines(shippedNuclideLibrary(), {"Th-228"});
  ASSERT_FALSE(th.error);
  bool tl2614 = false, ac911 = false;
  for (const auto& l : th.lines) {
    if (std::abs(l.energyKev - 2614.511) < 1e-6) {
      tl2614 = true;
      EXPECT_NEAR(l.strength / relativeEfficiencyShape(l.energyKev), 0.99755 * 0.3593, 1e-9);
    }
    if (std::abs(l.energyKev - 911.196) < 1e-6) ac911 = true;
  }
  EXPECT_TRUE(tl2614);
  EXPECT_FALSE(ac911);  // Ac-228 comes before Th-228 in the series
}

// The measured spectra: the kelp sample in a lead cave (8192 channels) and the
// beach measurement (4096 channels, 14 minutes).
TEST(RealSpectra, KelpCalibratesToTheVendorGain) {
  const auto counts = test::readSpeCounts(test::analysisData("mendocino.spe"));
  ASSERT_EQ(counts.size(), 8192u);
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok) << r.refusal;
  const double midGain = r.calibration.aa + 2 * r.calibration.cc * 4096;
  std::printf("mendocino: aa %.6f bb %.4f cc %.3g, gain at mid range %.6f keV/ch, %zu lines, chi2/ndf %.2f\n",
              r.calibration.aa, r.calibration.bb, r.calibration.cc, midGain, r.calibration.lines.size(),
              r.calibration.reducedChiSquare);
  EXPECT_NEAR(midGain, 0.3784, 0.001 * 0.3784);
  EXPECT_NEAR(r.calibration.aa, 0.3784, 0.001 * 0.3784);
  EXPECT_GE(r.calibration.lines.size(), 20u);
  for (const auto& l : r.calibration.lines) EXPECT_LT(std::abs(l.residualKev), 0.6) << l.energyKev;
}

TEST(RealSpectra, BeachCalibratesToAbout0719) {
  const auto counts = test::readSpeCounts(test::analysisData("halfmoonbay.spe"));
  ASSERT_EQ(counts.size(), 4096u);
  AnalysisOptions o;
  o.autoCalibrate = {"natural"};
  const auto r = analyzeSpectrum(counts, o);
  ASSERT_TRUE(r.ok) << r.refusal;
  const double midGain = r.calibration.aa + 2 * r.calibration.cc * 2048;
  std::printf("halfmoonbay: aa %.6f bb %.4f cc %.3g, gain at mid range %.6f keV/ch, %zu lines, chi2/ndf %.2f\n",
              r.calibration.aa, r.calibration.bb, r.calibration.cc, midGain, r.calibration.lines.size(),
              r.calibration.reducedChiSquare);
  EXPECT_NEAR(midGain, 0.719, 0.003 * 0.719);
  EXPECT_GE(r.calibration.lines.size(), 15u);
  // The Th-232 line at 2614.5 keV lands on its peak.
  bool seen2614 = false;
  for (const auto& p : r.peaks)
    if (std::abs(p.energy - 2614.511) < 1.0) seen2614 = true;
  EXPECT_TRUE(seen2614);
}

}  // namespace
}  // namespace ge
