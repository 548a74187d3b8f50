#include "program/calibration/line_calibrations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calibration_spectra.h"
#include "program/calibration/calibration.h"
#include "program/display/fit_window_commands.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

// Test names from the cases' own names.
template <class Case>
std::string byName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

using testing::LineTruth;
using testing::Rng;
using testing::SpectrumTruth;

constexpr double kTh = 2614.53;
constexpr double kK = 1460.8;
constexpr double kU609 = 609.32;
constexpr double kU352 = 351.9;
constexpr double kAnn = 511.0;
constexpr double kEu344 = 344.28;
constexpr double kEu1408 = 1408.0;

// Thorium, potassium and uranium where a natural-background HPGe spectrum of
// 4000 channels has them.
SpectrumTruth naturalLinear() {
  SpectrumTruth t = testing::linearTruth(3800, kTh, 2150, kK);
  t.lines = {{kTh, 60000}, {kK, 80000}, {kU609, 50000}};
  return t;
}

SpectrumTruth naturalQuadratic() {
  SpectrumTruth t = testing::quadraticTruth(3800, kTh, 2150, kK, 922, kU609);
  t.lines = {{kTh, 60000}, {kK, 80000}, {kU609, 50000}};
  return t;
}

SpectrumTruth withLines(SpectrumTruth t, std::vector<LineTruth> lines) {
  t.lines = std::move(lines);
  return t;
}

struct Fixture : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  AnalysisState& st = s->st;

  void load(const SpectrumTruth& t, Rng* rng = nullptr) {
    testing::fillSpectrum(st, t, rng);
    // A zoomed view with the markers shown, so the commands must change both.
    s->form.xkezd = 100;
    s->form.xveg = 200;
    s->form.rangeSet = true;
    s->form.line1.visible = true;
    s->form.line2.visible = true;
  }

  // A calibration that no command of these tests produces.
  void oldCalibration() {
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

  // The largest energy error of the calibration in force against the truth
  // over the channels between the lines used.
  double worstEnergyError(const SpectrumTruth& t, double fromKeV, double toKeV) const {
    double worst = 0;
    for (double ch = t.channelOf(fromKeV); ch <= t.channelOf(toKeV); ch += 7)
      worst = std::max(worst, std::abs(energyOfChannel(st, ch) - t.energyAt(ch)));
    return worst;
  }

  bool shownMessage(const std::string& text) const {
    for (const auto& m : op.messages())
      if (m == text) return true;
    return false;
  }

  // A refused line names itself, then its window and the csatfaktor that
  // placed it, so a wrong gain can be seen for what it is.
  static bool startsWithAndNamesTheWindow(const std::string& message, const std::string& start) {
    return message.rfind(start, 0) == 0 && message.find("csatfaktor = ") != std::string::npos;
  }
};

// ---------------------------------------------------------------------------
// Two-line commands on spectra whose lines sit in their windows.

struct TwoLineCase {
  const char* name;
  LineCalibration (*run)(Session&);
  SpectrumTruth truth;
  double e1;
  double e2;
  const char* line1;
  const char* line2;
};

void PrintTo(const TwoLineCase& c, std::ostream* os) { *os << c.name; }

class TwoLine : public Fixture, public ::testing::WithParamInterface<TwoLineCase> {};

