#include "program/analysis/fit_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration_spectra.h"
#include "program/calibration/calibration.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

// Test names from the cases' own names.
template <class Case>
std::string byName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

using testing::SpectrumTruth;

// ---------------------------------------------------------------------------
// The energy-to-window rule.

struct WindowCase {
  const char* name;
  double aa, bb, cc;
  float ssa, ssb;
  double energy;
  int lo, hi;
};

class EnergyWindowRule : public ::testing::TestWithParam<WindowCase> {};

TEST_P(EnergyWindowRule, CentreAndTenSigmasInChannels) {
  const WindowCase& c = GetParam();
  AnalysisState st;
  st.aa = c.aa;
  st.bb = c.bb;
  st.cc = c.cc;
  st.ssa = c.ssa;
  st.ssb = c.ssb;
  const EnergyWindowResult r = energyWindow(st, c.energy);
  ASSERT_TRUE(r.window);
  EXPECT_EQ(r.window->lo, c.lo);
  EXPECT_EQ(r.window->hi, c.hi);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnergyWindowRule,
    ::testing::Values(
        // ch0 = 1000, sc = 1/0.5 = 2.
        WindowCase{"HalfKevPerChannel", 0.5, 0, 0, 0, 1, 500, 980, 1020},
        // ch0 = Int(1000.5) = 1000: the centre is the whole part of the channel.
        WindowCase{"CentreRoundsDown", 0.5, -0.25, 0, 0, 1, 500, 980, 1020},
        // sigofe floors at 0.001 keV: sc = 0.002, the window is one channel wide.
        WindowCase{"NarrowestWidth", 0.5, 0, 0, 0, 0, 500, 999, 1000},
        // Negative edges round down too: ch0 = 2, sc = 20.
        WindowCase{"LowEnergy", 0.5, 0, 0, 0, 10, 1, -198, 202},
        // Quadratic (cc = 2^-13, exact in binary): ch0 = 2048, slope 1.5, sc = 15/1.5 = 10.
        WindowCase{"LocalSlope", 1, 0, 1.0 / 8192, 0, 15, 2560, 1948, 2148}),
    byName<WindowCase>);

TEST(EnergyWindow, NoChannelOrNoWidthIsAnError) {
  AnalysisState st;
  st.aa = 0;
  EXPECT_FALSE(energyWindow(st, 500).window);
  EXPECT_EQ(energyWindow(st, 500).error, EnergyWindowError::NoChannel);

  st.aa = 1;
  st.cc = -1e-3;  // E(ch) never exceeds 250 keV
  EXPECT_EQ(energyWindow(st, 500).error, EnergyWindowError::NoChannel);

  st.cc = -1.0 / 2048;  // the top of the parabola: ch0 = 1024 where the slope is 0
  const EnergyWindowResult r = energyWindow(st, 512);
  EXPECT_FALSE(r.window);
  EXPECT_EQ(r.error, EnergyWindowError::ZeroSlope);
}

// ---------------------------------------------------------------------------
// The commands.

struct Commands : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  AnalysisState& st = s->st;

  // One narrow peak at channel 1000 (sigma 2) on a flat 20 counts.
  void onePeak(double centre = 1000, double sigma = 2, int channels = 2048) {
    SpectrumTruth t = testing::linearTruth(0, 0, 1000, 661.66 * 1000 / centre);
    t.channels = channels;
    t.sigmaSlope = 0;
    t.sigmaConstant = sigma;
    t.lines = {{661.66, 40000}};
    t.bgAmplitude = 0;
    testing::fillSpectrum(st, t);
  }

  // A prepared state that a refused command must leave alone.
  void markState() {
    st.akttart = 4;
    st.tartszam = 7;
    st.kevtilt = 2;
    st.tart[1].xk = 11;
    st.tart[1].xv = 22;
    st.tart[1].cim = "earlier";
  }
  void expectMarkedState() const {
    EXPECT_EQ(st.akttart, 4);
    EXPECT_EQ(st.tartszam, 7);
    EXPECT_EQ(st.kevtilt, 2);
    EXPECT_EQ(st.tart[1].xk, 11);
    EXPECT_EQ(st.tart[1].xv, 22);
    EXPECT_EQ(st.tart[1].cim, "earlier");
    EXPECT_FALSE(s->fitwin.visible);
  }
};

