#include "program/calibration/peak_calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

// Test names from the cases' own names.
template <class Case>
std::string byName(const ::testing::TestParamInfo<Case>& p) {
  return p.param.name;
}

struct PeakWindow : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  AnalysisState& st = s->st;
  Controls& c = s->ecal.controls;

  void type(std::vector<std::string> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) c["Text" + std::to_string(i + 1)].caption = texts[i];
  }
};

TEST_F(PeakWindow, LoadsOnceWithTheFormulaOfTheCalibrationInForce) {
  st.nyelv = 2;
  alt2(*s);
  EXPECT_TRUE(s->ecal.loaded);
  EXPECT_TRUE(s->ecal.visible);
  EXPECT_EQ(c.caption("Label6"), "energia = 0 * #^2 + 1 * # + 0");
  EXPECT_EQ(c.caption("Label8"), "sigma = 0.001*# + 0");
  EXPECT_EQ(c.caption("Label5"), "Enegiakalibráció");
  EXPECT_EQ(c.caption("Option1_1"), "2 csúcsra ");
  EXPECT_EQ(c.caption("Command2"), "Bezár");
  EXPECT_EQ(s->ecal.list1, (std::vector<std::string>{"40K 1461 keV", "238U 609 keV", "232Th 2614 keV"}));
  EXPECT_EQ(s->ecal.npeaks, 1);
  EXPECT_TRUE(c["Text2"].enabled);
  EXPECT_FALSE(c["Text3"].enabled);
  EXPECT_EQ(s->form.list1, std::vector<std::string>{"ecal 2"});

  ecalClose(*s);
  EXPECT_FALSE(s->ecal.visible);
  st.aa = 0.5;
  alt2(*s);  // shown again, not loaded again
  EXPECT_TRUE(s->ecal.visible);
  EXPECT_EQ(s->form.list1.size(), 1u);
  EXPECT_EQ(c.caption("Label6"), "energia = 0 * #^2 + 1 * # + 0");
}

TEST_F(PeakWindow, OptionButtonsEnableTheRowsInUse) {
  alt2(*s);
  const std::vector<std::vector<bool>> enabled = {
      {true, true, false, false, false, false},
      {true, true, true, true, false, false},
      {true, true, true, true, true, true},
  };
  for (int index : {2, 0, 1}) {
    EXPECT_TRUE(clickCalibrationWindowControl(*s, "Option1_" + std::to_string(index)));
    EXPECT_EQ(s->ecal.npeaks, index + 1);
    for (int box = 1; box <= 6; ++box)
      EXPECT_EQ(c["Text" + std::to_string(box)].enabled, enabled[static_cast<std::size_t>(index)][box - 1])
          << index << " Text" << box;
  }
  EXPECT_FALSE(clickCalibrationWindowControl(*s, "Option1_3"));
}

struct SolutionCase {
  const char* name;
  int npeaks;
  std::vector<std::string> texts;  // Text1..Text6
  double aa, bb, cc;
  const char* label6;
};

class Solutions : public PeakWindow, public ::testing::WithParamInterface<SolutionCase> {};

TEST_P(Solutions, PutTheCalibrationThroughThePeaks) {
  const SolutionCase& k = GetParam();
  st.ssa = 0.0005f;
  st.ssb = 0.75f;
  st.cc = 3e-7;  // replaced by every solution
  alt2(*s);
  setPeakCount(*s, k.npeaks - 1);
  type(k.texts);

  ASSERT_TRUE(ecalOk(*s)) << (op.messages().empty() ? "" : op.messages().back());

  EXPECT_DOUBLE_EQ(st.aa, k.aa);
  EXPECT_NEAR(st.bb, k.bb, 1e-9);
  EXPECT_NEAR(st.cc, k.cc, 1e-15);
  EXPECT_EQ(c.caption("Label6"), k.label6);
  EXPECT_EQ(c.caption("Label8"), "sigma = 0.0005*# + .75");
  EXPECT_TRUE(op.messages().empty());
  EXPECT_EQ(st.ssa, 0.0005f);  // the width calibration is only shown
  EXPECT_TRUE(s->ecal.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Solutions,
    ::testing::Values(
        SolutionCase{"OnePeakThroughTheOrigin", 1, {"661.66", "1000"}, 661.66 / 1000, 0, 0,
                     "energia = .662 * # "},
        // Typed high energy first: peaks 1 and 2 are swapped.
        SolutionCase{"TwoPeaksSwapped", 2, {"1460.8", "2200", "609.3", "920"}, 0.665234375,
                     -2.715625, 0, "energia = .665 * #  + -2.716"},
        SolutionCase{"TwoPeaksInOrder", 2, {"609.3", "920", "1460.8", "2200"}, 0.665234375,
                     -2.715625, 0, "energia = .665 * #  + -2.716"},
        // A second energy of 0 is not swapped in.
        SolutionCase{"SecondEnergyZero", 2, {"500", "1000", "0", "20"}, 500.0 / 980,
                     -10000.0 / 980, 0, "energia = .51 * #  + -10.204"},
        SolutionCase{"ThreePointsOnALine", 3, {"510", "1000", "1010", "2000", "1510", "3000"}, 0.5,
                     10, 0, "energia = .5 * #  + 10."},
        SolutionCase{"Parabola", 3, {"53", "100", "106", "200", "218", "400"}, 0.5, 2, 1e-4,
                     "energia = .5 * #  + 2.1e-4 * #^2 "},
        // Rows not in use are not read, and never swapped in.
        SolutionCase{"UnusedRowsIgnored", 1, {"661.66", "1000", "100", "xyz", "", ""},
                     661.66 / 1000, 0, 0, "energia = .662 * # "}),
    byName<SolutionCase>);

struct RefusalCase {
  const char* name;
  int npeaks;
  std::vector<std::string> texts;
  std::string message;
};

class Refusals : public PeakWindow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, KeepTheCalibrationAndTheLabels) {
  const RefusalCase& k = GetParam();
  st.aa = 0.31;
  st.bb = 7;
  st.cc = 1e-5;
  alt2(*s);
  setPeakCount(*s, k.npeaks - 1);
  type(k.texts);
  const std::string label6 = c.caption("Label6");
  const std::string label8 = c.caption("Label8");