TEST_P(TwoLine, RecoversTheLinearCalibrationAndTheWidthLine) {
  const TwoLineCase& c = GetParam();
  load(c.truth);
  oldCalibration();  // cc != 0 here: a two-line calibration must discard it

  const LineCalibration r = c.run(*s);

  ASSERT_TRUE(r.calibrated) << (op.messages().empty() ? "" : op.messages().back());
  EXPECT_TRUE(op.messages().empty());
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].name, c.line1);
  EXPECT_EQ(r.lines[1].name, c.line2);
  EXPECT_EQ(r.lines[0].energy, c.e1);
  EXPECT_EQ(r.lines[1].energy, c.e2);
  for (const LineFit& f : r.lines)  // a converged or settled fit
    EXPECT_TRUE(f.status == "minden DA<eps" || f.status == "chi2 beállt") << f.name << f.status;

  EXPECT_NEAR(st.aa, c.truth.aa, 2e-6 * c.truth.aa);
  EXPECT_NEAR(st.bb, c.truth.bb, 0.002);
  EXPECT_EQ(st.cc, 0.0);
  EXPECT_LT(worstEnergyError(c.truth, std::min(c.e1, c.e2), std::max(c.e1, c.e2)), 0.002);
  // The width line is fitted to sigmas in channels.
  EXPECT_NEAR(st.ssa, c.truth.sigmaSlope, 2e-3 * c.truth.sigmaSlope);
  EXPECT_NEAR(st.ssb, c.truth.sigmaConstant, 2e-3);

  // The whole spectrum is shown and the markers are hidden.
  EXPECT_EQ(s->form.xkezd, 0);
  EXPECT_EQ(s->form.xveg, st.chancount);
  EXPECT_FALSE(s->form.line1.visible);
  EXPECT_FALSE(s->form.line2.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TwoLine,
    ::testing::Values(
        TwoLineCase{"annk", annk,
                    withLines(testing::linearTruth(507, kAnn, 2150, kK), {{kAnn, 40000}, {kK, 80000}}),
                    kAnn, kK, "annihiláció 511 keV", "kálium  1460.8 keV"},
        TwoLineCase{"csakuran", csakuran,
                    withLines(testing::linearTruth(480, kU352, 890, kU609),
                              {{kU352, 40000}, {kU609, 50000}}),
                    kU352, kU609, "uránsor 351.9 keV", "uránsor 609.3 keV"},
        TwoLineCase{"europiumst", europiumst,
                    withLines(testing::linearTruth(475, kEu344, 1975, kEu1408),
                              {{kEu344, 90000}, {kEu1408, 60000}}),
                    kEu344, kEu1408, "Eu152 344 keV", "Eu152 1408 keV"},
        TwoLineCase{"uthcal", uthcal, naturalLinear(), kTh, kU609, "tórium 2614 keV",
                    "uránsor 609.3 keV"},
        TwoLineCase{"thkvonal", thkvonal, naturalLinear(), kTh, kK, "tórium 2614 keV",
                    "kálium  1460.8 keV"}),
    byName<TwoLineCase>);

TEST_F(Fixture, TwoLineCalibrationWithNoisyCountsIsWithinAFractionOfAKeV) {
  const SpectrumTruth t = naturalLinear();
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    Rng rng(seed);
    load(t, &rng);
    ASSERT_TRUE(thkvonal(*s).calibrated) << "seed " << seed;
    EXPECT_LT(worstEnergyError(t, kK, kTh), 0.05) << "seed " << seed;
    EXPECT_EQ(st.cc, 0.0);
  }
}

TEST_F(Fixture, WithoutDrawingTheFitsAreNeitherShownNorQuestioned) {
  load(naturalLinear());
  st.rajzmod = 0;  // csucsfit mode 2
  const LineCalibration r = thkvonal(*s);
  ASSERT_TRUE(r.calibrated);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(r.lines[0].status, "");
  EXPECT_EQ(st.csucsszam, 0);  // no peak table rows from a calibration
}

TEST_F(Fixture, AnnkWindowsFollowCsatfaktor) {
  SpectrumTruth t = testing::linearTruth(1014, kAnn, 4300, kK);
  t.channels = 8192;
  t.sigmaSlope = 0.0012;
  t.sigmaConstant = 3.6;
  t.lines = {{kAnn, 40000}, {kK, 80000}};
  // Counts as measured: on exact counts the potassium fit reaches the exact
  // minimum and then ends "rossz felé indult", which no calibration takes.
  Rng rng(1);
  load(t, &rng);
  s->form.csatfaktor = 2.0f;

  const LineCalibration r = annk(*s);

  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].lo, 980);
  EXPECT_EQ(r.lines[0].hi, 1050);
  EXPECT_EQ(r.lines[1].lo, 4100);
  EXPECT_EQ(r.lines[1].hi, 4500);
  ASSERT_TRUE(r.calibrated) << (op.messages().empty() ? "" : op.messages().back());
  EXPECT_LT(worstEnergyError(t, kAnn, kK), 0.05);
}

TEST(ScaledChannel, IsTheWholePartOfTheDoubleProductOfTheSingleFactor) {
  EXPECT_EQ(scaledChannel(1.0f, 3990), 3990);
  EXPECT_EQ(scaledChannel(2.0f, 525), 1050);
  // 0.91 as a Single is 0.910000026...: the product is taken in Double.
  EXPECT_EQ(scaledChannel(0.91f, 1000), 910);
  EXPECT_EQ(scaledChannel(1.6f, 3990), static_cast<int>(std::floor(static_cast<double>(1.6f) * 3990)));
  EXPECT_EQ(scaledChannel(8191 * 0.91f / 4096, 3600), 6551);
}

