#include "program/display/reference_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "program/calibration/calibration.h"
#include "program/display/main_plot.h"
#include "program/shell/commands.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace ge {
namespace {

// A loaded 4096-channel spectrum with a flat background of 50 and one peak of
// 500 counts, shown whole: the main plot's ymax is 500.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadReferenceTables(s->form);
    s->st.chancount = 4096;
    s->st.nchan = 4096;
    for (int i = 1; i <= 4096; ++i) s->st.spektrum[static_cast<size_t>(i)] = 50;
    s->st.spektrum[3000] = 500;
    s->form.xkezd = 0;
    s->form.xveg = 4096;
    rajzolfgv(*s);
  }
  void calibrate(double aa, double bb, double cc = 0, float ssa = 0.001f, float ssb = 0) {
    s->st.aa = aa;
    s->st.bb = bb;
    s->st.cc = cc;
    s->st.ssa = ssa;
    s->st.ssb = ssb;
  }
  int32_t gorbe(int i) const { return s->st.gorbe1[static_cast<size_t>(i)]; }
  int32_t highestOverlay() const {
    return *std::max_element(s->st.gorbe1.begin() + 1, s->st.gorbe1.begin() + 4097);
  }

  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

TEST(ReferenceTables, HoldBothSeriesInTableOrder) {
  struct Case {
    std::span<const ReferenceLine> lines;
    size_t count;
    ReferenceLine first, last, strongest;
    double energySum, intensitySum;
  };
  const Case cases[] = {
      {uraniumSeriesLines(), 76, {46.5, 0.045}, {2447.7, 0.0162}, {609.318, 0.469}, 71631.478, 2.20163},
      {thoriumSeriesLines(), 99, {57.78, 0.00525}, {2614.53, 0.359}, {238.625, 0.434}, 74061.213, 2.67868},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.lines.size(), c.count);
    EXPECT_EQ(c.lines.front().energyKev, c.first.energyKev);
    EXPECT_EQ(c.lines.front().intensity, c.first.intensity);
    EXPECT_EQ(c.lines.back().energyKev, c.last.energyKev);
    EXPECT_EQ(c.lines.back().intensity, c.last.intensity);
    auto strongest = std::max_element(c.lines.begin(), c.lines.end(), [](auto& a, auto& b) {
      return a.intensity < b.intensity;
    });
    EXPECT_EQ(strongest->energyKev, c.strongest.energyKev);
    EXPECT_EQ(strongest->intensity, c.strongest.intensity);
    // Sums catch a changed or swapped value anywhere in the table.
    double e = 0, p = 0;
    for (auto& l : c.lines) e += l.energyKev, p += l.intensity;
    EXPECT_NEAR(e, c.energySum, 1e-6);
    EXPECT_NEAR(p, c.intensitySum, 1e-9);
  }
}

TEST(ReferenceTables, LoadFillsTheMainWindowTables) {
  MainWindowState f;
  loadReferenceTables(f);
  loadReferenceTables(f);  // a second load replaces, it does not append
  EXPECT_EQ(f.refdarab[1], 76);
  EXPECT_EQ(f.refdarab[2], 99);
  EXPECT_EQ(f.refdarab[3], 0);
  ASSERT_EQ(f.refenergia[1].size(), 76u);
  ASSERT_EQ(f.refintenz[2].size(), 99u);
  EXPECT_EQ(f.refenergia[1][27], 609.318);
  EXPECT_EQ(f.refintenz[1][27], 0.469);
  EXPECT_EQ(f.refenergia[2][17], 238.625);
  EXPECT_EQ(f.refintenz[2][98], 0.359);
}

