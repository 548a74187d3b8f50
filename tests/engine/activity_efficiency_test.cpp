// Efficiency calibration: certificates and correction files (good and bad),
// recovery of a known curve from a synthetic calibration spectrum, coverage
// of the curve's reported uncertainty over many seeds, decay correction,
// order choice and extrapolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "activity_fixture.h"
#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/iso_date.h"

namespace ge {
namespace {

using testlib::testLibrary;

TEST(ActivityEfficiency, IsoDates) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"1970-01-01", 0},
      {"2000-03-01", 951868800},
      {"2024-02-29T23:59:59", 1709251199},
      {"2024-02-29 06:30", 1709188200},
      {"2023-02-29", std::nullopt},
      {"2023-13-01", std::nullopt},
      {"2023-1-01", std::nullopt},
      {"2023-01-01T24:00", std::nullopt},
      {"2023-01-01T10:00:00Z", std::nullopt},
      {"2023-01-01x", std::nullopt},
      {"01.02.2023", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseIsoDate(c.text), c.seconds) << c.text;
}

TEST(ActivityEfficiency, CertificateIsRead) {
  const std::string text =
      "\xEF\xBB\xBF# calibration source 1234, certificate 2020-77\r\n"
      "Nuclide,Reference_Date,activity_bq,activity_u_bq,comment\r\n"
      "Eu-152,2020-01-01T12:00:00,5000,50,\"mixed, point source\"\r\n"
      "\r\n"
      "Cs-137, 2020-01-01 ,2.0e3,20,\r\n";
  const CertificateRead r = readCertificate(text, "cert.csv", testLibrary());
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].nuclide, "Eu-152");
  EXPECT_EQ(r.entries[0].activityBq, 5000);
  EXPECT_EQ(r.entries[0].line, 3);
  EXPECT_EQ(r.entries[1].activityBq, 2000);
  EXPECT_EQ(r.entries[1].referenceTime, *parseIsoDate("2020-01-01"));
}

// Every bad certificate is refused with its file and line, and nothing is returned.
TEST(ActivityEfficiency, BadCertificatesAreRefusedWithTheLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string head = "nuclide,activity_bq,activity_u_bq,reference_date\n";
  const Case cases[] = {
      {"missing column", "nuclide,activity_bq,reference_date\nCs-137,1,0,2020-01-01\n",
       "c.csv:1: missing column 'activity_u_bq'"},
      {"short row", head + "Cs-137,1000,10\n", "c.csv:2: 3 fields, the header names 4"},
      {"long row", head + "Cs-137,1000,10,2020-01-01,x\n", "c.csv:2: 5 fields, the header names 4"},
      {"bad date", head + "Co-60,1000,10,2020-01-01\nCs-137,1000,10,2020-02-30\n",
       "c.csv:3: reference_date '2020-02-30' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)"},
      {"day first", head + "Cs-137,1000,10,01.02.2020\n",
       "c.csv:2: reference_date '01.02.2020' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)"},
      {"negative activity", head + "Cs-137,-1000,10,2020-01-01\n", "c.csv:2: activity_bq must be > 0, not -1000"},
      {"zero activity", head + "Cs-137,0,10,2020-01-01\n", "c.csv:2: activity_bq must be > 0, not 0"},
      {"negative uncertainty", head + "Cs-137,1000,-1,2020-01-01\n", "c.csv:2: activity_u_bq must be >= 0, not -1"},
      {"not a number", head + "Cs-137,1 000,10,2020-01-01\n", "c.csv:2: activity_bq '1 000' is not a number"},
      {"decimal comma", head + "Cs-137,1000,\"1,5\",2020-01-01\n", "c.csv:2: activity_u_bq '1,5' is not a number"},
      {"infinite", head + "Cs-137,inf,1,2020-01-01\n", "c.csv:2: activity_bq 'inf' is not a number"},
      {"unknown nuclide", head + "# comment\nCs-138,1000,10,2020-01-01\n",
       "c.csv:3: nuclide 'Cs-138'"
       " is not in the library; add it with --library FILE, a file in the layout of the shipped nuclides.txt ('nuclide Cs-138 HALF-LIFE UNCERTAINTY UNIT', then one line 'ENERGY dE PROBABILITY% dP' per gamma line)"},
      {"not a nuclide", head + "Annihilation,1000,10,2020-01-01\n", "c.csv:2: 'Annihilation' is not a radionuclide"},
      {"twice", head + "Cs-137,1000,10,2020-01-01\nCo-60,1,0,2020-01-01\nCs-137,9,0,2020-01-01\n",
       "c.csv:4: nuclide 'Cs-137' is named twice (first on line 2)"},
      {"open quote", head + "\"Cs-137,1000,10,2020-01-01\n", "c.csv:2: a quote is not closed"},
      {"header only", head, "c.csv:1: no rows after the header"},
      {"empty", "# nothing\n\n", "c.csv:0: no header line naming the columns"},
      {"long line", head + std::string(9000, 'x') + "\n", "c.csv:2: line longer than 8192 characters"},
  };
  for (const Case& c : cases) {
    const CertificateRead r = readCertificate(c.text, "c.csv", testLibrary());
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_TRUE(r.entries.empty()) << c.name;
  }
}

