// One-click line calibrations take only fits that found their line: a fit
// in a window that holds no such line (a spectrum of another gain, a gain
// that drifted) is refused with the line and the reason, and the
// calibration in force stays. The arithmetic of an accepted calibration is
// the line_calibrations_test's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration_spectra.h"
#include "program/calibration/line_calibrations.h"
#include "program/display/fit_window_commands.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "program/calibration/calibration.h"

namespace ge {
namespace {

using testing::Rng;
using testing::SpectrumTruth;

constexpr double kTh = 2614.53;
constexpr double kK = 1460.8;
constexpr double kU609 = 609.32;

// The natural lines where a spectrum of gain `gain` times the usual one has
// them (the windows of the line calibrations are made for gain 1).
SpectrumTruth naturalAtGain(double gain) {
  SpectrumTruth t = testing::quadraticTruth(3800 * gain, kTh, 2150 * gain, kK, 922 * gain, kU609);
  t.channels = 4600;
  t.sigmaSlope *= gain;
  t.sigmaConstant *= gain;
  t.lines = {{kTh, 60000}, {kK, 80000}, {kU609, 50000}};
  return t;
}

struct Acceptance : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  AnalysisState& st = s->st;

  void SetUp() override { startup(*s); }

  void load(const SpectrumTruth& t, uint64_t seed) {
    Rng rng(seed);
    testing::fillSpectrum(st, t, &rng);
    st.aa = 0.31;
    st.bb = 7;
    st.cc = 1e-5;
    st.ssa = 0.002f;
    st.ssb = 0.4f;
  }
  void expectOldCalibration() const {
    EXPECT_EQ(st.aa, 0.31);
    EXPECT_EQ(st.bb, 7);
    EXPECT_EQ(st.cc, 1e-5);
    EXPECT_EQ(st.ssa, 0.002f);
    EXPECT_EQ(st.ssb, 0.4f);
  }
  // Refused by the checks of a fit's end, shape and place or of the whole
  // calibration, not by the older ones (a refused fit, a centroid outside
  // its region, a zero divisor), which let such a calibration through.
  static bool byTheChecks(const std::string& message) {
    return message.rfind(kLineFitRejectedMessage, 0) == 0 || message.rfind(kCalibrationRejectedMessage, 0) == 0;
  }
};

TEST_F(Acceptance, TheUsualGainCalibratesAsBefore) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    load(naturalAtGain(1.0), seed);
    const LineCalibration r = uecalb(*s);
    EXPECT_TRUE(r.calibrated) << r.refusal;
    EXPECT_EQ(r.refusal, "");
  }
}

TEST_F(Acceptance, AWindowWithoutItsLineIsRefusedInBatchModeThree) {
  // A gain 10 % high moves all three lines out of their windows; what the
  // fits then find in the noise passed every earlier check on these draws.
  struct Draw {
    uint64_t seed;
    const char* why;  // the reason the line's fit is refused for
  };
  for (const Draw& d : {Draw{1, "tórium 2614.5 keV: a csúcs nettó területe (9.27 ± 25.19) kisebb, mint 5 szórásnyi"},
                        Draw{9, "tórium 2614.5 keV: a csúcs nettó területe (33.03 ± 25.36) kisebb, mint 5 szórásnyi"}}) {
    SCOPED_TRACE(d.seed);
    op = ScriptedOperator{};
    load(naturalAtGain(1.1), d.seed);
    std::string refusal;
    EXPECT_FALSE(calibrateByMode(*s, 3, &refusal));
    EXPECT_EQ(refusal.rfind(std::string(kLineFitRejectedMessage) + d.why, 0), 0u) << refusal;
    EXPECT_EQ(op.messages().back(), refusal);
    expectOldCalibration();
  }
}

TEST_F(Acceptance, ALineNearTheEdgeOfItsWindowCalibratesExactly) {
  // Thorium 5 % high: its peak sits on the last channels of its window
  // (3987 of 3600..3990). It is still the thorium line, and the three lines
  // give the calibration they lie on.
  SpectrumTruth t = testing::quadraticTruth(3987, kTh, 2150, kK, 922, kU609);
  t.channels = 4600;
  t.lines = {{kTh, 60000}, {kK, 80000}, {kU609, 50000}};
  load(t, 1);
  const LineCalibration r = uecalb(*s);
  ASSERT_TRUE(r.calibrated) << r.refusal;
  for (double e : {kU609, kK, kTh}) EXPECT_NEAR(energyOfChannel(st, t.channelOf(e)), e, 0.05) << e;
}

TEST_F(Acceptance, AWidthLineThatTurnsNegativeOnTheSpectrumIsRefused) {
  // Lines that narrow as the energy grows: the width line through them
  // reaches zero before the end of the spectrum.
  SpectrumTruth t = naturalAtGain(1.0);
  t.sigmaSlope = -0.0025;
  t.sigmaConstant = 7.5;
  load(t, 2);
  const LineCalibration r = uecalb(*s);
  EXPECT_FALSE(r.calibrated);
  EXPECT_EQ(r.refusal.rfind(std::string(kCalibrationRejectedMessage) + "a csúcsszélesség (ssa·E + ssb) nem pozitív ",
                            0),
            0u)
      << r.refusal;
  expectOldCalibration();
}