// ---------------------------------------------------------------------------
// Three-line calibrations.

TEST_F(Fixture, UecalbRecoversAQuadraticCalibration) {
  const SpectrumTruth t = naturalQuadratic();
  load(t);
  oldCalibration();

  const LineCalibration r = uecalb(*s);

  ASSERT_TRUE(r.calibrated);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].name, "tórium 2614.5 keV");
  EXPECT_EQ(r.lines[1].name, "kálium 1460.8 keV");
  EXPECT_EQ(r.lines[2].name, "uránsor 609.3 keV");
  EXPECT_EQ(r.lines[2].lo, 820);
  EXPECT_NEAR(st.cc, t.cc, 1e-4 * t.cc);
  EXPECT_NEAR(st.aa, t.aa, 1e-6 * t.aa);
  EXPECT_NEAR(st.bb, t.bb, 1e-3);
  EXPECT_LT(worstEnergyError(t, kU609, kTh), 1e-3);
  // Width line through the thorium and uranium lines.
  EXPECT_NEAR(st.ssa, t.sigmaSlope, 2e-3 * t.sigmaSlope);
  EXPECT_NEAR(st.ssb, t.sigmaConstant, 2e-3);
  EXPECT_FALSE(s->form.line1.visible);
}

TEST_F(Fixture, UecalbIsExactThroughTheFittedCentroids) {
  // Whatever the fit found, the parabola passes through the three points up
  // to the Single rounding of the determinants.
  const SpectrumTruth t = naturalQuadratic();
  Rng rng(11);
  load(t, &rng);
  const LineCalibration r = uecalb(*s);
  ASSERT_TRUE(r.calibrated);
  for (const LineFit& f : r.lines)
    EXPECT_NEAR(energyOfChannel(st, f.centroid), f.energy, 2e-3) << f.name;
}

// ---------------------------------------------------------------------------
// Region-table runs finished by the fit result window's O.K.

struct RegionRunCase {
  const char* name;
  bool (*run)(Session&);
  int regions;
};

class RegionRun : public Fixture, public ::testing::WithParamInterface<RegionRunCase> {};

TEST_P(RegionRun, OkOnEveryRegionCalibrates) {
  const RegionRunCase& c = GetParam();
  const SpectrumTruth t = naturalQuadratic();
  load(t);
  oldCalibration();

  ASSERT_TRUE(c.run(*s));
  EXPECT_EQ(st.tartszam, c.regions);
  EXPECT_EQ(st.kevtilt, c.regions);
  EXPECT_EQ(st.tart[1].cim, "kalibráció 2614.5 keV");
  EXPECT_EQ(st.tart[2].cim, "kalibráció 1460.8 keV");
  EXPECT_FALSE(s->form.line1.visible);
  expectOldCalibration();  // nothing is computed before the last O.K.
  for (int i = 0; i < c.regions; ++i) {
    EXPECT_TRUE(s->fitwin.visible);
    acceptFit(*s);
  }
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_TRUE(op.messages().empty());
  for (int i = 1; i <= c.regions; ++i) EXPECT_EQ(st.tart[i].szigmakev, 0.0f);

  if (c.regions == 3) {
    EXPECT_EQ(st.tart[3].cim, "kalibráció 609.3 keV");
    EXPECT_NEAR(st.cc, t.cc, 1e-4 * t.cc);
    EXPECT_LT(worstEnergyError(t, kU609, kTh), 1e-3);
  } else {
    EXPECT_EQ(st.cc, 0.0);
    // A straight line through the two points of a curved truth.
    EXPECT_NEAR(energyOfChannel(st, t.channelOf(kTh)), kTh, 1e-3);
    EXPECT_NEAR(energyOfChannel(st, t.channelOf(kK)), kK, 1e-3);
  }
  EXPECT_NEAR(st.ssa, t.sigmaSlope, 2e-3 * t.sigmaSlope);
}