TEST(ActivityEfficiency, CorrectionsAreMatchedToLibraryLines) {
  const std::string head = "nuclide,energy_kev,factor,factor_u\n";
  const LineCorrectionsRead ok =
      readLineCorrections(head + "Co-60,1173.2,0.95,0.01\nCo-60,1332.5,0.94,0.01\n", "f.csv", testLibrary());
  ASSERT_TRUE(ok.ok()) << ok.error;
  ASSERT_EQ(ok.corrections.size(), 2u);
  EXPECT_EQ(ok.corrections[0].energyKev, 1173.228);  // the library's energy
  EXPECT_NE(findCorrection(ok.corrections, "Co-60", 1332.492), nullptr);
  EXPECT_EQ(findCorrection(ok.corrections, "Co-60", 1173.2), nullptr);
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {head + "Co-60,1200,0.95,0.01\n", "f.csv:2: Co-60 has no line within 1 keV of 1200 keV"},
      {head + "Co-60,1173.2,0,0.01\n", "f.csv:2: factor must be > 0, not 0"},
      {head + "Co-60,1173.2,0.9,-0.01\n", "f.csv:2: factor_u must be >= 0, not -0.01"},
      {head + "Co-60,1173.2,0.9,0.01\nCo-60,1173.0,0.9,0.01\n",
       "f.csv:3: Co-60 1173.23 keV is named twice (first on line 2)"},
      {"nuclide,energy_kev,factor\nCo-60,1173.2,0.9\n", "f.csv:1: missing column 'factor_u'"},
      {head + "Xx-1,1173.2,0.9,0.01\n", "f.csv:2: nuclide 'Xx-1'"
       " is not in the library; add it with --library FILE, a file in the layout of the shipped nuclides.txt ('nuclide Xx-1 HALF-LIFE UNCERTAINTY UNIT', then one line 'ENERGY dE PROBABILITY% dP' per gamma line)"},
  };
  for (const Case& c : cases) {
    const LineCorrectionsRead r = readLineCorrections(c.text, "f.csv", testLibrary());
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.corrections.empty());
  }
}