TEST_F(Acceptance, USeriesThoriumPotassiumOnASpectrumOfAnotherGainIsRefusedAtOK) {
  // "U-Th-K" from the menu on a spectrum of half the gain: its windows hold
  // only continuum. Whatever the fits find there, no calibration is made,
  // and on these draws it is the new checks that refuse it.
  int byChecks = 0;
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    op = ScriptedOperator{};
    load(naturalAtGain(0.5), seed);
    if (uecal(*s)) {
      for (int k = 0; k < 3 && s->fitwin.visible; ++k)
        if (!acceptFit(*s)) break;
    }
    ASSERT_FALSE(op.messages().empty());
    byChecks += byTheChecks(op.messages().back()) ? 1 : 0;
    expectOldCalibration();
  }
  EXPECT_GT(byChecks, 0);
}

// ---- the checks one by one ----------------------------------------------------------

struct LineCase {
  const char* name;
  LineFitCheck fit;
  const char* why;  // empty: accepted
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineChecks : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineChecks, NameTheReason) {
  AnalysisState st;
  const LineCase& c = GetParam();
  const std::optional<std::string> why = lineFitProblem(st, c.fit);
  if (std::string(c.why).empty()) {
    EXPECT_FALSE(why) << *why;
  } else {
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, c.why);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineChecks,
    ::testing::Values(
        LineCase{"Converged", {"x", kFitConverged, 5000, 3, 150, 100, 200, 4000, 100}, ""},
        LineCase{"Settled", {"x", kFitSettled, 5000, 3, 150, 100, 200, 4000, 100}, ""},
        LineCase{"WrongWay", {"x", kFitWrongWay, 5000, 3, 150, 100, 200},
                 "az illesztés vége 'rossz felé indult', nem 'minden DA<eps' vagy 'chi2 beállt'"},
        LineCase{"MaxIter", {"x", kFitMaxIter, 5000, 3, 150, 100, 200},
                 "az illesztés vége 'maxiter', nem 'minden DA<eps' vagy 'chi2 beállt'"},
        LineCase{"NoArea", {"x", kFitConverged, 0, 3, 150, 100, 200}, "a csúcs területe nem pozitív (0.00)"},
        LineCase{"NegativeArea", {"x", kFitConverged, -50, -3, 150, 100, 200},
                 "a csúcs területe nem pozitív (-50.00)"},
        LineCase{"NarrowerThanAChannel", {"x", kFitConverged, 5000, 0.29, 150, 100, 200},
                 "a csúcs szigmája 0.29 csatorna, nem 0.30 és 33.33 (az ablak harmada) között"},
        LineCase{"WiderThanAThirdOfTheWindow", {"x", kFitConverged, 5000, 34, 150, 100, 200},
                 "a csúcs szigmája 34.00 csatorna, nem 0.30 és 33.33 (az ablak harmada) között"},
        // A line near the edge of its window is still that line.
        LineCase{"AtTheLowerEdge", {"x", kFitConverged, 5000, 3, 100.5, 100, 200, 4000, 100}, ""},
        LineCase{"AtTheUpperEdge", {"x", kFitConverged, 5000, 3, 199.9, 100, 200, 4000, 100}, ""},
        LineCase{"BelowTheWindow", {"x", kFitConverged, 5000, 3, 99.5, 100, 200, 4000, 100},
                 "a csúcs helye (99.50) az ablakon (100..200) kívül esik"},
        LineCase{"OutsideTheWindow", {"x", kFitConverged, 5000, 3, 250, 100, 200, 4000, 100},
                 "a csúcs helye (250.00) az ablakon (100..200) kívül esik"},
        // What the continuum of a window without the line gives.
        LineCase{"FourSigma", {"x", kFitConverged, 5000, 3, 150, 100, 200, 400, 100},
                 "a csúcs nettó területe (400.00 ± 100.00) kisebb, mint 5 szórásnyi"},
        LineCase{"FiveSigma", {"x", kFitConverged, 5000, 3, 150, 100, 200, 500, 100}, ""},
        LineCase{"NoUncertainty", {"x", kFitConverged, 5000, 3, 150, 100, 200, 30, 0},
                 "a csúcs nettó területe (30.00 ± 0.00) kisebb, mint 5 szórásnyi"}),
    [](const ::testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

struct CalibrationCase {
  const char* name;
  CalibrationCoefficients c;
  const char* why;
};

void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }

class CalibrationChecks : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(CalibrationChecks, NameTheReason) {
  const CalibrationCase& c = GetParam();
  const std::optional<std::string> why = calibrationProblem(c.c, 4000);
  if (std::string(c.why).empty()) {
    EXPECT_FALSE(why) << *why;
  } else {
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, c.why);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationChecks,
    ::testing::Values(
        CalibrationCase{"Linear", {0.7, 1, 0, 0.0006f, 1.8f}, ""},
        CalibrationCase{"CurvedUpwards", {0.7, 1, 2e-5, 0.0006f, 1.8f}, ""},
        CalibrationCase{"Decreasing", {-0.7, 3000, 0, 0.0006f, 1.8f},
                        "az energia nem nő a csatornával a 1. csatornánál (meredekség -0.7)"},
        CalibrationCase{"TurnsBackInsideTheSpectrum", {0.7, 1, -1e-4, 0.0006f, 1.8f},
                        "az energia nem nő a csatornával a 4000. csatornánál (meredekség -0.1)"},
        CalibrationCase{"WidthLineBelowZeroAtTheTop", {0.7, 1, 0, -0.0008f, 1.8f},
                        "a csúcsszélesség (ssa·E + ssb) nem pozitív 2801.00 keV-nél (-0.44)"},
        CalibrationCase{"WidthLineBelowZeroAtTheBottom", {0.7, 1, 0, 0.001f, -0.5f},
                        "a csúcsszélesség (ssa·E + ssb) nem pozitív 1.70 keV-nél (-0.50)"},
        // The K-511 windows put the two lines on a line that starts near 200 keV.
        CalibrationCase{"TheOffsetOfTheK511Windows", {0.578, 218, 0, 0.0006f, 1.8f}, ""}),
    [](const ::testing::TestParamInfo<CalibrationCase>& i) { return std::string(i.param.name); });

}  // namespace