  EXPECT_FALSE(ecalOk(*s));

  EXPECT_EQ(op.messages(), std::vector<std::string>{k.message});
  EXPECT_EQ(st.aa, 0.31);
  EXPECT_EQ(st.bb, 7);
  EXPECT_EQ(st.cc, 1e-5);
  EXPECT_EQ(c.caption("Label6"), label6);
  EXPECT_EQ(c.caption("Label8"), label8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"ZeroChannel", 1, {"661.66", "0"}, kPeakZeroChannelMessage},
        RefusalCase{"ZeroEnergy", 1, {"0", "1000"}, kPeakBadResultMessage},
        RefusalCase{"SameChannels", 2, {"609.3", "920", "1460.8", "920"}, kPeakSameChannelMessage},
        RefusalCase{"EqualEnergies", 2, {"609.3", "920", "609.3", "2200"}, kPeakBadResultMessage},
        RefusalCase{"ThreePeaksTwoChannelsEqual", 3, {"100", "10", "200", "20", "300", "10"},
                    kPeakSameChannelMessage},
        RefusalCase{"HugeResult", 1, {"1e300", "1e-300"}, kPeakBadResultMessage},
        RefusalCase{"ChannelNotANumber", 2, {"609.3", "920", "1460.8", "abc"},
                    std::string(kPeakNotANumberMessage) + "(2. csúcs, csúcs helye #): \"abc\""},
        RefusalCase{"EmptyEnergy", 1, {"", "1000"},
                    std::string(kPeakNotANumberMessage) + "(1. csúcs, Energia): \"\""},
        RefusalCase{"CommaDecimal", 3, {"1", "2", "3", "4", "5,5", "6"},
                    std::string(kPeakNotANumberMessage) + "(3. csúcs, Energia): \"5,5\""}),
    byName<RefusalCase>);

TEST(CalibrationFormula, LeavesOutZeroPieces) {
  EXPECT_EQ(calibrationFormula(0, 0, 0), "energia = ");
  EXPECT_EQ(calibrationFormula(0, 5, 0), "energia = 5.");
  EXPECT_EQ(calibrationFormula(1.5, 0, -2.5e-7), "energia = 1.5 * # -3e-7 * #^2 ");
  EXPECT_EQ(calibrationFormula(2, -0.0004, 0), "energia = 2. * #  + .");
  EXPECT_EQ(widthFormula(0.01f, 0), "sigma = 0.01*# + .");
  EXPECT_EQ(widthFormula(0, -0.12345f), "sigma = 0*# + -.1235");
}

TEST_F(PeakWindow, ControlsByName) {
  alt2(*s);
  type({"661.66", "1000"});
  EXPECT_TRUE(clickCalibrationWindowControl(*s, "Command1"));
  EXPECT_DOUBLE_EQ(st.aa, 0.66166);
  EXPECT_TRUE(clickCalibrationWindowControl(*s, "Command2"));
  EXPECT_FALSE(s->ecal.visible);
  EXPECT_FALSE(clickCalibrationWindowControl(*s, "Command3"));
}

}  // namespace
}  // namespace ge
