#include "program/calibration/calibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

struct CalibrationFixture : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);

  void calibrate(double aa, double bb, double cc) {
    s->st.aa = aa;
    s->st.bb = bb;
    s->st.cc = cc;
  }
};

TEST_F(CalibrationFixture, EnergyAndLocalSlope) {
  calibrate(0.5, 10, 1e-4);
  EXPECT_DOUBLE_EQ(energyOfChannel(s->st, 200), 0.5 * 200 + 10 + 1e-4 * 200 * 200);
  EXPECT_DOUBLE_EQ(localSlope(s->st, 200), 0.5 + 2 * 1e-4 * 200);
}

TEST_F(CalibrationFixture, ChanofeLinearAndQuadratic) {
  calibrate(0.5, 10, 0);
  ASSERT_TRUE(chanofe(s->st, 110).has_value());
  EXPECT_EQ(*chanofe(s->st, 110), 200.0f);

  // The quadratic branch inverts E(ch) and is rounded to Single.
  for (double cc : {2e-5, -2e-5, 1e-9}) {
    calibrate(0.5, 10, cc);
    const double e = energyOfChannel(s->st, 1234.5);
    const auto ch = chanofe(s->st, e);
    ASSERT_TRUE(ch.has_value()) << cc;
    EXPECT_NEAR(*ch, 1234.5f, 1e-3) << cc;
    const double exact = (0.5 / 2 / cc) * (std::sqrt(1 + 4 * cc * (e - 10) / 0.5 / 0.5) - 1);
    EXPECT_EQ(*ch, static_cast<float>(exact)) << cc;
  }
}

TEST_F(CalibrationFixture, ChanofeWithoutAChannelIsEmpty) {
  struct Case {
    const char* name;
    double aa, bb, cc, e;
  };
  const Case cases[] = {
      {"zero slope, linear", 0, 10, 0, 100},
      {"zero slope, quadratic", 0, 10, 1e-4, 100},
      {"negative root argument", 1, 0, -1e-3, 1000},
      {"channel beyond Single", 1e-300, 0, 0, 1},
  };
  for (const Case& c : cases) {
    calibrate(c.aa, c.bb, c.cc);
    EXPECT_FALSE(chanofe(s->st, c.e).has_value()) << c.name;
  }
}

TEST_F(CalibrationFixture, SigofeRoundsToSingleThenFloors) {
  struct Case {
    float ssa, ssb;
    double e;
    float expected;
  };
  const Case cases[] = {
      {0, 0, 1000, 0.001f},
      {0.01f, 0.5f, 1000, 10.5f},
      {0, 0.0005f, 500, 0.001f},  // ssa*E + ssb = 0.0005
      {0, 0.001f, 0, 0.001f},     // exactly the floor stays
      {-0.01f, 0, 100, 0.001f},   // negative width line
      {0.001f, 0, 1460.8, static_cast<float>(static_cast<double>(0.001f) * 1460.8)},
  };
  for (const Case& c : cases) {
    s->st.ssa = c.ssa;
    s->st.ssb = c.ssb;
    EXPECT_EQ(sigofe(s->st, c.e), c.expected) << c.ssa << " " << c.ssb << " " << c.e;
  }
}

TEST_F(CalibrationFixture, LinparEmptyAnswersGiveTheDefaultsAndKeepCc) {
  calibrate(3, 4, 5e-6);
  op.inputAnswers = {"", ""};
  linpar(*s);
  EXPECT_EQ(s->st.aa, 1);
  EXPECT_EQ(s->st.bb, 0);
  EXPECT_EQ(s->st.cc, 5e-6);
  ASSERT_EQ(op.shown.size(), 3u);
  EXPECT_EQ(op.shown[0].text, "a meredekség paraméter (tizedesponttal)");
  EXPECT_EQ(op.shown[0].title, "aa");
  EXPECT_EQ(op.shown[1].text, "a konstans paraméter (tizedesponttal");
  EXPECT_EQ(op.shown[1].title, "bb");
  EXPECT_EQ(op.shown[2].text, "aa=1   bb=0");
  EXPECT_EQ(op.shown[2].title, "paraméterek");
}