// ---- measured spectra: a one-click calibration is right or refused -------------------

struct MeasuredCase {
  const char* name;
  const char* file;  // under tests/
  LineCalibration (*command)(Session&);
  float csatfaktor;
  bool calibrates;   // the windows hold the lines: the calibration must be made
};

void PrintTo(const MeasuredCase& c, std::ostream* os) { *os << c.name; }

class MeasuredSpectra : public ::testing::TestWithParam<MeasuredCase> {};

// The energies of the spectrum's own calibration: the mendocino germanium
// spectrum (tests/golden/inputs, from its SPE file)
// and the synthetic brick sample of the activity example (its SPE file's
// calibration, taken when read).
TEST_P(MeasuredSpectra, AreCalibratedRightOrRefused) {
  const MeasuredCase& c = GetParam();
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  startup(*s);
  const std::filesystem::path path = std::filesystem::path(GAMMAEVAL_TEST_DATA) / ".." / c.file;
  s->form.controls["Text1"].caption = path.parent_path().string() + "/";
  s->form.controls["Text2"].caption = path.filename().string();
  ASSERT_TRUE(loadSpectrumFile(*s)) << (op.messages().empty() ? "" : op.messages().back());
  AnalysisState& st = s->st;
  EnergyCalibration truth = st.energyCalibration();
  if (path.extension() == ".spm") truth = EnergyCalibration{0.37844, -0.37844, 0};
  // A calibration of another spectrum in force, as after reading one.
  st.aa = 0.5;
  st.bb = 3;
  st.cc = 0;
  s->form.csatfaktor = c.csatfaktor;
  const LineCalibration r = c.command(*s);
  if (c.calibrates) {
    EXPECT_TRUE(r.calibrated) << r.refusal;
  }
  if (!r.calibrated) {
    EXPECT_EQ(st.aa, 0.5);
    EXPECT_EQ(st.bb, 3);
    EXPECT_NE(r.refusal.find("csatfaktor = "), std::string::npos) << r.refusal;
    return;
  }
  for (int ch = 100; ch <= st.chancount; ch += 100)
    EXPECT_NEAR(energyOfChannel(st, ch), energyOfChannel(truth, ch), 2.0) << "channel " << ch;
}

constexpr const char* kMendocino = "golden/inputs/mendocino.spm";
constexpr const char* kBrick = "../examples/activity/brick.spe";

INSTANTIATE_TEST_SUITE_P(
    Files, MeasuredSpectra,
    ::testing::Values(
        MeasuredCase{"MendocinoThK", kMendocino, thkvonal, 1.8f, true},
        MeasuredCase{"MendocinoUTh", kMendocino, uthcal, 1.8f, true},
        MeasuredCase{"MendocinoUThK", kMendocino, uecalb, 1.8f, true},
        MeasuredCase{"MendocinoEu152", kMendocino, europiumst, 1.82f, false},
        MeasuredCase{"MendocinoThKAtOne", kMendocino, thkvonal, 1.0f, false},
        MeasuredCase{"MendocinoUThKAtOne", kMendocino, uecalb, 1.0f, false},
        // No europium-152 in it: the windows hold continuum.
        MeasuredCase{"BrickEu152", kBrick, europiumst, 2.048f, false},
        MeasuredCase{"BrickEu152AfterAPmcaFile", kBrick, europiumst, 1.82f, false},
        MeasuredCase{"BrickK511", kBrick, annk, 1.82f, false},
        MeasuredCase{"BrickUThK", kBrick, uecalb, 1.82f, false}),
    [](const ::testing::TestParamInfo<MeasuredCase>& i) { return std::string(i.param.name); });

}  // namespace ge