// Noiseless peaks from the known curve, decayed from the reference date,
// give that curve back, whatever energy is asked.
TEST(ActivityEfficiency, NoiselessSpectrumGivesTheCurveBack) {
  const EfficiencyCurve truth = testlib::trueCurve();
  const EfficiencyCurve c = testlib::fittedCurve(1, true);
  ASSERT_EQ(c.order, 3);
  EXPECT_EQ(c.points.size(), 12u);  // Am 1, Cs 1, Co 2, Eu 8
  for (double e : {59.5, 121.8, 300.0, 661.7, 1000.0, 1408.0}) {
    EXPECT_NEAR(evaluateEfficiency(c, e).efficiency / evaluateEfficiency(truth, e).efficiency, 1.0, 1e-9) << e;
  }
  EXPECT_NEAR(c.chi2, 0.0, 1e-12);
  for (const EfficiencyPoint& p : c.points) EXPECT_NEAR(p.residual, 0.0, 1e-9) << p.energyKev;
  // The same curve in powers of ln E (keV).
  const std::vector<double> a = plainCoefficients(c);
  for (double e : {80.0, 700.0, 1300.0}) {
    double ln = 0;
    for (std::size_t i = 0; i < a.size(); ++i) ln += a[i] * std::pow(std::log(e), static_cast<double>(i));
    EXPECT_NEAR(ln, std::log(evaluateEfficiency(c, e).efficiency), 1e-9) << e;
  }
  EXPECT_EQ(c.energyMinKev, 59.5409);
  EXPECT_EQ(c.energyMaxKev, 1408.013);
  EXPECT_FALSE(evaluateEfficiency(c, 59.5409).extrapolated);
  EXPECT_TRUE(evaluateEfficiency(c, 2614.5).extrapolated);
  EXPECT_TRUE(evaluateEfficiency(c, 46.5).extrapolated);
}

// Left out, the decay since the reference date (3.5 years: 16 % for Eu-152)
// shows at once.
TEST(ActivityEfficiency, DecayFromTheReferenceDateIsCorrected) {
  const NuclideLibrary lib = testLibrary();
  testlib::CalibrationSource s = testlib::calibrationSource();
  SyntheticLineOptions o;
  o.liveTimeSeconds = s.timing.liveTimeSeconds;
  o.noiseless = true;
  const auto peaks = syntheticPeaks(lib, testlib::calibrationTruth(s, lib), testlib::trueCurve(), o);
  // The same peaks said to be measured on the reference date.
  s.timing.start = s.certificate[0].referenceTime;
  const EfficiencyCurve wrong = calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, {}, lib).curve;
  const EfficiencyPoint* eu = nuclideSpecificPoint(wrong, "Eu-152", 1408.013);
  ASSERT_NE(eu, nullptr);
  const double expected = std::exp(-std::log(2.0) / (13.522 * testlib::kYear) *
                                   static_cast<double>(testlib::date("2023-06-15T10:00:00") -
                                                       testlib::date("2020-01-01T12:00:00")));
  EXPECT_NEAR(eu->efficiency / evaluateEfficiency(testlib::trueCurve(), 1408.013).efficiency, expected, 1e-4);
}

// Over many calibration spectra the curve lands within its reported
// uncertainty as often as a standard uncertainty promises.
TEST(ActivityEfficiency, ReportedUncertaintyCoversTheTruth) {
  const EfficiencyCurve truth = testlib::trueCurve();
  const std::vector<double> energies = {80, 250, 661.657, 1000, 1332};
  int inside = 0, total = 0;
  double sumZ2 = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const EfficiencyCurve c = testlib::fittedCurve(seed);
    ASSERT_EQ(c.points.size(), 12u);
    for (double e : energies) {
      const EfficiencyValue v = evaluateEfficiency(c, e);
      const double z = std::log(v.efficiency / evaluateEfficiency(truth, e).efficiency) / v.relU;
      sumZ2 += z * z;
      inside += std::abs(z) < 1;
      ++total;
    }
  }
  // Energies of one seed share the source activities: fewer independent
  // draws than the count suggests, hence the wide band.
  EXPECT_NEAR(static_cast<double>(inside) / total, 0.683, 0.06);
  EXPECT_NEAR(std::sqrt(sumZ2 / total), 1.0, 0.12);
  std::printf("curve coverage: %.3f inside 1 u, rms z %.3f\n", static_cast<double>(inside) / total, std::sqrt(sumZ2 / total));
}