TEST_F(OverlayTest, UncalibratedSpectrumIsRefusedAndNothingChanges) {
  s->st.gorbe1[700] = 17;  // an earlier curve
  s->form.vonalszam = 5;
  for (auto command : {uraniumchain, thchain}) {
    op.shown.clear();
    command(*s);
    ASSERT_EQ(op.messages(), std::vector<std::string>{
                                 "Csak kalibralt spektrumra tudom berajzolni a csucsokat!"});
    EXPECT_EQ(s->st.chain, 0);
    EXPECT_EQ(s->form.vonalszam, 5);
    EXPECT_EQ(gorbe(700), 17);
    EXPECT_FALSE(s->form.plot.overlay);
  }
  // "Semmi" on an uncalibrated spectrum does nothing at all, not even redraw.
  op.shown.clear();
  s->st.chain = 2;
  s->form.plot.drawn = false;
  nochain(*s);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(s->st.chain, 2);
  EXPECT_FALSE(s->form.plot.drawn);
}

TEST_F(OverlayTest, AmptekXrfPresetCountsAsCalibrated) {
  calibrate(0.02, 0);
  uraniumchain(*s);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(s->st.chain, 1);
  // Most uranium lines lie beyond 4096 * 0.02 keV: only the ones that fit are seen.
  EXPECT_EQ(s->form.vonalszam, 76);
  EXPECT_GT(gorbe(static_cast<int>(std::lround(46.5 / 0.02))), 0);
}

TEST_F(OverlayTest, StrongestLineReachesTheLastYmax) {
  struct Case {
    void (*command)(Session&);
    double chain;
    double bb;        // puts the strongest line exactly on channel `channel`
    int channel;
    unsigned colour;  // 0xBBGGRR
  };
  const Case cases[] = {{uraniumchain, 1, 0.318, 609, 0x0000FF}, {thchain, 2, 0.625, 238, 0xFF0000}};
  for (const Case& c : cases) {
    calibrate(1, c.bb);
    c.command(*s);
    EXPECT_EQ(s->st.chain, c.chain);
    EXPECT_EQ(gorbe(c.channel), 500);
    EXPECT_EQ(highestOverlay(), 500);
    EXPECT_TRUE(s->form.plot.overlay);
    EXPECT_EQ(s->form.plot.overlayColour, c.colour);
  }
}

TEST_F(OverlayTest, HeightsAreRelativeAndWidthsComeFromTheWidthCalibration) {
  // Quadratic calibration: the width in channels uses the local dispersion.
  calibrate(0.5, 10, 1e-5, 0.002f, 0.5f);
  s->st.ymax = 1000;  // as a fit may have left it: the scale of the last drawing
  uraniumchain(*s);
  const auto& f = s->form;
  ASSERT_EQ(f.vonalszam, 76);
  const int j = 28;  // 609.318 keV
  EXPECT_EQ(f.vonalenergia[j], 609.318);
  const float ch = *chanofe(s->st, 609.318);
  EXPECT_EQ(f.vonalcsat[j], ch);
  EXPECT_NEAR(0.5 * ch + 10 + 1e-5 * ch * ch, 609.318, 1e-3);
  EXPECT_DOUBLE_EQ(f.vonalszigma[j], static_cast<double>(sigofe(s->st, 609.318)) / (0.5 + 2e-5 * ch));
  EXPECT_DOUBLE_EQ(f.vonalamp[j], 1000);
  EXPECT_DOUBLE_EQ(f.vonalamp[15], 0.369 * 1000 / 0.469);  // 351.9 keV
}

TEST_F(OverlayTest, LinesAreClippedToTheSpectrum) {
  s->st.nchan = 1000;
  s->st.gorbe1[0] = -7;
  s->st.gorbe1[1001] = -7;
  s->st.refspek[0] = -7;
  // 46.5 keV sits at channel 0.5 with a width of 2.3 channels: its window
  // reaches below channel 1; everything above 1000 keV lies beyond nchan.
  calibrate(1, 46, 0, 0.05f, 0);
  uraniumchain(*s);
  EXPECT_EQ(s->st.chain, 1);
  EXPECT_GT(gorbe(1), 0);
  EXPECT_EQ(s->st.gorbe1[0], -7);
  EXPECT_EQ(s->st.gorbe1[1001], -7);
  EXPECT_EQ(s->st.refspek[0], -7);
}