TEST_F(Commands, EgycsucsatenergyFitsAtTheEnergy) {
  onePeak();
  st.aa = 0.66166;
  st.ssa = 0;
  st.ssb = 1.32332f;  // 2 channels
  st.rajzmod = 0;
  markState();

  const FitOutcome out = egycsucsatenergy(*s, 661.66f, "Cs");
  ASSERT_TRUE(out.fitted);
  EXPECT_NEAR(out.energy, 661.66, 0.01);

  EXPECT_EQ(st.akttart, 0);
  EXPECT_EQ(st.tartszam, 1);
  EXPECT_EQ(st.kevtilt, 0);
  EXPECT_EQ(st.tart[1].cim, "Cs");
  EXPECT_EQ(st.tart[1].tipus, 0);  // rajzmod: start values from the calibration
  EXPECT_NEAR(st.tart[1].par[3], 1000, 0.01);
  EXPECT_NEAR(st.tart[1].par[2], 2, 0.01);
  EXPECT_TRUE(s->fitwin.visible);
  EXPECT_TRUE(op.messages().empty());
}

TEST_F(Commands, EgycsucsatenergyWithoutAChannelChangesNothing) {
  onePeak();
  st.aa = 0;
  markState();
  EXPECT_FALSE(egycsucsatenergy(*s, 661.66f, "Cs").fitted);
  ASSERT_EQ(op.messages().size(), 1u);
  EXPECT_EQ(op.messages()[0], energyWindowMessage(EnergyWindowError::NoChannel, 661.66f));
  EXPECT_NE(op.messages()[0].find(kNoChannelMessage), std::string::npos);
  expectMarkedState();
}

TEST_F(Commands, EgygausfitRefusesTheStartUpCalibration) {
  onePeak();
  markState();
  egygausfit(*s);
  ASSERT_EQ(op.shown.size(), 1u);  // no input box either
  EXPECT_EQ(op.shown[0].kind, ScriptedOperator::Shown::Message);
  EXPECT_EQ(op.shown[0].text, "nincs kalibrálva");
  expectMarkedState();
}

TEST_F(Commands, EgygausfitNamesTheRegionByTheWholeEnergy) {
  onePeak();
  st.aa = 0.66166;
  st.ssa = 0;
  st.ssb = 1.32332f;
  op.inputAnswers = {"661.7"};
  egygausfit(*s);
  EXPECT_EQ(op.shown[0].kind, ScriptedOperator::Shown::Input);
  EXPECT_EQ(op.shown[0].text, "energia");
  EXPECT_EQ(st.tart[1].cim, "Manual - 661");
  EXPECT_NEAR(st.tart[1].par[3], 1000, 0.01);
}

struct BadAnswerCase {
  const char* name;
  void (*command)(Session&);
  std::vector<std::string> answers;
  std::vector<std::string> messages;  // expected message boxes
};

class BadAnswer : public Commands, public ::testing::WithParamInterface<BadAnswerCase> {};

TEST_P(BadAnswer, EndsTheCommandAndKeepsTheState) {
  const BadAnswerCase& c = GetParam();
  onePeak();
  st.aa = 0.66166;
  markState();
  op.inputAnswers.assign(c.answers.begin(), c.answers.end());
  c.command(*s);
  EXPECT_EQ(op.messages(), c.messages);
  expectMarkedState();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BadAnswer,
    ::testing::Values(
        BadAnswerCase{"EnergyNotANumber", egygausfit, {"abc"}, {"nem szám: abc"}},
        BadAnswerCase{"EnergyWithUnit", egygausfit, {"661.7 keV"}, {"nem szám: 661.7 keV"}},
        BadAnswerCase{"EnergyComma", egygausfit, {"661,7"}, {"nem szám: 661,7"}},
        BadAnswerCase{"EnergyCancelled", egygausfit, {""}, {}},
        BadAnswerCase{"LowerNotANumber", egygausnocal, {"x100", "160"}, {"nem szám: x100"}},
        BadAnswerCase{"UpperNotANumber", egygausnocal, {"100", "1e"}, {"nem szám: 1e"}},
        BadAnswerCase{"LowerCancelled", egygausnocal, {"", "160"}, {}},
        BadAnswerCase{"UpperCancelled", egygausnocal, {"100", "  "}, {}}),
    byName<BadAnswerCase>);

