#include "program/display/fit_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

class CountingOperator : public ScriptedOperator {
 public:
  int fitWindowChanges = 0;
  void windowChanged(Window w) override { fitWindowChanges += w == Window::FitResult; }
};

struct FitWindowFixture : ::testing::Test {
  CountingOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

TEST_F(FitWindowFixture, FirstOpenLoadsTheDesignCaptionsOnce) {
  s->st.nyelv = 2;
  openFitWindow(*s);
  EXPECT_TRUE(s->fitwin.loaded);
  EXPECT_TRUE(s->fitwin.visible);
  const Controls& c = s->fitwin.controls;
  EXPECT_EQ(c.caption("Dialog1"), "Illesztés eredménye");
  EXPECT_EQ(c.caption("Label1"), "xmin");
  EXPECT_EQ(c.caption("Label2"), "xmax");
  EXPECT_EQ(c.caption("Label6"), "Label6");
  EXPECT_EQ(c.caption("Label10"), "iter");
  EXPECT_EQ(c.caption("Label13"), "Label13");
  EXPECT_EQ(c.caption("Command1"), "O.K.");
  EXPECT_EQ(c.caption("Command2"), "<- 10");
  EXPECT_EQ(c.caption("Command3"), "10 ->");
  EXPECT_EQ(c.caption("Command4"), "10 >");
  EXPECT_EQ(c.caption("Command5"), "< 10");
  EXPECT_EQ(c.caption("Command6"), "10-->");
  EXPECT_EQ(c.caption("Command7"), "<--10");
  EXPECT_EQ(c.caption("Command8"), "Listába");
  EXPECT_EQ(s->form.list1, std::vector<std::string>{"fitres 2"});

  closeFitWindow(*s);
  EXPECT_FALSE(s->fitwin.visible);
  s->fitwin.controls["Label7"].caption = "Ter= 5.0";
  openFitWindow(*s);
  EXPECT_EQ(s->form.list1.size(), 1u);  // loaded only once
  EXPECT_EQ(s->fitwin.controls.caption("Label7"), "Ter= 5.0");
  EXPECT_EQ(op.fitWindowChanges, 3);
}

TEST_F(FitWindowFixture, DrawsCountsModelAndNetAreaWindow) {
  AnalysisState& st = s->st;
  for (int i = 90; i <= 140; ++i) st.spektrum[static_cast<std::size_t>(i)] = 20 + (i == 115 ? 137 : 0);
  st.fitpar[1] = 500;
  st.fitpar[2] = 2.5;
  st.fitpar[3] = 115.3;
  st.fitpar[4] = 0.1;
  st.fitpar[5] = 8;
  fitrajz(*s, 100, 130, 1.0);
  const FitDrawing& d = s->fitwin.drawing;
  EXPECT_EQ(d.circleRadius, 30.0 / 50);
  EXPECT_EQ(st.ymax, 157.0f);
  EXPECT_EQ(s->fitwin.controls.caption("Label6"), "157");
  EXPECT_EQ(s->fitwin.controls.caption("Label1"), "100");
  EXPECT_EQ(s->fitwin.controls.caption("Label2"), "130");
  EXPECT_EQ(d.frame.x1, 100);
  EXPECT_EQ(d.frame.x2, 130);
  EXPECT_FLOAT_EQ(static_cast<float>(d.frame.scaleTop), 1.025f * 157);
  EXPECT_FLOAT_EQ(static_cast<float>(d.frame.scaleLeft), 100 - 30.0f / 40);
  EXPECT_TRUE(d.frame.drawn);

  ASSERT_EQ(d.model.size(), 31u);
  ASSERT_EQ(d.counts.size(), 31u);
  ParamVector p = st.fitpar, dy{};
  for (std::size_t k = 0; k < d.model.size(); ++k) {
    const double x = 100.0 + static_cast<double>(k);
    EXPECT_EQ(d.model[k].x, x);
    EXPECT_EQ(d.model[k].y, gaussbg(p, dy, x));
    EXPECT_EQ(d.counts[k].x, x);
    EXPECT_EQ(d.counts[k].y, st.spektrum[static_cast<std::size_t>(x)]);
  }

  // floor(115.3 - 7.5) - 2 = 105 and floor(115.3 + 7.5) + 2 = 124.
  ASSERT_EQ(d.netWindow.size(), 3u);
  const double ya = 0.1 * 105 + 8, yb = 0.1 * 124 + 8;
  EXPECT_EQ(d.netWindow[0].from.x, 105);
  EXPECT_EQ(d.netWindow[0].from.y, 0);
  EXPECT_EQ(d.netWindow[0].to.y, ya);
  EXPECT_EQ(d.netWindow[1].from.y, ya);
  EXPECT_EQ(d.netWindow[1].to.x, 124);
  EXPECT_EQ(d.netWindow[1].to.y, yb);
  EXPECT_EQ(d.netWindow[2].from.y, yb);
  EXPECT_EQ(d.netWindow[2].to.x, 124);
  EXPECT_EQ(d.netWindow[2].to.y, 0);
}

TEST_F(FitWindowFixture, VerticalScaleRule) {
  struct Case {
    int32_t highest;
    double yfac;
    float ymax;
    const char* label;
  };
  const Case cases[] = {{0, 1, 1, "1"}, {7, 2, 3, "3"}, {7, 0.5, 14, "14"}, {123456, 1, 123456, "123456"}};
  for (const Case& c : cases) {
    for (int i = 10; i <= 30; ++i) s->st.spektrum[static_cast<std::size_t>(i)] = 0;
    s->st.spektrum[20] = c.highest;
    s->st.fitpar[2] = 1;
    fitrajz(*s, 10, 30, c.yfac);
    EXPECT_EQ(s->st.ymax, c.ymax) << c.highest << "/" << c.yfac;
    EXPECT_EQ(s->fitwin.controls.caption("Label6"), c.label);
  }
}

TEST_F(FitWindowFixture, RangeOutsideTheArrayIsClamped) {
  s->st.fitpar[2] = 1;
  fitrajz(*s, 29990, 30010, 1.0);
  EXPECT_EQ(s->fitwin.drawing.counts.size(), 11u);
  EXPECT_EQ(s->fitwin.controls.caption("Label2"), "30010");
}

}  // namespace
}  // namespace ge