TEST(ActivityEfficiency, OrderIsChosenByTheData) {
  const NuclideLibrary lib = testLibrary();
  const testlib::CalibrationSource s = testlib::calibrationSource();
  SyntheticLineOptions o;
  o.liveTimeSeconds = s.timing.liveTimeSeconds;
  o.noiseless = true;
  const auto peaks = syntheticPeaks(lib, testlib::calibrationTruth(s, lib), testlib::trueCurve(), o);
  // The cubic truth: order 2 leaves a large chi2, 4 and 5 cost parameters.
  const EfficiencyResult r = calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, {}, lib);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.curve.order, 3);
  // Given orders are kept.
  for (int order : {2, 4, 5}) {
    EfficiencyOptions eo;
    eo.order = order;
    const EfficiencyResult g = calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, {}, lib, eo);
    ASSERT_TRUE(g.ok()) << g.error;
    EXPECT_EQ(g.curve.order, order);
    EXPECT_EQ(g.curve.degreesOfFreedom, 12 - order - 1);
  }
}

TEST(ActivityEfficiency, CorrectionFactorsEnterThePoints) {
  const NuclideLibrary lib = testLibrary();
  const testlib::CalibrationSource s = testlib::calibrationSource();
  SyntheticLineOptions o;
  o.liveTimeSeconds = s.timing.liveTimeSeconds;
  o.noiseless = true;
  // Summing removes 7 % of the Co-60 peaks.
  o.corrections = {{"Co-60", 1173.228, 0.93, 0.01, 1}, {"Co-60", 1332.492, 0.93, 0.01, 2}};
  const auto peaks = syntheticPeaks(lib, testlib::calibrationTruth(s, lib), testlib::trueCurve(), o);
  const EfficiencyCurve with =
      calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, o.corrections, lib).curve;
  const EfficiencyCurve without = calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, {}, lib).curve;
  const EfficiencyPoint* p = nuclideSpecificPoint(with, "Co-60", 1332.492);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->efficiency / evaluateEfficiency(testlib::trueCurve(), 1332.492).efficiency, 1.0, 1e-9);
  EXPECT_NEAR(nuclideSpecificPoint(without, "Co-60", 1332.492)->efficiency / p->efficiency, 0.93, 1e-9);
  EXPECT_GT(p->relUIndependent, 0.01);
}

TEST(ActivityEfficiency, UnusablePeaksAreNamedAndCalibrationsRefused) {
  const NuclideLibrary lib = testLibrary();
  const testlib::CalibrationSource s = testlib::calibrationSource();
  std::vector<PeakArea> peaks = {{661.7, 10000, 120}, {1173.3, 8000, 100}, {1332.4, 7000, 90},
                                 {1460.8, 500, 30},                   // K-40: not in the certificate
                                 {344.3, -5, 10},                     // no area
                                 {121.8, 20000, 150}, {121.5, 300, 40}};  // two peaks for one line
  const EfficiencyResult r = calibrateEfficiency(peaks, s.timing, s.certificate, {}, lib);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.curve.points.size(), 4u);
  const std::vector<std::string> notes = {
      "peak at 1460.80 keV: no line of a certified nuclide; not used",
      "peak at 344.30 keV: area or its uncertainty not positive; not used",
      "peaks at 121.50 keV and 121.80 keV both match Eu-152 121.78 keV; the closer one is used"};
  EXPECT_EQ(r.curve.notes, notes);
  // Lines of two certified nuclides at one peak.
  std::vector<CertificateEntry> both = s.certificate;
  both.push_back({"Bi-214", 100, 1, s.certificate[0].referenceTime, "2020-01-01", 6});
  EfficiencyOptions wide;
  wide.matchToleranceKev = 9;
  const EfficiencyResult amb = calibrateEfficiency({{1120.5, 900, 40}}, s.timing, both, {}, lib, wide);
  ASSERT_FALSE(amb.ok());
  ASSERT_FALSE(amb.curve.notes.empty());
  EXPECT_EQ(amb.curve.notes.front(),
            "peak at 1120.50 keV: lines of Eu-152 1112.08 keV and Bi-214 1120.29 keV cannot be told apart; not used");

  struct Case {
    std::vector<PeakArea> peaks;
    CountTiming timing;
    std::optional<int> order;
    std::string error;
  };
  CountTiming noStart = s.timing;
  noStart.start.reset();
  CountTiming noLive = s.timing;
  noLive.liveTimeSeconds = 0;
  const std::vector<PeakArea> three = {{661.7, 10000, 120}, {1173.3, 8000, 100}, {1332.4, 7000, 90}};
  const Case cases[] = {
      {three, noStart, std::nullopt, "the start of the measurement is not known; give it"},
      {three, noLive, std::nullopt, "the live time must be > 0"},
      {three, s.timing, 6, "the order of the efficiency curve must be 2 to 5, not 6"},
      {three, s.timing, 3, "an efficiency curve of order 3 needs at least 4 lines; 3 matched"},
      {{three[0], three[1]}, s.timing, std::nullopt, "an efficiency curve needs at least 3 lines; 2 matched"},
  };
  for (const Case& c : cases) {
    EfficiencyOptions eo;
    eo.order = c.order;
    EXPECT_EQ(calibrateEfficiency(c.peaks, c.timing, s.certificate, {}, lib, eo).error, c.error);
  }
}

}  // namespace
}  // namespace ge

