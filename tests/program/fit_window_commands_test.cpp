#include "program/display/fit_window_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program/fitting/gaussfit.h"
#include "program/shell/scripted_operator.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// A fresh folder under the system's temporary folder, removed afterwards.
// While it lives it is also the working folder, so relative Text1 folders
// (and the header line that names them) are the same on every machine.
class TempWorkdir {
 public:
  TempWorkdir() {
    std::string tmpl = (fs::temp_directory_path() / "gammaeval-peaklist-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~TempWorkdir() {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_, old_;
};

std::tm fixedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  return t;
}

// A 4096-channel spectrum: background 20 and a peak of sigma 4 at channel 150.
class FitWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s->st.chancount = 4096;
    s->st.nchan = 4096;
    for (int i = 1; i <= 4096; ++i) {
      const double t = (i - 150) / 4.0;
      s->st.spektrum[static_cast<size_t>(i)] = 20 + static_cast<int32_t>(std::lround(2000 * std::exp(-0.5 * t * t)));
    }
    s->st.fitmsg = {"", "", "minden DA<eps", "rossz felé indult", "chi2 beállt", "maxiter"};
    s->st.fitflag.fill(1);
    s->st.tartszam = 1;
    s->st.akttart = 0;
    s->fitwin.visible = true;
  }
  // The region the window shows, with start values kept from the last fit
  // (type 9) so the refit does not move its ends.
  TartRecord& region(int xk, int xv, int16_t tipus = 9) {
    TartRecord& r = s->st.tart[1];
    r.xk = static_cast<int16_t>(xk);
    r.xv = static_cast<int16_t>(xv);
    r.tipus = tipus;
    s->st.fitpar = {0, 2000 * 2.50662827 * 4, 4, 150, 0, 20};
    return r;
  }

  ScriptedOperator op;
  FixedClock clock{fixedTime()};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

struct MoveCase {
  const char* name;
  const char* button;
  int xk, xv;
  int32_t chancount;
  bool taken;
  int xkAfter, xvAfter;
};

