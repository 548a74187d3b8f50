// Fits of regions no peak search would choose: all zeros, one huge spike, a
// constant, the narrowest and the widest regions, counts at the top of the
// 32-bit range, negative counts from a broken file. Each ends with finite
// results or a clear end state (a message and status 3), and no label, stored
// result or peak list line ever shows "nan" or "inf".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>
#include <sstream>
#include <string>

#include "program/display/fit_window_commands.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kLargestLong = 2147483647;

struct Region {
  const char* name;
  int chancount;
  std::function<int32_t(int)> count;  // count of channel i
  int lo, hi;
};

std::ostream& operator<<(std::ostream& os, const Region& r) { return os << r.name; }

int32_t gaussAt(int i, double c, double s, double height, double base) {
  const double t = (i - c) / s;
  return static_cast<int32_t>(std::lround(base + height * std::exp(-t * t / 2)));
}

bool clean(const std::string& text) {
  return text.find("nan") == std::string::npos && text.find("inf") == std::string::npos;
}

class FitRobustness : public ::testing::TestWithParam<Region> {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "gammaeval-robust-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    const Region& r = GetParam();
    AnalysisState& st = s->st;
    for (int i = 1; i <= r.chancount; ++i) st.spektrum[static_cast<std::size_t>(i)] = r.count(i);
    st.chancount = r.chancount;
    st.nchan = static_cast<int16_t>(r.chancount);
    st.aa = 0.5;
    st.bb = 1;
    st.ssa = 0.0005f;
    st.ssb = 0.8f;
    s->form.controls["Text1"].caption = dir.string() + "/";
    s->form.controls["Text2"].caption = "robust.spm";
  }
  void TearDown() override { fs::remove_all(dir); }

  void region(int16_t tipus) {
    const Region& r = GetParam();
    s->st.akttart = 0;
    s->st.tartszam = 1;
    TartRecord& t = s->st.tart[1];
    t.xk = static_cast<int16_t>(r.lo);
    t.xv = static_cast<int16_t>(r.hi);
    t.tipus = tipus;
    t.cim = GetParam().name;
  }

  // Either the fit was refused with a message, or it has finite results and
  // its end state is one of the four, with a message for a zero pivot.
  void expectCleanOutcome(const FitOutcome& out, const std::string& how) {
    const AnalysisState& st = s->st;
    for (std::size_t k = 1; k <= 5; ++k) {
      EXPECT_TRUE(std::isfinite(st.fitpar[k])) << how << " fitpar " << k;
      EXPECT_TRUE(std::isfinite(st.fiterr[k])) << how << " fiterr " << k;
    }
    const TartRecord& t = st.tart[1];
    for (std::size_t j = 1; j <= 3; ++j) EXPECT_TRUE(std::isfinite(t.par[j]) && std::isfinite(t.parhiba[j])) << how;
    EXPECT_TRUE(std::isfinite(t.ter) && std::isfinite(t.terhiba) && std::isfinite(t.szigmakev)) << how;
    for (const auto& [name, control] : s->fitwin.controls.all())
      EXPECT_TRUE(clean(control.caption)) << how << " " << name << ": " << control.caption;
    if (!out.fitted) {
      EXPECT_FALSE(op.messages().empty()) << how << ": a refused fit says why";
      return;
    }
    EXPECT_GE(out.summary.status, 2) << how;
    EXPECT_LE(out.summary.status, 5) << how;
    EXPECT_TRUE(std::isfinite(out.summary.redchi)) << how;
    if (out.summary.zeroPivot) {
      EXPECT_EQ(out.summary.status, kFitWrongWay) << how;
      EXPECT_FALSE(op.messages().empty()) << how;
    }
    EXPECT_EQ(s->fitwin.controls.caption("Label8"), st.fitmsg[static_cast<std::size_t>(out.summary.status)]) << how;
  }

  fs::path dir;
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

TEST_P(FitRobustness, TartfitFromCountsOrCalibrationEndsCleanly) {
  for (int16_t tipus : {2, 0}) {
    for (int mode : {0, 1}) {
      op.shown.clear();
      region(tipus);
      const FitOutcome out = tartfit(*s, mode);
      const std::string how = "tipus " + std::to_string(tipus) + " mode " + std::to_string(mode);
      expectCleanOutcome(out, how);
      // Start values from the counts without widening keep every region
      // inside the spectrum: those fits always run.
      if (tipus == 2 && mode == 0) {
        EXPECT_TRUE(out.fitted) << how;
      }
    }
  }
}

TEST_P(FitRobustness, CsucsfitInEveryModeEndsCleanly) {
  for (int mode : {0, 1, 2, 3}) {
    op.shown.clear();
    const ParamVector before = s->st.fitpar;
    const FitOutcome out = csucsfit(*s, GetParam().lo, GetParam().hi, "robust", mode);
    if (out.fitted) {
      EXPECT_TRUE(std::isfinite(out.area) && std::isfinite(out.sigma) && std::isfinite(out.centroid)) << mode;
    } else {
      EXPECT_FALSE(op.messages().empty()) << mode;
      EXPECT_EQ(s->st.fitpar, before) << "a refused fit leaves fitpar";
    }
    for (int r = 1; r <= s->st.csucsszam; ++r)
      for (float v : s->st.csucstab[static_cast<std::size_t>(r)]) EXPECT_TRUE(std::isfinite(v)) << mode;
    for (const auto& [name, control] : s->fitwin.controls.all()) EXPECT_TRUE(clean(control.caption)) << name;
  }
}