TEST_F(OverlayTest, CurveIsKeptAcrossRedrawsAndSemmiOnlyHidesIt) {
  calibrate(1, 0.318);
  uraniumchain(*s);
  const auto curve = s->st.gorbe1;

  // Zoom in: the redraw shows the old curve, not a rebuilt one.
  s->form.xkezd = 550;
  s->form.xveg = 650;
  s->st.spektrum[600] = 5000;
  rajzolfgv(*s);
  EXPECT_EQ(s->st.ymax, 5000);
  EXPECT_TRUE(s->form.plot.overlay);
  EXPECT_EQ(s->st.gorbe1, curve);

  nochain(*s);
  EXPECT_EQ(s->st.chain, 0);
  EXPECT_FALSE(s->form.plot.overlay);
  EXPECT_TRUE(s->form.plot.drawn);
  EXPECT_EQ(s->st.gorbe1, curve);

  // Choosing the series again rebuilds it at the new scale.
  uraniumchain(*s);
  EXPECT_EQ(gorbe(609), 5000);
}

TEST_F(OverlayTest, LinesWithoutAChannelAreLeftOut) {
  // A falling quadratic term has no inverse above 1/(4*cc) + bb = 2500.5 keV:
  // only the thorium line 2614.53 keV lies there.
  calibrate(1, 0.5, -1e-4);
  thchain(*s);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(s->st.chain, 2);
  ASSERT_EQ(s->form.vonalszam, 98);
  for (int j = 1; j <= 98; ++j) {
    EXPECT_TRUE(std::isfinite(s->form.vonalcsat[static_cast<size_t>(j)]));
    EXPECT_GT(s->form.vonalszigma[static_cast<size_t>(j)], 0);
  }
  EXPECT_EQ(s->form.vonalenergia[98], 1887.4);  // the last line that has a place
}

TEST_F(OverlayTest, LinesFarBeyondTheSpectrumAddNothing) {
  // Channels around 1e12 (and below zero): windows that fit no channel number.
  for (double bb : {1.0, 1e13}) {
    calibrate(1e-9, bb);
    s->st.gorbe1[700] = 17;
    uraniumchain(*s);
    EXPECT_EQ(s->st.chain, 1);
    EXPECT_EQ(highestOverlay(), 0);
  }
}

TEST_F(OverlayTest, CalibrationThatPlacesNoLineIsRefused) {
  s->st.gorbe1[700] = 17;
  s->st.chain = 1;
  s->form.vonalszam = 3;
  struct Case {
    double aa, bb, cc;
  };
  // A falling energy axis (negative dispersion everywhere) and a zero slope.
  for (const Case& c : {Case{-1, 3000, 0}, Case{0, 5, 0}}) {
    op.shown.clear();
    calibrate(c.aa, c.bb, c.cc);
    thchain(*s);
    ASSERT_EQ(op.messages(), std::vector<std::string>{kNoChannelMessage});
    EXPECT_EQ(s->st.chain, 1);
    EXPECT_EQ(s->form.vonalszam, 3);
    EXPECT_EQ(gorbe(700), 17);
  }
}

TEST(OverlayCommands, StartUpLoadsTheTablesAndMenuAndButtonsRunTheSameCommands) {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  auto s = makeSession(op, clock);
  startup(*s);
  EXPECT_EQ(s->form.refdarab[1], 76);
  EXPECT_EQ(s->form.refdarab[2], 99);
  EXPECT_EQ(s->form.refdarab[3], 0);
  s->st.chancount = 1024;
  s->st.nchan = 1024;
  s->form.xveg = 1024;
  s->st.aa = 0.02;  // "Amptek XRF"
  const std::pair<const char*, double> steps[] = {
      {"Command10", 1}, {"Command20", 0}, {"thchain", 2}, {"uraniumchain", 1},
      {"Command19", 2}, {"nochain", 0},
  };
  for (const auto& [name, chain] : steps) {
    EXPECT_TRUE(runCommand(*s, name)) << name;
    EXPECT_EQ(s->st.chain, chain) << name;
  }
  EXPECT_TRUE(op.shown.empty());
}

}  // namespace
}  // namespace ge