TEST_F(CalibrationFixture, LinparReadsTheLeadingNumber) {
  struct Case {
    const char* aa;
    const char* bb;
    double expectedAa, expectedBb;
    const char* message;
  };
  const Case cases[] = {
      {"1,25", "-3.5", 1, -3.5, "aa=1   bb=-3.5"},
      {"  0.3662abc", "1e1", 0.3662, 10, "aa=0.3662   bb=10"},
      {".5", "+2", 0.5, 2, "aa=0.5   bb=2"},
  };
  for (const Case& c : cases) {
    op.shown.clear();
    op.inputAnswers = {c.aa, c.bb};
    linpar(*s);
    EXPECT_EQ(s->st.aa, c.expectedAa) << c.aa;
    EXPECT_EQ(s->st.bb, c.expectedBb) << c.bb;
    EXPECT_EQ(op.messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(CalibrationFixture, AnswerWithoutANumberIsRefusedAndNothingChanges) {
  struct Case {
    void (*command)(Session&);
    std::deque<std::string> answers;
    const char* message;
  };
  const Case cases[] = {
      {linpar, {"abc"}, "nem szám: abc"},
      {linpar, {"0.4", ","}, "nem szám: ,"},
      {setssa, {"x1"}, "nem szám: x1"},
      {setssa, {"0.002", "-"}, "nem szám: -"},
  };
  for (const Case& c : cases) {
    calibrate(0.37, 2.5, 1e-6);
    s->st.ssa = 0.003f;
    s->st.ssb = 0.7f;
    op.shown.clear();
    op.inputAnswers = c.answers;
    c.command(*s);
    EXPECT_EQ(op.messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(s->st.aa, 0.37);
    EXPECT_EQ(s->st.bb, 2.5);
    EXPECT_EQ(s->st.cc, 1e-6);
    EXPECT_EQ(s->st.ssa, 0.003f);
    EXPECT_EQ(s->st.ssb, 0.7f);
  }
}

TEST_F(CalibrationFixture, SetssaDefaultsAndSingleStorage) {
  op.inputAnswers = {"", ""};
  setssa(*s);
  EXPECT_EQ(s->st.ssa, 0.01f);
  EXPECT_EQ(s->st.ssb, 0.0f);
  ASSERT_EQ(op.shown.size(), 3u);
  EXPECT_EQ(op.shown[0].text, "ssa (tizedesponttal)");
  EXPECT_EQ(op.shown[0].title, "ssa");
  EXPECT_EQ(op.shown[1].text, "ssb (tizedesponttal");
  EXPECT_EQ(op.shown[1].title, "ssb");
  EXPECT_EQ(op.shown[2].text, "ssa=0.01  ssb=0");
  EXPECT_EQ(op.shown[2].title, "paraméterek");

  op.shown.clear();
  op.inputAnswers = {"0.1", "1.3"};
  setssa(*s);
  EXPECT_EQ(s->st.ssa, 0.1f);
  EXPECT_EQ(s->st.ssb, 1.3f);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"ssa=0.1  ssb=1.3"});
}

TEST_F(CalibrationFixture, MutasdShowsAllFiveOnTwoLines) {
  calibrate(0.5, -1.25, 2e-6);
  s->st.ssa = 0.01f;
  s->st.ssb = 0.5f;
  mutasd(*s);
  ASSERT_EQ(op.shown.size(), 1u);
  EXPECT_EQ(op.shown[0].text, "aa=0.5   bb=-1.25   cc=2E-06\rssa= 0.01    ssb=0.5");
  EXPECT_EQ(op.shown[0].title, "");
}

}  // namespace
}  // namespace ge