TEST_P(FitRobustness, PeakListLineIsAlwaysNumbers) {
  region(2);
  ASSERT_TRUE(tartfit(*s, 0).fitted);
  ASSERT_TRUE(appendToPeakList(*s));
  std::ifstream in(dir / "csucsok_robust.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(clean(text.str())) << text.str();
}

INSTANTIATE_TEST_SUITE_P(
    Regions, FitRobustness,
    ::testing::Values(
        Region{"Zeros", 200, [](int) { return 0; }, 50, 80},
        Region{"OneHugeSpike", 200, [](int i) { return i == 100 ? kLargestLong : 0; }, 90, 110},
        Region{"SpikeOnLargeConstant", 200, [](int i) { return i == 100 ? kLargestLong : 2000000000; }, 90, 110},
        Region{"Constant", 200, [](int) { return 500; }, 50, 80},
        Region{"NineChannels", 9, [](int i) { return gaussAt(i, 5, 1.2, 300, 10); }, 1, 9},
        Region{"NineChannelsOfZero", 9, [](int) { return 0; }, 1, 9},
        Region{"NineThousandChannels", 9200, [](int i) { return gaussAt(i, 4600, 6, 5000, 40); }, 101, 9100},
        Region{"NineThousandWithPeakAtTheEdge", 9200, [](int i) { return gaussAt(i, 9090, 3, 800, 5); }, 101, 9100},
        Region{"NearTheLargestLong", 300,
               [](int i) { return gaussAt(i, 150, 4, 147483000, 2000000000); }, 120, 180},
        Region{"AlternatingExtremes", 200, [](int i) { return i % 2 ? kLargestLong : 0; }, 60, 90},
        Region{"NegativeCounts", 200, [](int i) { return gaussAt(i, 100, 3, -400, -50); }, 80, 120},
        Region{"SmallestLong", 200, [](int i) { return i == 100 ? -2147483647 - 1 : 3; }, 80, 120},
        Region{"RegionAtTheSpectrumEnds", 60, [](int i) { return gaussAt(i, 3, 2, 900, 4); }, 1, 60}),
    [](const ::testing::TestParamInfo<Region>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ge

namespace ge {
namespace {

// ---- faults the fuzzer found ------------------------------------------------

struct DriverSession : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);

  void spectrum(const std::vector<int32_t>& counts, int at, int chancount, int32_t elsewhere) {
    for (int i = 1; i <= chancount; ++i) s->st.spektrum[static_cast<std::size_t>(i)] = elsewhere;
    for (std::size_t i = 0; i < counts.size(); ++i) s->st.spektrum[static_cast<std::size_t>(at) + i] = counts[i];
    s->st.chancount = chancount;
    s->st.nchan = static_cast<int16_t>(chancount);
  }
};

bool storable(double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

// A nearly flat region on a high background: the steps drove sigma and the
// centroid to 1e102, which the Single fields of a region record or of
// `csucstab` stored as infinities. The run now ends (state 3, with the
// solver's message) at the step that would leave the Single range.
TEST(SolverRunaway, EndsBeforeAParameterLeavesTheSingleRange) {
  const std::vector<int32_t> counts = {510769, 510774, 510779, 510772, 510777, 510782,
                                       510776, 510781, 510785, 510779, 510784};
  struct Start {
    double sigma, centroid, background;
  };
  for (const Start& st : {Start{3.2641509433962259, 110, 510710}, Start{4.7735849056603765, 111, 510710}}) {
    ParamVector par{}, err{}, dyda{}, flag{};
    flag.fill(1);
    const double height = counts[static_cast<std::size_t>(st.centroid) - 101] - st.background;
    par = {0, height * kGaussNorm * st.sigma, st.sigma, st.centroid, 0.0001, st.background};
    const FitSummary r = fitGaussCounts(counts, 101, par, flag, err, dyda);
    for (std::size_t k = 1; k <= 5; ++k) {
      EXPECT_TRUE(storable(par[k])) << st.sigma << " slot " << k << ": " << par[k];
      EXPECT_TRUE(storable(err[k])) << st.sigma << " slot " << k;
    }
    EXPECT_EQ(r.status, kFitWrongWay);
    EXPECT_TRUE(r.zeroPivot);
    EXPECT_TRUE(std::isfinite(r.redchi));
  }
}

// The fit keeps start values far off (refused step), so sigma in keV is
// beyond what `csucstab` holds: the fit ends as a failed one, nothing infinite.
TEST_F(DriverSession, SigmaInKevBeyondASingleEndsTheFitAsFailed) {
  spectrum({}, 1, 400, 500);
  s->st.aa = 0.078125;
  s->st.cc = -1.16e-6;
  s->st.fitpar = {0, 8e16, 8.0e21, 7.3e22, 24.5, -647451};
  ASSERT_TRUE(csucsfit(*s, 100, 300, "x", -1).fitted);  // keeps the current fitpar
  ASSERT_EQ(s->st.csucsszam, 1);
  for (float v : s->st.csucstab[1]) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(s->st.csucstab[1][kSigmaKev], 0.0f);
  EXPECT_EQ(s->st.csucstab[1][kNet], 0.0f);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kZeroPivotMessage});
}

// A calibration slope so near 0 that the start width in channels does not
// fit a Single is refused like a slope of 0.
TEST_F(DriverSession, StartkalWithASlopeNearZeroIsRefusedLikeZero) {
  spectrum({10, 50, 200, 50, 10}, 98, 400, 5);
  s->st.aa = 1e-40;
  s->st.ssa = 0.0005f;
  s->st.ssb = 0.8f;
  s->st.fitpar = {0, 1, 2, 3, 4, 5};
  EXPECT_FALSE(csucsfit(*s, 90, 110, "x", 0).fitted);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kZeroSlopeMessage});
  EXPECT_EQ(s->st.fitpar, (ParamVector{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(s->st.csucsszam, 0);
}

}  // namespace
}  // namespace ge