class RegionMoveTest : public FitWindowTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(RegionMoveTest, StepsOnlyWithinTheButtonsLimits) {
  const MoveCase& c = GetParam();
  s->st.chancount = c.chancount;
  s->st.nchan = static_cast<int16_t>(c.chancount);
  TartRecord& r = region(c.xk, c.xv);
  s->fitwin.visible = false;  // a refit shows the window again
  EXPECT_EQ(clickFitWindowButton(*s, c.button), c.taken);
  EXPECT_EQ(r.xk, c.xkAfter);
  EXPECT_EQ(r.xv, c.xvAfter);
  EXPECT_EQ(s->fitwin.visible, c.taken);
  EXPECT_EQ(s->st.akttart, 0);
  EXPECT_TRUE(op.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EndButtons, RegionMoveTest,
    ::testing::Values(
        MoveCase{"LowerLeftFrom16", "Command2", 16, 160, 4096, true, 6, 160},
        MoveCase{"LowerLeftFrom15Refused", "Command2", 15, 160, 4096, false, 15, 160},
        MoveCase{"LowerRight", "Command4", 100, 160, 4096, true, 110, 160},
        MoveCase{"LowerRightTo20Wide", "Command4", 130, 160, 4096, true, 140, 160},
        MoveCase{"LowerRightAt20WideRefused", "Command4", 140, 160, 4096, false, 140, 160},
        MoveCase{"LowerRightKeep", "Command6", 130, 160, 4096, true, 140, 160},
        MoveCase{"LowerRightKeepRefused", "Command6", 140, 160, 4096, false, 140, 160},
        MoveCase{"UpperLeft", "Command5", 130, 170, 4096, true, 130, 160},
        MoveCase{"UpperLeftRefused", "Command5", 130, 150, 4096, false, 130, 150},
        MoveCase{"UpperLeftKeep", "Command7", 130, 170, 4096, true, 130, 160},
        MoveCase{"UpperLeftKeepRefused", "Command7", 130, 150, 4096, false, 130, 150},
        MoveCase{"UpperRight", "Command3", 130, 180, 196, true, 130, 190},
        MoveCase{"UpperRightRefused", "Command3", 130, 181, 196, false, 130, 181}),
    [](const ::testing::TestParamInfo<MoveCase>& p) { return std::string(p.param.name); });

TEST_F(FitWindowTest, LowerEndStopsAtTwentyChannels) {
  TartRecord& r = region(100, 160);
  for (int expected : {110, 120, 130, 140}) {
    ASSERT_TRUE(moveRegion(*s, RegionMove::LowerRight));
    EXPECT_EQ(r.xk, expected);
  }
  EXPECT_FALSE(moveRegion(*s, RegionMove::LowerRight));
  EXPECT_EQ(r.xk, 140);
  EXPECT_EQ(r.xv, 160);
}

TEST_F(FitWindowTest, KeepButtonsDoNotLetTheFitWidenTheRegionAgain) {
  // Start values from the counts: the peak's estimated +-5 sigma reaches
  // below 140, so a widening refit pulls the lower end back, a keeping one not.
  TartRecord& r = region(130, 190, 3);
  ASSERT_TRUE(moveRegion(*s, RegionMove::LowerRightKeep));
  EXPECT_EQ(r.xk, 140);
  region(130, 190, 3);
  ASSERT_TRUE(moveRegion(*s, RegionMove::LowerRight));
  EXPECT_LT(r.xk, 140);
}

TEST_F(FitWindowTest, OkFitsTheNextRegionUntilTheLastOneThenHides) {
  s->st.tartszam = 2;
  s->st.tart[2] = s->st.tart[1];
  s->st.tart[2].xk = 120;
  s->st.tart[2].xv = 180;
  s->st.tart[2].tipus = 3;
  const double aa = s->st.aa;
  acceptFit(*s);
  EXPECT_EQ(s->st.akttart, 1);
  EXPECT_TRUE(s->fitwin.visible);
  acceptFit(*s);
  EXPECT_EQ(s->st.akttart, 2);
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_EQ(s->st.aa, aa);  // kevtilt 0: no calibration
}

// Fitted regions as a calibration run leaves them: centroid and sigma (in
// channels) that a known calibration gives for each line energy.
struct KnownCalibration {
  double aa, bb, cc;
  float ssa, ssb;
  double channelOf(double e) const {
    if (cc == 0) return (e - bb) / aa;
    return (-aa + std::sqrt(aa * aa + 4 * cc * (e - bb))) / (2 * cc);
  }
};

// A region as its converged fit leaves it: a peak well inside its region.
void setFitted(TartRecord& r, float centroid, float sigma) {
  r.par[1] = 5000;
  r.par[2] = sigma;
  r.par[3] = centroid;
  r.xk = static_cast<int16_t>(centroid - 10 * sigma);
  r.xv = static_cast<int16_t>(centroid + 10 * sigma);
  r.fitStatus = kFitConverged;
  r.ter = 4000;  // a clear line: 40 standard uncertainties
  r.terhiba = 100;
}

void fillRuns(AnalysisState& st, const KnownCalibration& k, std::initializer_list<double> energies) {
  int j = 1;
  for (double e : energies) {
    TartRecord& r = st.tart[static_cast<size_t>(j++)];
    r.energia = static_cast<float>(e);
    setFitted(r, static_cast<float>(k.channelOf(e)), static_cast<float>(k.ssa * e + k.ssb));
  }
  st.tartszam = static_cast<int16_t>(energies.size());
  st.akttart = static_cast<int16_t>(energies.size() - 1);
}

TEST_F(FitWindowTest, OkFinishesTwoLineCalibration) {
  const KnownCalibration k{0.65, 3.2, 0, 0.0004f, 0.9f};
  s->st.cc = 5e-6;  // a previous quadratic term is dropped
  s->st.kevtilt = 2;
  fillRuns(s->st, k, {2614.53, 1460.8});
  acceptFit(*s);
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_NEAR(s->st.aa, k.aa, 1e-6);
  EXPECT_NEAR(s->st.bb, k.bb, 2e-3);
  EXPECT_EQ(s->st.cc, 0);
  EXPECT_NEAR(s->st.ssa, k.ssa, 1e-7);
  EXPECT_NEAR(s->st.ssb, k.ssb, 1e-4);
}

TEST_F(FitWindowTest, OkFinishesThreeLineCalibration) {
  const KnownCalibration k{0.65, 3.2, 2e-6, 0.0004f, 0.9f};
  s->st.kevtilt = 3;
  fillRuns(s->st, k, {2614.53, 1460.8, 609.32});
  acceptFit(*s);
  EXPECT_TRUE(op.shown.empty());
  // Single-precision determinants: a few parts in 1e6.
  EXPECT_NEAR(s->st.aa, k.aa, 1e-5);
  EXPECT_NEAR(s->st.bb, k.bb, 5e-2);
  EXPECT_NEAR(s->st.cc, k.cc, 1e-8);
  // The width line runs through the outer two lines (thorium and uranium).
  EXPECT_NEAR(s->st.ssa, k.ssa, 1e-7);
  EXPECT_NEAR(s->st.ssb, k.ssb, 1e-4);
}

TEST_F(FitWindowTest, ZeroDivisorKeepsTheCalibration) {
  struct Case {
    const char* what;
    int16_t kevtilt;
    std::array<float, 3> centroids, energies;
  };
  const Case cases[] = {
      {"same centroid twice", 2, {900, 900, 0}, {609.32f, 1460.8f, 0}},
      {"same energy twice", 2, {900, 2100, 0}, {1460.8f, 1460.8f, 0}},
      {"two of three centroids equal (D = 0)", 3, {3800, 2100, 3800}, {2614.53f, 1460.8f, 609.32f}},
      {"outer energies equal", 3, {3800, 2100, 900}, {609.32f, 1460.8f, 609.32f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    op.shown.clear();
    s->st.aa = 0.7;
    s->st.bb = -1.5;
    s->st.cc = 1e-6;
    s->st.ssa = 0.0003f;
    s->st.ssb = 0.8f;
    s->st.kevtilt = c.kevtilt;
    s->st.tartszam = c.kevtilt;
    s->st.akttart = static_cast<int16_t>(c.kevtilt - 1);
    s->fitwin.visible = true;
    for (int j = 0; j < c.kevtilt; ++j) {
      TartRecord& r = s->st.tart[static_cast<size_t>(j + 1)];
      setFitted(r, c.centroids[static_cast<size_t>(j)], 3.0f + static_cast<float>(j));
      r.energia = c.energies[static_cast<size_t>(j)];
    }
    acceptFit(*s);
    EXPECT_EQ(op.messages(), std::vector<std::string>{kZeroDivisorCalibrationMessage});
    EXPECT_EQ(s->st.aa, 0.7);
    EXPECT_EQ(s->st.bb, -1.5);
    EXPECT_EQ(s->st.cc, 1e-6);
    EXPECT_EQ(s->st.ssa, 0.0003f);
    EXPECT_EQ(s->st.ssb, 0.8f);
    // The run itself is over.
    EXPECT_EQ(s->st.akttart, c.kevtilt);
    EXPECT_FALSE(s->fitwin.visible);
  }
}

TEST(PeakListStem, DropsThreeCharactersAndAddsTxt) {
  EXPECT_EQ(peakListStem("minta.mca"), "minta.txt");
  EXPECT_EQ(peakListStem("scan.xds"), "scan.txt");
  EXPECT_EQ(peakListStem("mérés.műő"), "mérés.txt");  // characters, not bytes
  EXPECT_EQ(peakListStem("ab"), "txt");
  EXPECT_EQ(peakListStem(""), "txt");
}

// A region result as the fit left it; `centroid` with aa 0.5, bb 1 gives E.
void setResult(TartRecord& r, float centroid, float ter, float terhiba, float szigmakev) {
  r.par[3] = centroid;
  r.ter = ter;
  r.terhiba = terhiba;
  r.szigmakev = szigmakev;
}

class PeakListTest : public FitWindowTest {
 protected:
  void SetUp() override {
    FitWindowTest::SetUp();
    fs::create_directory("adatok");
    s->form.controls["Text1"].caption = "adatok/";
    s->form.controls["Text2"].caption = "minta.mca";
    s->st.aa = 0.5;
    s->st.bb = 1;
    s->st.filetip = "mca";
    s->st.tartszam = 2;
    region(130, 170);
    s->st.tart[2] = s->st.tart[1];
    setResult(s->st.tart[1], 1000.5f, 1234.5f, 40.25f, 0.75f);
  }
  TempWorkdir work;
};

TEST_F(PeakListTest, TwoEntriesUnderOneHeader) {
  ASSERT_TRUE(appendToPeakList(*s));
  EXPECT_EQ(s->st.sorszam, 1);
  EXPECT_EQ(s->fitwin.elozofile, "minta.txt");
  EXPECT_EQ(s->st.akttart, 1);  // and on as "O.K." does
  // The fit of region 2 has run; give it the result to be listed.
  setResult(s->st.tart[2], 2000.25f, 98.5f, 10.125f, 1.5f);
  ASSERT_TRUE(appendToPeakList(*s));
  EXPECT_EQ(s->st.sorszam, 2);
  EXPECT_FALSE(s->fitwin.visible);
  EXPECT_TRUE(op.shown.empty());
  EXPECT_EQ(slurp("adatok/csucsok_minta.txt"),
            slurp(fs::path(GAMMAEVAL_TEST_DATA) / "peaklist_two_entries.txt"));
}

TEST_F(PeakListTest, NewSpectrumStartsAtOneWithANewHeaderAndNothingIsOverwritten) {
  {
    std::ofstream earlier("adatok/csucsok_minta.txt", std::ios::binary);
    earlier << "earlier entries\n";
  }
  ASSERT_TRUE(appendToPeakList(*s));  // minta: entry 1
  s->st.akttart = 0;
  s->form.controls["Text2"].caption = "masik.mca";
  ASSERT_TRUE(appendToPeakList(*s));  // masik: header and entry 1
  EXPECT_EQ(s->st.sorszam, 1);
  s->st.akttart = 0;
  s->form.controls["Text2"].caption = "minta.mca";
  ASSERT_TRUE(appendToPeakList(*s));  // back to minta: numbering restarts, header again

  const std::string masik = slurp("adatok/csucsok_masik.txt");
  EXPECT_EQ(masik.rfind("adatok/masik.mca", 0), 0u);
  EXPECT_EQ(std::count(masik.begin(), masik.end(), '\n'), 3);
  EXPECT_NE(masik.find("\n 1 "), std::string::npos);

  const std::string minta = slurp("adatok/csucsok_minta.txt");
  EXPECT_EQ(minta.rfind("earlier entries\nadatok/minta.mca", 0), 0u);
  EXPECT_EQ(std::count(minta.begin(), minta.end(), '\n'), 7);
  const std::string entry = " 1             501.25 keV    1234.5  40.25  0.75 keV\n";
  EXPECT_EQ(minta.substr(minta.size() - entry.size()), entry);
  EXPECT_EQ(minta.find('\r'), std::string::npos);
}

TEST_F(PeakListTest, XdsScanWritesDegrees) {
  s->st.filetip = "xds";
  s->form.controls["Text2"].caption = "scan.xds";
  ASSERT_TRUE(appendToPeakList(*s));
  const std::string text = slurp("adatok/csucsok_scan.txt");
  const std::string line = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_EQ(line, " 1             501.25 fok    1234.5  40.25  0.75 fok\n");
}

TEST_F(PeakListTest, UnwritableTargetChangesNothing) {
  s->st.sorszam = 4;
  s->fitwin.elozofile = "minta.txt";
  fs::create_directory("adatok/csucsok_blokk.txt");  // a folder where the file should be
  struct Case {
    const char* text1;
    const char* text2;
  };
  for (const Case& c : {Case{"nincs/ilyen/", "minta.mca"}, Case{"adatok/", "blokk.mca"}}) {
    op.shown.clear();
    s->form.controls["Text1"].caption = c.text1;
    s->form.controls["Text2"].caption = c.text2;
    EXPECT_FALSE(appendToPeakList(*s));
    const std::string path = std::string(c.text1) + "csucsok_" + peakListStem(c.text2);
    const std::string why = fs::is_directory(path) ? " (it is not a regular file)" : "";
    EXPECT_EQ(op.messages(), std::vector<std::string>{kPeakListWriteMessage + path + why});
    EXPECT_EQ(s->st.sorszam, 4);
    EXPECT_EQ(s->fitwin.elozofile, "minta.txt");
    EXPECT_EQ(s->st.akttart, 0);
    EXPECT_TRUE(s->fitwin.visible);
    EXPECT_EQ(s->st.tart[1].ter, 1234.5f);
  }
  EXPECT_FALSE(fs::exists("nincs"));
}

}  // namespace
}  // namespace ge
