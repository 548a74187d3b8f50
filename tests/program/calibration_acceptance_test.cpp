// One-click line calibrations take only fits that found their line: a fit
// in a window that holds no such line (a spectrum of another gain, a gain
// that drifted) is refused with the line and the reason, and the
// calibration in force stays. The arithmetic of an accepted calibration is
// the line_calibrations_test's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calibration_spectra.h"
#include "program/calibration/line_calibrations.h"
#include "program/display/fit_window_commands.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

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
  for (const Draw& d : {Draw{1, "uránsor 609.3 keV: az illesztés vége 'rossz felé indult'"},
                        Draw{9, "uránsor 609.3 keV: a csúcs szigmája -1.26 csatorna"}}) {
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

TEST_F(Acceptance, ALineAtTheEdgeOfItsWindowIsRefused) {
  // Thorium 5 % high: its peak sits on the last channels of its window and
  // the fit follows it out of the window.
  SpectrumTruth t = testing::quadraticTruth(3987, kTh, 2150, kK, 922, kU609);
  t.channels = 4600;
  t.lines = {{kTh, 60000}, {kK, 80000}, {kU609, 50000}};
  load(t, 1);
  const LineCalibration r = uecalb(*s);
  EXPECT_FALSE(r.calibrated);
  EXPECT_TRUE(r.lines[0].fitted);
  EXPECT_GE(r.lines[0].centroid, r.lines[0].fitLo) << "inside the region the driver widened it to";
  EXPECT_LE(r.lines[0].centroid, r.lines[0].fitHi);
  EXPECT_EQ(r.refusal.rfind(std::string(kLineFitRejectedMessage) + "tórium 2614.5 keV: a csúcs helye (", 0), 0u)
      << r.refusal;
  EXPECT_NE(r.refusal.find(") nincs legalább két szigmával az ablakon (3600..3990) belül"), std::string::npos);
  expectOldCalibration();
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
        LineCase{"Converged", {"x", kFitConverged, 5000, 3, 150, 100, 200}, ""},
        LineCase{"Settled", {"x", kFitSettled, 5000, 3, 150, 100, 200}, ""},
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
        LineCase{"AtTheLowerEdge", {"x", kFitConverged, 5000, 3, 105.9, 100, 200},
                 "a csúcs helye (105.90) nincs legalább két szigmával az ablakon (100..200) belül"},
        LineCase{"JustInsideTheLowerEdge", {"x", kFitConverged, 5000, 3, 106, 100, 200}, ""},
        LineCase{"AtTheUpperEdge", {"x", kFitConverged, 5000, 3, 194.5, 100, 200},
                 "a csúcs helye (194.50) nincs legalább két szigmával az ablakon (100..200) belül"},
        LineCase{"OutsideTheWindow", {"x", kFitConverged, 5000, 3, 250, 100, 200},
                 "a csúcs helye (250.00) nincs legalább két szigmával az ablakon (100..200) belül"}),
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
                        "a csúcsszélesség (ssa·E + ssb) nem pozitív 1.70 keV-nél (-0.50)"}),
    [](const ::testing::TestParamInfo<CalibrationCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ge