INSTANTIATE_TEST_SUITE_P(Commands, RegionRun,
                         ::testing::Values(RegionRunCase{"thkecal", thkecal, 2},
                                           RegionRunCase{"uecal", uecal, 3}),
                         byName<RegionRunCase>);

TEST_F(Fixture, RegionRunWithARefusedLaterRegionKeepsTheCalibration) {
  load(naturalQuadratic());
  oldCalibration();
  ASSERT_TRUE(uecal(*s));
  // Region 2 cannot be fitted: its window starts before channel 1.
  st.tart[2].xk = -30;
  st.tart[2].xv = -10;
  acceptFit(*s);  // fits region 2: refused
  EXPECT_TRUE(shownMessage(kBadBoundsMessage));
  // The window holds no fit now: "O.K." goes on to region 3 without taking
  // anything of region 2, and the run's end refuses the calibration, naming
  // the region it lacks.
  EXPECT_EQ(s->fitwin.controls.caption("Label8"), kNoValidFitText);
  EXPECT_TRUE(acceptFit(*s));
  EXPECT_EQ(st.akttart, 2);
  EXPECT_TRUE(s->fitwin.visible);
  EXPECT_TRUE(acceptFit(*s));
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_TRUE(shownMessage(std::string(kLineNotFittedMessage) + st.tart[2].cim));
  expectOldCalibration();
  EXPECT_FALSE(shownMessage(kZeroDivisorCalibrationMessage));
}

// ---------------------------------------------------------------------------
// Refusals: the calibration in force stays.

TEST_F(Fixture, ALineOutsideTheSpectrumRefusesTheCalibration) {
  SpectrumTruth t = withLines(testing::linearTruth(507, kAnn, 2150, kK), {{kAnn, 40000}});
  t.channels = 1500;  // the potassium window 2050..2250 lies beyond the spectrum
  load(t);
  oldCalibration();

  const LineCalibration r = annk(*s);

  EXPECT_FALSE(r.calibrated);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_TRUE(r.lines[0].fitted);
  EXPECT_FALSE(r.lines[1].fitted);
  expectOldCalibration();
  ASSERT_GE(op.messages().size(), 2u);
  EXPECT_EQ(op.messages()[0], kBadBoundsMessage);
  EXPECT_TRUE(startsWithAndNamesTheWindow(op.messages().back(), std::string(kLineNotFittedMessage) + "kálium  1460.8 keV")) << op.messages().back();
}

TEST_F(Fixture, UecalbWithAMissingLineRefuses) {
  SpectrumTruth t = naturalQuadratic();
  t.channels = 3000;  // no thorium window
  load(t);
  oldCalibration();
  EXPECT_FALSE(uecalb(*s).calibrated);
  expectOldCalibration();
  EXPECT_TRUE(startsWithAndNamesTheWindow(op.messages().back(), std::string(kLineNotFittedMessage) + "tórium 2614.5 keV")) << op.messages().back();
}

TEST_F(Fixture, RegionRunWhoseFirstRegionIsRefusedEndsAtOnce) {
  SpectrumTruth t = naturalQuadratic();
  t.channels = 3000;
  load(t);
  oldCalibration();

  EXPECT_FALSE(thkecal(*s));

  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_EQ(st.kevtilt, 0);
  EXPECT_EQ(op.messages().back(), std::string(kLineNotFittedMessage) + "kalibráció 2614.5 keV");
  acceptFit(*s);  // a stray O.K. cannot calibrate from the refused region
  expectOldCalibration();
}

TEST_F(Fixture, AFitWhoseCentroidLeftItsRegionRefusesTheCalibration) {
  // A measured X-ray tube spectrum: no annihilation line, and the fit in its
  // window wanders off below channel 1.
  s->form.controls["Text1"].caption = std::string(GAMMAEVAL_TEST_DATA) + "/real/";
  s->form.controls["Text2"].caption = "sdd_minix_xray_px5_2048ch_cal_roi.mca";
  st.filetip = "mca";
  ASSERT_TRUE(loadSpectrumFile(*s));
  op.shown.clear();
  oldCalibration();

  const LineCalibration r = annk(*s);

  ASSERT_TRUE(r.lines[0].fitted);
  EXPECT_LT(r.lines[0].centroid, r.lines[0].fitLo);
  EXPECT_FALSE(r.calibrated);
  expectOldCalibration();
  EXPECT_TRUE(startsWithAndNamesTheWindow(op.messages().back(), std::string(kLineOutsideRegionMessage) + "annihiláció 511 keV")) << op.messages().back();
}

