#include "program/display/view_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/plot/plot_decimation.h"
#include "engine/text/vbformat.h"
#include "program/shell/commands.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace ge {
namespace {

// A started program with a spectrum of `channels` channels shown whole, as
// the reader leaves it: counts = channel number modulo 97.
class ViewTest : public ::testing::Test {
 protected:
  void load(int32_t channels) {
    s->st.chancount = channels;
    s->st.nchan = static_cast<int16_t>(channels);
    for (int32_t i = 1; i <= channels; ++i) s->st.spektrum[static_cast<size_t>(i)] = i % 97;
    s->form.xkezd = 0;
    s->form.xveg = channels;
    s->form.rangeSet = true;
  }
  void SetUp() override {
    startup(*s);
    load(1024);
  }
  void setView(double from, double to) {
    s->form.xkezd = from;
    s->form.xveg = to;
  }
  void setMarkers(double m1, double m2) {
    s->form.marker1 = s->form.line1.x = m1;
    s->form.marker2 = s->form.line2.x = m2;
  }
  // Marks the plot as not redrawn, so a test can see that a command redrew.
  void forgetDrawing() {
    s->form.plot.drawn = false;
    s->form.plot.x1 = s->form.plot.x2 = -1;
  }
  std::string label(const char* name) const { return s->form.controls.caption(name); }

  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

struct ButtonCase {
  const char* name;
  double m1, m2;       // markers
  double from, to;     // view before
  std::vector<const char*> presses;
  double wantFrom, wantTo;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ViewButtons : public ViewTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ViewButtons, MoveTheViewOrRefuseAndAlwaysRedraw) {
  const ButtonCase& c = GetParam();
  setMarkers(c.m1, c.m2);
  setView(c.from, c.to);
  for (const char* press : c.presses) {
    forgetDrawing();
    ASSERT_TRUE(runCommand(*s, press)) << press;
    EXPECT_TRUE(s->form.plot.drawn) << press << " must redraw";
    EXPECT_EQ(s->form.plot.x1, static_cast<int32_t>(s->form.xkezd)) << press;
    EXPECT_EQ(s->form.plot.x2, static_cast<int32_t>(s->form.xveg)) << press;
  }
  EXPECT_EQ(s->form.xkezd, c.wantFrom);
  EXPECT_EQ(s->form.xveg, c.wantTo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewButtons,
    ::testing::Values(
        ButtonCase{"ScrollRightRefusedPastTheEnd", 100, 150, 0, 1024, {"Command6"}, 0, 1024},
        ButtonCase{"ZoomThenScrollRight", 100, 150, 0, 1024, {"Command1", "Command6"}, 150, 200},
        ButtonCase{"ZoomScrollRightAndBack", 100, 150, 0, 1024,
                   {"Command1", "Command6", "Command7"}, 100, 150},
        ButtonCase{"WidenRight", 100, 150, 100, 150, {"Command8"}, 100, 200},
        ButtonCase{"WidenRightThenLeft", 100, 150, 100, 150, {"Command8", "Command9"}, 50, 200},
        ButtonCase{"ScrollLeftRefusedBelowZero", 100, 150, 30, 80, {"Command7"}, 30, 80},
        ButtonCase{"ScrollLeftExactlyToZero", 100, 150, 50, 100, {"Command7"}, 0, 50},
        ButtonCase{"ScrollRightExactlyToTheEnd", 100, 150, 924, 974, {"Command6"}, 974, 1024},
        ButtonCase{"WidenRightRefused", 100, 150, 900, 1000, {"Command8"}, 900, 1000},
        ButtonCase{"WidenLeftRefused", 100, 150, 20, 1000, {"Command9"}, 20, 1000},
        ButtonCase{"StepIsMarkerDistanceNotViewWidth", 10, 12, 100, 400, {"Command6"}, 102, 402},
        ButtonCase{"WholeSpectrum", 100, 150, 300, 400, {"Command2"}, 0, 1024},
        ButtonCase{"ZoomTakesMarkersAsTheyAre", 10, 4000, 0, 1024, {"Command1"}, 10, 4000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewTest, VerticalScaleButtons) {
  struct Case {
    std::vector<const char*> presses;
    double want;
  };
  const std::vector<Case> cases = {
      {{"Command4", "Command3", "Command3"}, 4},
      {{"Command4", "Command5"}, 0.5},
      {{"Command3", "Command3", "Command4"}, 1},
      {{"Command3", "Command1"}, 1},
      {{"Command5", "Command2"}, 1},
  };
  for (const Case& c : cases) {
    s->form.yfaktor = 1;
    for (const char* p : c.presses) runCommand(*s, p);
    EXPECT_EQ(s->form.yfaktor, c.want) << c.presses.size();
  }
  // The scale top follows: highest count 96 over the whole view.
  runCommand(*s, "Command2");
  runCommand(*s, "Command3");
  EXPECT_EQ(s->st.ymax, 48.0f);
  EXPECT_EQ(label("Label6"), "48");
}

struct ClickCase {
  const char* name;
  MouseButton button;
  double x;
  bool visible;
  double line1, line2;      // expected line channels
  double marker1, marker2;  // expected markers
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class MarkerClicks : public ViewTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(MarkerClicks, ClampOrderAndSeparate) {
  const ClickCase& c = GetParam();
  setMarkers(100, 500);
  if (!c.visible) runCommand(*s, "markki");
  s->form.controls["Label1"].caption = "stale";
  plotMouseDown(*s, c.button, c.x);
  EXPECT_EQ(s->form.line1.x, c.line1);
  EXPECT_EQ(s->form.line2.x, c.line2);
  EXPECT_EQ(s->form.marker1, c.marker1);
  EXPECT_EQ(s->form.marker2, c.marker2);
  EXPECT_LE(s->form.marker1, s->form.marker2);
  // The labels are rewritten whatever the button and visibility.
  EXPECT_EQ(label("Label1"), vb::format(c.marker1, "###0,00"));
  EXPECT_EQ(label("Label2"), vb::format(c.marker2, "###0,00"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerClicks,
    ::testing::Values(
        ClickCase{"LeftBelowZero", MouseButton::Left, -5, true, 0, 500, 0, 500},
        ClickCase{"LeftRoundsDown", MouseButton::Left, 37.9, true, 37, 500, 37, 500},
        ClickCase{"LeftBeyondEnd", MouseButton::Left, 5000, true, 1021, 500, 500, 1021},
        ClickCase{"RightBelowTwo", MouseButton::Right, 0.5, true, 100, 2, 2, 100},
        ClickCase{"RightBeyondEnd", MouseButton::Right, 2000, true, 100, 1024, 100, 1024},
        ClickCase{"LeftOnLine2", MouseButton::Left, 500.4, true, 498, 500, 498, 500},
        ClickCase{"RightOnLine1", MouseButton::Right, 100.2, true, 98, 100, 98, 100},
        ClickCase{"LeftRightOfLine2", MouseButton::Left, 700, true, 700, 500, 500, 700},
        ClickCase{"HiddenLeftDoesNotMove", MouseButton::Left, 300, false, 100, 500, 100, 500},
        ClickCase{"HiddenRightDoesNotMove", MouseButton::Right, 300, false, 100, 500, 100, 500},
        ClickCase{"MiddleMovesNothing", MouseButton::Middle, 300, true, 100, 500, 100, 500}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewTest, CrossedLinesZoomBetweenThem) {
  setMarkers(100, 500);
  plotMouseDown(*s, MouseButton::Left, 700);
  EXPECT_EQ(s->form.line1.x, 700);  // the lines themselves are not swapped
  EXPECT_EQ(s->form.line2.x, 500);
  runCommand(*s, "Command1");
  EXPECT_EQ(s->form.xkezd, 500);
  EXPECT_EQ(s->form.xveg, 700);
  // The redraw puts Line1 on marker1 and Line2 on marker2 again.
  EXPECT_EQ(s->form.line1.x, 500);
  EXPECT_EQ(s->form.line2.x, 700);
}

TEST_F(ViewTest, MarkerLabelsUseThreeDigitsAndGrouping) {
  load(4096);
  setMarkers(100, 3000);
  plotMouseDown(*s, MouseButton::Left, 5.5);
  EXPECT_EQ(label("Label1"), "005");
  plotMouseDown(*s, MouseButton::Right, 1234);
  EXPECT_EQ(label("Label2"), "1,234");
}

TEST_F(ViewTest, PointerReadOut) {
  struct Case {
    double x;
    int16_t egercsat;
    const char *channel, *energy, *counts;
  };
  s->st.aa = 0.5;
  s->st.bb = 1;
  s->st.cc = 0.001;
  const std::vector<Case> cases = {
      // Left of channel 1: shows channel 1, keeps the unclamped channel.
      {-3.2, -4, "1", "1.50", "1"},
      {0.7, 0, "1", "1.50", "1"},
      {200.9, 200, "200", "141.00", "6"},
      // Beyond the spectrum: its last channel.
      {1500, 1500, "1024", "1561.58", "54"},
  };
  for (const Case& c : cases) {
    plotMouseMove(*s, c.x);
    EXPECT_EQ(s->form.egercsat, c.egercsat) << c.x;
    EXPECT_EQ(label("Label7"), c.channel) << c.x;
    EXPECT_EQ(label("Label4"), c.energy) << c.x;
    EXPECT_EQ(label("Label5"), c.counts) << c.x;
  }
  // The read-out moves nothing and draws nothing.
  EXPECT_EQ(s->form.xkezd, 0);
  EXPECT_EQ(s->form.xveg, 1024);
}

TEST_F(ViewTest, PointerBeforeAnySpectrumShowsChannelZero) {
  auto fresh = makeSession(op, clock);
  startup(*fresh);
  plotMouseMove(*fresh, 50);
  EXPECT_EQ(fresh->form.controls.caption("Label7"), "0");
  EXPECT_EQ(fresh->form.controls.caption("Label4"), "0.00");
  EXPECT_EQ(fresh->form.controls.caption("Label5"), "0");
  EXPECT_EQ(fresh->form.egercsat, 50);
}

TEST_F(ViewTest, NonFiniteCoordinatesAreIgnored) {
  setMarkers(100, 500);
  plotMouseDown(*s, MouseButton::Left, std::nan(""));
  plotMouseMove(*s, std::nan(""));
  EXPECT_EQ(s->form.line1.x, 100);
  EXPECT_EQ(label("Label7"), "Label7");
}

TEST_F(ViewTest, MarkerVisibility) {
  runCommand(*s, "markki");
  EXPECT_FALSE(s->form.line1.visible);
  EXPECT_FALSE(s->form.line2.visible);
  EXPECT_FALSE(s->form.controls["Line1"].visible);
  EXPECT_TRUE(s->form.controls["Label1"].visible);
  s->form.controls["Label1"].visible = false;
  runCommand(*s, "marbe");
  EXPECT_TRUE(s->form.line1.visible);
  EXPECT_TRUE(s->form.line2.visible);
  EXPECT_TRUE(s->form.controls["Label1"].visible);
  EXPECT_TRUE(s->form.controls["Label2"].visible);

  formDoubleClick(*s);  // visible: hides
  EXPECT_FALSE(s->form.line1.visible);
  EXPECT_FALSE(s->form.line2.visible);
  formDoubleClick(*s);  // hidden: shows
  EXPECT_TRUE(s->form.line1.visible);
  EXPECT_TRUE(s->form.line2.visible);
}

TEST_F(ViewTest, AmptekPresetCalibration) {
  s->st.aa = 3;
  s->st.bb = 7;
  s->st.cc = 0.1;
  s->form.plot.drawn = false;
  EXPECT_TRUE(runCommand(*s, "nfsc"));
  EXPECT_EQ(s->st.aa, 0.02);
  EXPECT_EQ(s->st.bb, 0);
  EXPECT_EQ(s->st.cc, 0);
  EXPECT_FALSE(s->form.plot.drawn);
}

TEST_F(ViewTest, LogScaleIsViewOnly) {
  setView(100, 300);
  s->form.yfaktor = 2;
  toggleLogScale(*s);
  EXPECT_TRUE(s->form.logScale);
  EXPECT_EQ(s->form.xkezd, 100);
  EXPECT_EQ(s->form.xveg, 300);
  EXPECT_EQ(s->form.yfaktor, 2);
  toggleLogScale(*s);
  EXPECT_FALSE(s->form.logScale);
}

TEST_F(ViewTest, WheelZoomKeepsThePointerChannelAndStaysInside) {
  struct Case {
    double from, to, centre, factor, wantFrom, wantTo;
  };
  const std::vector<Case> cases = {
      {0, 1024, 512, 0.5, 256, 768},      // about the middle
      {0, 1024, 0, 0.5, 0, 512},          // about the left edge
      {100, 200, 150, 4, 0, 400},         // out, stopped at 0
      {900, 1000, 950, 4, 624, 1024},     // out, stopped at the end
      {0, 1024, 300, 100, 0, 1024},       // never wider than the spectrum
      {100, 104, 102, 0.1, 101, 103},     // never narrower than 2 channels
  };
  for (const Case& c : cases) {
    setView(c.from, c.to);
    wheelZoom(*s, c.centre, c.factor);
    EXPECT_EQ(s->form.xkezd, c.wantFrom) << c.from << ".." << c.to << " x" << c.factor;
    EXPECT_EQ(s->form.xveg, c.wantTo) << c.from << ".." << c.to << " x" << c.factor;
  }
  forgetDrawing();
  setView(100, 300);
  s->form.yfaktor = 4;
  wheelZoom(*s, 200, 0.5);
  EXPECT_TRUE(s->form.plot.drawn);
  EXPECT_EQ(s->form.plot.x1, 150);
  EXPECT_EQ(s->form.yfaktor, 4);  // the vertical factor is the buttons' business
}

TEST_F(ViewTest, PanStopsAtTheEndsWithItsWidth) {
  struct Case {
    double from, to, by, wantFrom, wantTo, wantMoved;
  };
  const std::vector<Case> cases = {
      {100, 300, 50, 150, 350, 50},
      {100, 300, -30.4, 70, 270, -30},
      {100, 300, -500, 0, 200, -100},
      {900, 1000, 500, 924, 1024, 24},
      {0, 1024, 10, 0, 1024, 0},
  };
  for (const Case& c : cases) {
    setView(c.from, c.to);
    EXPECT_EQ(panBy(*s, c.by), c.wantMoved) << c.from << " by " << c.by;
    EXPECT_EQ(s->form.xkezd, c.wantFrom) << c.from << " by " << c.by;
    EXPECT_EQ(s->form.xveg, c.wantTo) << c.from << " by " << c.by;
  }
}

TEST_F(ViewTest, ConveniencesDoNothingBeforeASpectrum) {
  auto fresh = makeSession(op, clock);
  startup(*fresh);
  wheelZoom(*fresh, 100, 0.5);
  EXPECT_EQ(panBy(*fresh, 100), 0);
  EXPECT_FALSE(fresh->form.plot.drawn);
  EXPECT_FALSE(fresh->form.rangeSet);
}

TEST_F(ViewTest, ButtonsBeforeAnySpectrumStillDraw) {
  auto fresh = makeSession(op, clock);
  startup(*fresh);
  for (const char* b : {"Command3", "Command6", "Command7", "Command8", "Command9", "Command1"}) {
    fresh->form.plot.drawn = false;
    runCommand(*fresh, b);
    EXPECT_TRUE(fresh->form.plot.drawn) << b;
    EXPECT_GT(fresh->form.plot.scaleWidth, 0) << b;
  }
}

// The painted outline of a decimated polyline is that of the full one:
// per pixel column the same lowest and highest value and the same ends.
TEST(PlotDecimation, KeepsEveryColumnsExtremesAndEnds) {
  std::vector<int32_t> counts(30001);
  uint32_t r = 12345;
  for (size_t i = 0; i < counts.size(); ++i) {
    r = r * 1103515245u + 12345u;
    counts[i] = static_cast<int32_t>((r >> 16) % 1000);
  }
  counts[17777] = 100000;  // a lone peak must survive
  struct Case {
    int32_t x1, x2;
    int columns;
  };
  for (const Case& c : {Case{0, 30000, 1200}, Case{1, 30000, 997}, Case{500, 7000, 640},
                        Case{17000, 18000, 300}}) {
    PolylinePoints p = decimatePolyline(counts, c.x1, c.x2, c.columns);
    ASSERT_FALSE(p.x.empty());
    EXPECT_EQ(p.x.front(), c.x1);
    EXPECT_EQ(p.x.back(), c.x2);
    EXPECT_LE(p.x.size(), static_cast<size_t>(4 * c.columns));
    EXPECT_TRUE(std::is_sorted(p.x.begin(), p.x.end()));
    const int64_t n = int64_t{c.x2} - c.x1 + 1;
    size_t j = 0;
    for (int64_t k = 0; k < c.columns; ++k) {
      const int64_t lo = c.x1 + k * n / c.columns;
      const int64_t hi = c.x1 + (k + 1) * n / c.columns - 1;
      auto first = counts.begin() + lo;
      auto last = counts.begin() + hi + 1;
      double lowest = 1e18, highest = -1e18;
      for (; j < p.x.size() && p.x[j] <= static_cast<double>(hi); ++j) {
        EXPECT_EQ(p.y[j], counts[static_cast<size_t>(p.x[j])]);
        lowest = std::min(lowest, p.y[j]);
        highest = std::max(highest, p.y[j]);
      }
      EXPECT_EQ(lowest, *std::min_element(first, last)) << "column " << k;
      EXPECT_EQ(highest, *std::max_element(first, last)) << "column " << k;
    }
    EXPECT_EQ(j, p.x.size());
  }
  PolylinePoints whole = decimatePolyline(counts, 0, 30000, 1200);
  EXPECT_NE(std::find(whole.y.begin(), whole.y.end(), 100000.0), whole.y.end());
}

TEST(PlotDecimation, ShortRangesAndDivisorsArePassedWhole) {
  std::vector<int32_t> counts{0, 10, 20, 30, 40, 50};
  PolylinePoints p = decimatePolyline(counts, 1, 5, 100, 2.0);
  EXPECT_EQ(p.x, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p.y, (std::vector<double>{5, 10, 15, 20, 25}));
  EXPECT_TRUE(decimatePolyline(counts, 4, 2, 100).x.empty());
}

}  // namespace
}  // namespace ge