namespace ge {
namespace {

// What a curve says about itself: a clean curve nothing; scatter beyond its
// uncertainties the chi2/dof; points pulled off the curve by summing, each
// by name and with the cause.
struct QualityCase {
  const char* label;
  double eu152Scatter;  // alternate Eu-152 lines multiplied by 1 +- this
  double co60Summing;   // Co-60 peaks multiplied by this (counts lost to summing)
  bool chi2Warning;
  std::vector<std::string> named;  // lines named as far from the curve
  bool summingCause;
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.label; }

class EfficiencyQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(EfficiencyQuality, WarningsNameTheLinesAndTheCause) {
  const QualityCase& qc = GetParam();
  const NuclideLibrary lib = testlib::testLibrary();
  const testlib::CalibrationSource s = testlib::calibrationSource();
  SyntheticLineOptions o;
  o.liveTimeSeconds = s.timing.liveTimeSeconds;
  o.noiseless = true;
  std::vector<SamplePeak> peaks = syntheticPeaks(lib, testlib::calibrationTruth(s, lib), testlib::trueCurve(), o);
  int k = 0;
  for (SamplePeak& p : peaks) {
    if (std::abs(p.energyKev - 1173.2) < 1 || std::abs(p.energyKev - 1332.5) < 1) p.netCounts *= qc.co60Summing;
    for (double e : {121.78, 244.70, 344.28, 778.90, 964.07, 1085.84, 1112.08})
      if (std::abs(p.energyKev - e) < 0.5) p.netCounts *= 1 + ((k++ % 2) ? qc.eu152Scatter : -qc.eu152Scatter);
  }
  const EfficiencyResult r = calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, {}, lib);
  ASSERT_TRUE(r.ok()) << r.error;
  const std::vector<std::string>& w = r.curve.warnings;
  const bool chi2 = std::any_of(w.begin(), w.end(), [](const std::string& x) { return x.find("chi2/dof") != std::string::npos; });
  EXPECT_EQ(chi2, qc.chi2Warning);
  std::string all;
  for (const std::string& x : w) all += x + "\n";
  for (const std::string& line : qc.named) EXPECT_NE(all.find(line), std::string::npos) << line << " in\n" << all;
  EXPECT_EQ(all.find("coincidence summing") != std::string::npos, qc.summingCause) << all;
  if (!qc.chi2Warning && qc.named.empty()) {
    EXPECT_TRUE(w.empty()) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, EfficiencyQuality,
    ::testing::Values(QualityCase{"clean", 0, 1, false, {}, false},
                      QualityCase{"scatter", 0.10, 1, true, {}, true},
                      QualityCase{"summing", 0, 0.85, true, {"Co-60 1173.23 keV", "Co-60 1332.49 keV"}, true}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
}  // namespace ge