struct ZeroDivisorCase {
  const char* name;
  int xk2;
  int xv2;
  double ee2;
};

class ZeroDivisor : public Fixture, public ::testing::WithParamInterface<ZeroDivisorCase> {};

TEST_P(ZeroDivisor, IsReportedAndTheCalibrationStays) {
  const ZeroDivisorCase& c = GetParam();
  load(naturalLinear());
  oldCalibration();
  const LineCalibration r = ecal2p(*s, 3600, 3990, c.xk2, c.xv2, kTh, c.ee2, "a", "b");
  EXPECT_FALSE(r.calibrated);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kCalibrationZeroDivisorMessage});
  expectOldCalibration();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroDivisor,
    ::testing::Values(ZeroDivisorCase{"BothFitsFindTheSamePeak", 3600, 3990, kK},
                      ZeroDivisorCase{"EqualEnergies", 2050, 2250, kTh}),
    byName<ZeroDivisorCase>);

// ---------------------------------------------------------------------------
// Caesium and the batch modes.

TEST_F(Fixture, CsterNeedsACalibration) {
  load(withLines(testing::linearTruth(1000, 661.66, 2000, 1323.32), {{661.66, 50000}}));
  cster(*s);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"Nincs kalibrálva"});
  EXPECT_EQ(st.tartszam, 0);
  EXPECT_FALSE(s->fitwin.visible);
}

TEST_F(Fixture, CsterFitsTheCaesiumLineWhenOnlyTheConstantIsSet) {
  load(withLines(testing::linearTruth(1000, 661.0, 2000, 1322.0), {{661.0, 50000}}));
  st.aa = 1;
  st.bb = -339;  // aa = 1 but bb != 0 counts as calibrated
  st.ssa = 0;
  st.ssb = 2;
  cster(*s);
  EXPECT_TRUE(op.messages().empty());
  EXPECT_EQ(st.tart[1].cim, "Cézium 661");
  EXPECT_NEAR(st.tart[1].par[3], 1000, 0.01);
}

// Records the region name the fit result window shows at each stop question.
struct NameRecorder : ScriptedOperator {
  Session* session = nullptr;
  std::vector<std::string> names;
  bool okCancel(std::string_view text, std::string_view title) override {
    names.push_back(session->fitwin.controls.caption("Label4"));
    return ScriptedOperator::okCancel(text, title);
  }
};

TEST(CalibrateByMode, PicksTheBatchCalibration) {
  const std::vector<std::vector<std::string>> byMode = {
      {},
      {"tórium 2614 keV", "kálium  1460.8 keV"},
      {"tórium 2614 keV", "uránsor 609.3 keV"},
      {"tórium 2614.5 keV", "kálium 1460.8 keV", "uránsor 609.3 keV"},
      {"annihiláció 511 keV", "kálium  1460.8 keV"},
      {"Eu152 344 keV", "Eu152 1408 keV"},
  };
  for (int mode = 1; mode <= 5; ++mode) {
    NameRecorder op;
    FixedClock clock{std::tm{}};
    auto s = makeSession(op, clock);
    op.session = s.get();
    // A peak in every window the batch modes use.
    SpectrumTruth t = testing::linearTruth(0, 0, 1, 1);
    t.lines = {{507, 40000}, {2150, 40000}, {3800, 40000}, {890, 40000}, {475, 40000}, {1975, 40000}};
    t.sigmaSlope = 0;
    t.sigmaConstant = 2;
    testing::fillSpectrum(s->st, t);
    calibrateByMode(*s, mode);
    EXPECT_EQ(op.names, byMode[static_cast<std::size_t>(mode)]) << "mode " << mode;
  }
}

TEST_F(Fixture, CalibrateByModeKeepsTheCalibrationForOtherModes) {
  load(naturalLinear());
  for (int other : {0, 6, -1}) {
    oldCalibration();
    EXPECT_TRUE(calibrateByMode(*s, other));
    expectOldCalibration();
  }
  EXPECT_TRUE(op.shown.empty());
  EXPECT_TRUE(calibrateByMode(*s, 1));
  EXPECT_NEAR(energyOfChannel(st, 3800), kTh, 0.05);
}

}  // namespace
}  // namespace ge
