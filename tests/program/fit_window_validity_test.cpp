// After a refused fit the fit result window holds no fit: its labels say so,
// and neither "O.K." nor "Listába" passes the last fit off as this one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration_spectra.h"
#include "program/analysis/fit_commands.h"
#include "program/calibration/line_calibrations.h"
#include "program/display/fit_window_commands.h"
#include "program/fitting/fit_drivers.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::SpectrumTruth;

fs::path freshDir() {
  std::string tmpl = (fs::temp_directory_path() / "gammaeval-validfit-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

const char* const kValueLabels[] = {"Label7", "Label11", "Label5", "Label3", "Label12",
                                    "Label9", "Label10", "Label13", "Label14"};

class ValidFit : public ::testing::Test {
 protected:
  void SetUp() override {
    startup(*s);
    s->form.controls["Text1"].caption = dir.string() + "/";
    s->form.controls["Text2"].caption = "elso.mca";
  }
  ~ValidFit() override { fs::remove_all(dir); }

  // A calibrated spectrum of `channels` channels with a caesium line at
  // channel 1000 and another line at channel 4075.
  void load(int channels) {
    SpectrumTruth t = testing::linearTruth(1000, 661.0, 2000, 1322.0);
    t.channels = channels;
    t.lines = {{661.0, 50000}, {2693.575, 30000}};
    testing::fillSpectrum(s->st, t);
    s->st.aa = t.aa;
    s->st.bb = t.bb;
    s->st.ssa = 0;
    s->st.ssb = 2;
  }
  void expectNoFitShown() const {
    const Controls& c = s->fitwin.controls;
    EXPECT_EQ(c.caption("Label8"), kNoValidFitText);
    for (const char* label : kValueLabels) EXPECT_EQ(c.caption(label), "") << label;
    EXPECT_FALSE(s->fitwin.drawing.frame.drawn);
    EXPECT_TRUE(s->fitwin.noValidFit);
  }
  std::vector<fs::path> listFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("csucsok_", 0) == 0) out.push_back(e.path());
    return out;
  }

  fs::path dir = freshDir();
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

TEST_F(ValidFit, ARefusedCaesiumFitAfterAnotherSpectrumShowsNoFitAndListsNothing) {
  load(4096);
  cster(*s);
  ASSERT_TRUE(op.messages().empty());
  ASSERT_TRUE(s->fitwin.visible);
  EXPECT_NE(s->fitwin.controls.caption("Label7"), "");
  EXPECT_FALSE(s->fitwin.noValidFit);

  // Another spectrum, too short for the caesium window.
  load(900);
  s->form.controls["Text2"].caption = "masodik.mca";
  cster(*s);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kBadBoundsMessage});
  expectNoFitShown();
  EXPECT_EQ(s->fitwin.controls.caption("Label4"), "Cézium 661");

  op.shown.clear();
  EXPECT_FALSE(appendToPeakList(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{kNoValidFitMessage});
  EXPECT_TRUE(listFiles().empty()) << "nothing written for the second spectrum";
  EXPECT_EQ(s->st.sorszam, 0);
  // "O.K." closes the window, taking nothing.
  op.shown.clear();
  EXPECT_TRUE(acceptFit(*s));
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_TRUE(op.messages().empty());
  EXPECT_TRUE(listFiles().empty());
}

TEST_F(ValidFit, ARefusedRegionOfARunHoldsTheRunUntilItIsFittedAgain) {
  load(4096);
  // Two regions: the caesium line, then a line near the end whose region
  // runs past the last channel.
  AnalysisState& st = s->st;
  st.akttart = 0;
  st.kevtilt = 0;
  st.tartszam = 2;
  st.tart[1] = TartRecord{};
  st.tart[1].xk = 960;
  st.tart[1].xv = 1040;
  st.tart[1].tipus = 3;
  st.tart[1].cim = "első";
  st.tart[2] = TartRecord{};
  st.tart[2].xk = 4070;
  st.tart[2].xv = 4110;
  st.tart[2].tipus = 3;
  st.tart[2].cim = "második";
  tartfit(*s, 1);
  ASSERT_FALSE(s->fitwin.noValidFit);
  ASSERT_TRUE(acceptFit(*s));  // region 2: refused
  EXPECT_EQ(op.messages(), std::vector<std::string>{kBadBoundsMessage});
  expectNoFitShown();
  EXPECT_EQ(s->fitwin.controls.caption("Label4"), "második");
  EXPECT_EQ(st.tart[2].fitStatus, 0);

  op.shown.clear();
  EXPECT_FALSE(clickFitWindowButton(*s, "Command8"));
  EXPECT_EQ(op.messages(), std::vector<std::string>{kNoValidFitMessage});
  EXPECT_EQ(st.akttart, 1);
  EXPECT_TRUE(listFiles().empty());

  // The operator pulls the upper end in until the region fits: a fit again.
  while (s->fitwin.noValidFit && st.tart[2].xv > st.tart[2].xk + 20)
    ASSERT_TRUE(clickFitWindowButton(*s, "Command7"));
  EXPECT_FALSE(s->fitwin.noValidFit);
  EXPECT_NE(s->fitwin.controls.caption("Label8"), kNoValidFitText);
  EXPECT_NE(st.tart[2].fitStatus, 0);
  EXPECT_TRUE(clickFitWindowButton(*s, "Command8"));
  EXPECT_EQ(listFiles().size(), 1u);
  EXPECT_FALSE(s->fitwin.visible) << "the run is over";
}

TEST_F(ValidFit, OKOnARefusedLastRegionClosesTheWindowAndTakesNothing) {
  load(4096);
  AnalysisState& st = s->st;
  st.akttart = 0;
  st.kevtilt = 0;
  st.tartszam = 2;
  st.tart[1] = TartRecord{};
  st.tart[1].xk = 960;
  st.tart[1].xv = 1040;
  st.tart[1].tipus = 3;
  st.tart[2] = TartRecord{};
  st.tart[2].xk = 4070;
  st.tart[2].xv = 4110;
  st.tart[2].tipus = 3;
  tartfit(*s, 1);
  ASSERT_TRUE(acceptFit(*s));  // region 2: refused
  ASSERT_TRUE(s->fitwin.noValidFit);
  op.shown.clear();
  EXPECT_TRUE(clickFitWindowButton(*s, "Command1"));
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_EQ(st.akttart, 2);
  EXPECT_TRUE(op.messages().empty());
  EXPECT_TRUE(listFiles().empty());
}

TEST_F(ValidFit, ANewSpectrumLeavesTheWindowWithoutTheOldFit) {
  // The old fit stays on screen no more: "Listába" must not write the
  // calibration source's peak under the sample's name.
  load(4096);
  cster(*s);
  ASSERT_FALSE(s->fitwin.noValidFit);
  testing::spit(dir / "minta.spm", "5\n1\n2\n3\n4\n5\n");
  s->form.controls["Text2"].caption = "minta.spm";
  ASSERT_TRUE(loadSpectrumFile(*s));
  expectNoFitShown();
  EXPECT_EQ(s->st.tart[1].fitStatus, 0);
  op.shown.clear();
  EXPECT_FALSE(appendToPeakList(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{kNoValidFitMessage});
  EXPECT_TRUE(listFiles().empty());
}

}  // namespace
}  // namespace ge