TEST_F(Commands, EgygausnocalFitsTheTypedRange) {
  onePeak();
  op.inputAnswers = {"960.7", "1040"};
  egygausnocal(*s);
  EXPECT_EQ(op.shown[0].text, "alsó határ");
  EXPECT_EQ(op.shown[1].text, "felső határ");
  EXPECT_EQ(st.tart[1].cim, "Manual");
  EXPECT_EQ(st.tart[1].tipus, 3);
  EXPECT_EQ(st.tart[1].xk, 960);  // Int of the answer
  EXPECT_EQ(st.tart[1].xv, 1040);
  EXPECT_NEAR(st.tart[1].par[3], 1000, 0.01);
}

TEST_F(Commands, DoubleClickAtChannel5IsRefusedByTheDriver) {
  onePeak();
  s->form.egercsat = 5;
  plotDoubleClicked(*s);
  EXPECT_EQ(st.tart[1].cim, "klikk-5");
  EXPECT_EQ(st.tart[1].tipus, 3);
  EXPECT_LE(st.tart[1].xk, -5);  // the window -5..15, as the driver widened it
  EXPECT_GE(st.tart[1].xv, 15);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kBadBoundsMessage});
}

TEST_F(Commands, DoubleClickWindowIsTenChannelsOrAHundredForAnXdsScan) {
  // A peak of sigma 1 does not make the driver widen either window.
  onePeak(1000, 1.0);
  s->form.egercsat = 1000;
  plotDoubleClicked(*s);
  EXPECT_EQ(st.tart[1].cim, "klikk-1000");
  EXPECT_EQ(st.tart[1].xk, 990);
  EXPECT_EQ(st.tart[1].xv, 1010);

  st.filetip = "xds";
  plotDoubleClicked(*s);
  EXPECT_EQ(st.tart[1].xk, 900);
  EXPECT_EQ(st.tart[1].xv, 1100);
  EXPECT_NEAR(st.tart[1].par[3], 1000, 0.01);
  EXPECT_TRUE(op.messages().empty());
}

TEST_F(Commands, TobbcsucsjobPlacesEveryRegionFromItsEnergy) {
  onePeak();
  st.aa = 0.5;
  st.ssa = 0;
  st.ssb = 1;
  st.rajzmod = 1;
  st.tartszam = 2;
  st.akttart = 0;
  st.tart[1].energia = 500;
  st.tart[2].energia = 250;
  ASSERT_TRUE(tobbcsucsjob(*s));
  EXPECT_EQ(st.tart[1].cim, "Manual-1");
  EXPECT_EQ(st.tart[2].cim, "Manual-2");
  EXPECT_EQ(st.tart[2].xk, 480);
  EXPECT_EQ(st.tart[2].xv, 520);
  EXPECT_EQ(st.tart[2].tipus, 1);
  EXPECT_TRUE(s->fitwin.visible);  // region 1 fitted and shown
}

TEST_F(Commands, TobbcsucsjobWithAnEnergyWithoutChannelChangesNoRegion) {
  onePeak();
  st.aa = 1;
  st.cc = -1e-3;  // nothing above 250 keV
  st.tartszam = 2;
  st.tart[1].energia = 100;
  st.tart[2].energia = 400;
  st.tart[1].cim = "one";
  EXPECT_FALSE(tobbcsucsjob(*s));
  EXPECT_EQ(op.messages().size(), 1u);
  EXPECT_EQ(st.tart[1].cim, "one");
  EXPECT_EQ(st.tart[1].xk, 0);
  EXPECT_FALSE(s->fitwin.visible);
}

}  // namespace
}  // namespace ge
