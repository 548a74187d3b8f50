#include "program/fitting/fit_drivers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/text/vbformat.h"
#include "program/calibration/calibration.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "synthetic_peaks.h"

namespace ge {
namespace {

using testing::PeakTruth;
using testing::Rng;
using testing::params;
using testing::peakCounts;

struct DriverFixture : ::testing::Test {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  AnalysisState& st = s->st;

  // A spectrum of n channels, all `level`, with the given counts placed from channel `at` on.
  void spectrum(int n, int32_t level, const std::vector<int32_t>& counts = {}, int at = 1) {
    for (int i = 1; i <= n; ++i) st.spektrum[static_cast<std::size_t>(i)] = level;
    for (std::size_t i = 0; i < counts.size(); ++i) st.spektrum[static_cast<std::size_t>(at) + i] = counts[i];
    st.chancount = n;
    st.nchan = static_cast<int16_t>(n);
  }

  // A noisy peak on a line over channels 1..n.
  void peakSpectrum(int n, const PeakTruth& t, uint64_t seed) {
    Rng rng(seed);
    spectrum(n, 0, peakCounts(t, 1, n, &rng), 1);
  }

  TartRecord& region(int lo, int hi, int16_t tipus, const char* name = "K-40") {
    st.akttart = 0;
    TartRecord& r = st.tart[1];
    r.xk = static_cast<int16_t>(lo);
    r.xv = static_cast<int16_t>(hi);
    r.tipus = tipus;
    r.cim = name;
    return r;
  }
};

// ---- start values ----------------------------------------------------------

TEST_F(DriverFixture, StartadatPeakBackgroundAndHalfMaximumWidth) {
  // bg = (10 + 10)/2, height 90, threshold 55: channels 104, 103 on the
  // left walk and 104, 105 on the right one, so w = 4 and sigma = 3 / 2.65.
  spectrum(300, 10, {10, 10, 20, 60, 100, 60, 20, 10, 10}, 100);
  st.spektrum[120] = 100;  // same height later: the first highest wins
  int lo = 100, hi = 130;
  startadat(st, lo, hi, 0);
  EXPECT_EQ(st.ymax, 104.0f);
  EXPECT_EQ(st.fitpar[3], 104);
  EXPECT_EQ(st.fitpar[2], 3 / 2.65);
  EXPECT_EQ(st.fitpar[1], 90.0 * 2.50662827 * (3 / 2.65));
  EXPECT_EQ(st.fitpar[4], 0.0001);
  EXPECT_EQ(st.fitpar[5], 10);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 130);
}

TEST_F(DriverFixture, StartadatEndCountsAreSummedWithoutOverflow) {
  spectrum(50, 0);
  st.spektrum[10] = 2000000001;
  st.spektrum[30] = 2000000000;
  st.spektrum[20] = 2100000000;
  int lo = 10, hi = 30;
  startadat(st, lo, hi, 0);
  EXPECT_EQ(st.fitpar[5], 2000000000.5);
}

TEST_F(DriverFixture, StartadatNarrowPeakGetsSigmaOne) {
  spectrum(300, 10, {10, 200, 10}, 100);  // w = 2: (2 - 1)/2.65 < 1
  int lo = 95, hi = 110;
  startadat(st, lo, hi, 0);
  EXPECT_EQ(st.fitpar[2], 1);
  EXPECT_EQ(st.fitpar[3], 101);
}

TEST_F(DriverFixture, StartadatWideningOnlyGrowsToFiveSigma) {
  // Channels 95..104 above half maximum, highest at 100: w = 6 + 5, sigma
  // = 10/2.65 = 3.77, +-5 sigma = 81.1 .. 118.9.
  std::vector<int32_t> peak(10, 150);
  peak[5] = 200;
  struct Case {
    int lo, hi, expectedLo, expectedHi;
  };
  const Case cases[] = {{94, 106, 81, 118}, {70, 106, 70, 118}, {94, 130, 81, 130}};
  for (const Case& c : cases) {
    spectrum(300, 10, peak, 95);
    int lo = c.lo, hi = c.hi;
    startadat(st, lo, hi, 1);
    EXPECT_EQ(st.fitpar[2], 10 / 2.65);
    EXPECT_EQ(lo, c.expectedLo) << c.lo << ".." << c.hi;
    EXPECT_EQ(hi, c.expectedHi) << c.lo << ".." << c.hi;
  }
}

TEST_F(DriverFixture, NarrowRegionsAreWidenedToNineChannels) {
  struct Case {
    int lo, hi, expectedLo, expectedHi;
  };
  const Case cases[] = {{100, 105, 99, 107}, {100, 100, 96, 104}, {100, 107, 100, 108}, {100, 108, 100, 108}};
  for (const Case& c : cases) {
    spectrum(300, 10);
    int lo = c.lo, hi = c.hi;
    startadat(st, lo, hi, 0);
    EXPECT_EQ(lo, c.expectedLo) << c.lo << ".." << c.hi;
    EXPECT_EQ(hi, c.expectedHi) << c.lo << ".." << c.hi;
  }
}

TEST_F(DriverFixture, StartadatOnAnEmptyRegionKeepsTheOldYmaxAsCentroid) {
  spectrum(300, 0);
  st.ymax = 57;
  int lo = 100, hi = 120;
  startadat(st, lo, hi, 0);
  EXPECT_EQ(st.fitpar[3], 57);
  EXPECT_EQ(st.fitpar[1], 0);
  EXPECT_EQ(st.ymax, 57.0f);
}

TEST_F(DriverFixture, HalfMaximumWalksStopAtTheEndsOfTheSpectrum) {
  // Left: everything from the peak down to channel 1 is above the threshold
  // (and so is the unused index 0). Right: the spectrum ends at 20 while the
  // array still holds counts of a longer spectrum read before.
  spectrum(20, 250);
  st.spektrum[0] = 250;
  st.spektrum[4] = 300;
  st.spektrum[12] = 0;
  st.spektrum[21] = 250;
  st.spektrum[22] = 250;
  int lo = 3, hi = 12;  // bg 125, threshold 212.5
  startadat(st, lo, hi, 0);
  // Left walk 4, 3, 2, 1; right walk 4 .. 11.
  EXPECT_EQ(st.fitpar[2], (4 + 8 - 1) / 2.65);

  spectrum(20, 250);
  st.spektrum[18] = 300;
  st.spektrum[10] = 0;
  st.spektrum[21] = 250;
  lo = 10;
  hi = 20;  // bg 125
  startadat(st, lo, hi, 0);
  // Left walk 18 .. 11, right walk 18, 19, 20.
  EXPECT_EQ(st.fitpar[2], (8 + 3 - 1) / 2.65);
}

TEST_F(DriverFixture, StartkalWidthFromTheCalibrationAndSevenSigma) {
  spectrum(300, 10, {50, 90, 50}, 99);  // peak at 100
  st.aa = 0.5;
  st.bb = 3;
  st.cc = 0;
  st.ssa = 0;
  st.ssb = 1;  // 1 keV = 2 channels
  int lo = 95, hi = 130;
  ASSERT_TRUE(startkal(st, lo, hi));
  EXPECT_EQ(st.fitpar[2], 2);
  EXPECT_EQ(st.fitpar[1], 80.0 * 2.50662827 * 2);
  EXPECT_EQ(lo, 86);
  EXPECT_EQ(hi, 130);

  // With a quadratic term the slope at the peak converts keV to channels.
  st.cc = 1e-3;  // slope 0.5 + 2e-3 * 100 = 0.7
  st.ssa = 0.01f;
  lo = 95;
  hi = 105;
  ASSERT_TRUE(startkal(st, lo, hi));
  const double e = energyOfChannel(st, 100);
  EXPECT_EQ(st.fitpar[2], static_cast<double>(static_cast<float>(0.01f * e + 1.0f)) / localSlope(st, 100));
  EXPECT_NEAR(localSlope(st, 100), 0.7, 1e-15);
}

TEST_F(DriverFixture, StartkalWithZeroSlopeChangesNothing) {
  spectrum(300, 10, {50, 90, 50}, 99);
  st.aa = 0.5;
  st.cc = -0.0025;  // 0.5 - 0.005 * 100 = 0
  st.fitpar = params(1, 2, 3, 4, 5);
  st.ymax = 9;
  int lo = 95, hi = 105;
  EXPECT_FALSE(startkal(st, lo, hi));
  EXPECT_EQ(st.fitpar, params(1, 2, 3, 4, 5));
  EXPECT_EQ(st.ymax, 9.0f);
  EXPECT_EQ(lo, 95);
  EXPECT_EQ(hi, 105);
}

// ---- net area ---------------------------------------------------------------

TEST_F(DriverFixture, NetAreaWindowAndBackgroundIntegral) {
  spectrum(300, 10);
  st.spektrum[50] = 1010;
  st.fitpar = params(0, 2, 50.5, 0.5, 4);  // window floor(44.5)-2 .. floor(56.5)+2 = 42..58
  for (int status : {2, 4}) {
    const NetArea a = netArea(st, status);
    EXPECT_EQ(a.gross, 17 * 10 + 1000);
    EXPECT_EQ(a.bg, 17 * (2 * 4 + 0.5 * (42 + 58 - 1)) / 2);
    EXPECT_EQ(a.net, a.gross - a.bg);
    EXPECT_EQ(a.sigma, std::sqrt(a.gross + a.bg));
    EXPECT_FALSE(a.outside);
  }
  for (int status : {3, 5}) {
    const NetArea a = netArea(st, status);
    EXPECT_EQ(a.net, 0);
    EXPECT_EQ(a.sigma, 0);
  }
  // A line that integrates below 0 counts no background.
  st.fitpar = params(0, 2, 50.5, -1, 4);
  const NetArea negative = netArea(st, 2);
  EXPECT_EQ(negative.bg, 0);
  EXPECT_EQ(negative.net, negative.gross);
}

TEST_F(DriverFixture, NetAreaWindowLeavingTheSpectrumSumsNothing) {
  spectrum(100, 10);
  const ParamVector cases[] = {params(0, 2, 4.0, 0, 1), params(0, 2, 96.5, 0, 1), params(0, 1e12, 50, 0, 1)};
  for (const ParamVector& p : cases) {
    st.fitpar = p;
    const NetArea a = netArea(st, 2);
    EXPECT_TRUE(a.outside) << p[3];
    EXPECT_EQ(a.net, 0);
    EXPECT_EQ(a.sigma, 0);
  }
}

TEST_F(DriverFixture, SigmaInKevIsTheEnergySpanOfOneSigma) {
  st.aa = 0.7;
  st.bb = 2;
  st.cc = 3e-5;
  st.fitpar = params(0, 2.5, 400.25, 0, 0);
  EXPECT_NEAR(sigmaKevOf(st), energyOfChannel(st, 402.75) - energyOfChannel(st, 400.25), 1e-12);
}

// ---- tartfit ------------------------------------------------------------------

TEST_F(DriverFixture, TartfitStoresResultsAndFillsTheResultWindow) {
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 11);
  st.aa = 0.5;
  st.bb = 1;
  st.specnev = "minta.mca";
  TartRecord& r = region(192, 208, 3, "K-40");
  const FitOutcome out = tartfit(*s, 1);
  ASSERT_TRUE(out.fitted);
  EXPECT_TRUE(op.messages().empty());
  // Widened to +-5 start sigmas around the highest channel.
  EXPECT_LT(r.xk, 192);
  EXPECT_GT(r.xv, 208);
  EXPECT_EQ(out.lo, r.xk);
  EXPECT_EQ(out.hi, r.xv);
  ASSERT_TRUE(out.summary.status == kFitConverged || out.summary.status == kFitSettled);
  EXPECT_NEAR(st.fitpar[3], 200.4, 0.1);
  for (std::size_t j = 1; j <= 3; ++j) {
    EXPECT_EQ(r.par[j], static_cast<float>(st.fitpar[j]));
    EXPECT_EQ(r.parhiba[j], static_cast<float>(st.fiterr[j]));
  }
  EXPECT_EQ(r.ter, static_cast<float>(out.net.net));
  EXPECT_EQ(r.terhiba, static_cast<float>(out.net.sigma));
  EXPECT_NEAR(out.net.net, 20000, 4 * out.net.sigma);
  EXPECT_NEAR(r.szigmakev, 1.5, 0.1);
  EXPECT_TRUE(s->fitwin.visible);

  const Controls& c = s->fitwin.controls;
  EXPECT_TRUE(std::regex_match(c.caption("Label7"), std::regex(R"(Ter= \d+\.\d)")));
  EXPECT_EQ(c.caption("Label7"), "Ter= " + vb::format(st.fitpar[1], "########00.0"));
  EXPECT_TRUE(std::regex_match(c.caption("Label11"), std::regex(R"(Hiba-ter \d+\.\d\d)")));
  EXPECT_TRUE(std::regex_match(c.caption("Label5"), std::regex(R"(Sig= \d\.\d{3}#)")));
  EXPECT_TRUE(std::regex_match(c.caption("Label3"), std::regex(R"(Pos= 200\.\d\d)")));
  EXPECT_TRUE(std::regex_match(c.caption("Label12"), std::regex(R"(Energia= 101\.\d\d keV)")));
  EXPECT_EQ(c.caption("Label8"), st.fitmsg[static_cast<std::size_t>(out.summary.status)]);
  EXPECT_EQ(c.caption("Label4"), "K-40");
  EXPECT_TRUE(std::regex_match(c.caption("Label9"), std::regex(R"(chi2= \d+\.\d{3})")));
  EXPECT_EQ(c.caption("Label10"), std::to_string(out.summary.niter));
  EXPECT_EQ(c.caption("Label13"), "STer= " + vb::format(out.net.net, "########00.0"));
  EXPECT_TRUE(std::regex_match(c.caption("Label14"), std::regex(R"(Ster-h \d+\.\d\d)")));
  EXPECT_EQ(c.caption("Label15"), "minta.mca");
  EXPECT_EQ(s->fitwin.drawing.frame.x1, r.xk);
  EXPECT_EQ(s->fitwin.drawing.frame.x2, r.xv);
}

TEST_F(DriverFixture, TartfitWithKevtiltStoresNoWidthInKev) {
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 12);
  st.kevtilt = 2;
  TartRecord& r = region(185, 215, 2);
  ASSERT_TRUE(tartfit(*s, 0).fitted);
  EXPECT_EQ(r.szigmakev, 0.0f);
  EXPECT_EQ(r.xk, 185);  // mode 0: no widening
  EXPECT_EQ(r.xv, 215);
}

TEST_F(DriverFixture, TartfitBadBoundsWriteBackTheWidenedRegionAndNothingElse) {
  peakSpectrum(200, PeakTruth{20000, 3, 195, 0, 50}, 13);
  st.fitpar = params(1, 2, 3, 4, 5);
  st.ymax = 77;
  TartRecord& r = region(185, 199, 3);
  r.ter = 42;
  const FitOutcome out = tartfit(*s, 1);
  EXPECT_FALSE(out.fitted);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"fitgauss hatarai hibasak"});
  EXPECT_EQ(r.xk, out.lo);
  EXPECT_GT(r.xv, 200);  // widened past nchan, then refused
  EXPECT_EQ(st.fitpar, params(1, 2, 3, 4, 5));
  EXPECT_EQ(st.ymax, 77.0f);
  EXPECT_EQ(r.ter, 42.0f);
}

TEST_F(DriverFixture, TartfitZeroPivotStoresNoNetArea) {
  spectrum(300, 40);  // flat: the start area is exactly 0
  TartRecord& r = region(100, 130, 3, "semmi");
  r.ter = 42;
  const FitOutcome out = tartfit(*s, 0);
  ASSERT_TRUE(out.fitted);
  EXPECT_EQ(out.summary.status, kFitWrongWay);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"nullával osztott, változtass a paramétereken"});
  EXPECT_EQ(r.ter, 0.0f);
  EXPECT_EQ(r.terhiba, 0.0f);
  EXPECT_EQ(s->fitwin.controls.caption("Label8"), "rossz felé indult");
  EXPECT_EQ(s->fitwin.controls.caption("Label7"), "Ter= 00.0");
  EXPECT_EQ(s->fitwin.controls.caption("Label13"), "STer= 00.0");
  EXPECT_EQ(s->fitwin.controls.caption("Label10"), "0");
}

TEST_F(DriverFixture, TartfitOtherTypeStartsFromThePreviousParameters) {
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 14);
  st.fitpar = params(21000, 3.2, 200, 0.0001, 55);
  TartRecord& r = region(190, 211, 9);
  const FitOutcome out = tartfit(*s, 1);
  ASSERT_TRUE(out.fitted);
  EXPECT_EQ(out.start[1], 21000);
  EXPECT_EQ(out.start[3], 200);
  EXPECT_EQ(r.xk, 190);
  EXPECT_EQ(r.xv, 211);
}

TEST_F(DriverFixture, TartfitNetWindowOutsideTheSpectrumIsReported) {
  // A peak right at the start: the fit converges but floor(c - 3s) - 2 < 1.
  PeakTruth t{50000, 2, 6, 0, 20};
  peakSpectrum(100, t, 15);
  st.fitpar = params(50000, 2, 6, 0.0001, 20);
  TartRecord& r = region(1, 20, 9);
  const FitOutcome out = tartfit(*s, 0);
  ASSERT_TRUE(out.fitted);
  ASSERT_TRUE(out.summary.status == kFitConverged || out.summary.status == kFitSettled);
  EXPECT_TRUE(out.net.outside);
  EXPECT_EQ(op.messages(), std::vector<std::string>{"fitgauss hatarai hibasak"});
  EXPECT_EQ(r.ter, 0.0f);
  EXPECT_EQ(r.terhiba, 0.0f);
}

TEST_F(DriverFixture, TartfitRefusesRecordsPastTheTable) {
  st.akttart = 100;
  const FitOutcome out = tartfit(*s, 1);
  EXPECT_FALSE(out.fitted);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kRegionTableFullMessage});
}

TEST_F(DriverFixture, TartfitZeroSlopeCalibrationIsReported) {
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 16);
  st.aa = 0;
  st.fitpar = params(1, 2, 3, 4, 5);
  TartRecord& r = region(190, 211, 0);
  EXPECT_FALSE(tartfit(*s, 1).fitted);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kZeroSlopeMessage});
  EXPECT_EQ(st.fitpar, params(1, 2, 3, 4, 5));
  EXPECT_EQ(r.xk, 190);
}

// The net area and its uncertainty come from the counts themselves, so they
// keep their Poisson meaning: the truth is inside two sigmas in about 95 %.
TEST_F(DriverFixture, NetAreaCoverageOnPoissonPeaks) {
  const PeakTruth truth{5000, 3, 200.3, 0.05, 100};
  int within = 0, fitted = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    peakSpectrum(400, truth, seed);
    region(190, 210, 3);
    const FitOutcome out = tartfit(*s, 1);
    if (out.summary.status != kFitConverged && out.summary.status != kFitSettled) continue;
    ++fitted;
    within += std::fabs(out.net.net - truth.area) <= 2 * out.net.sigma;
  }
  EXPECT_GE(fitted, 195);
  EXPECT_GE(within, fitted * 88 / 100);
}

// ---- csucsfit -------------------------------------------------------------------

struct ModeCase {
  int mode;
  bool row;
  bool question;
  bool widenedFromCounts;
};

class CsucsfitModes : public DriverFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CsucsfitModes, FollowTheModeTable) {
  const ModeCase m = GetParam();
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 21);
  st.aa = 0.5;
  st.ssa = 0;
  st.ssb = 1.5;  // 3 channels
  st.fitpar = params(21000, 3.2, 200, 0.0001, 55);
  st.csucsszam = 4;
  const FitOutcome out = csucsfit(*s, 195, 205, "Cs-137", m.mode);
  ASSERT_TRUE(out.fitted);
  const int lo = out.lo, hi = out.hi;
  const double area = out.area, sigma = out.sigma, centroid = out.centroid;
  EXPECT_EQ(area, st.fitpar[1]);
  EXPECT_EQ(sigma, st.fitpar[2]);
  EXPECT_EQ(centroid, st.fitpar[3]);
  if (m.mode >= 0 && m.mode <= 3) {
    EXPECT_LT(lo, 195);
    EXPECT_GT(hi, 205);
  } else {
    EXPECT_EQ(lo, 195);
    EXPECT_EQ(hi, 205);
  }
  EXPECT_EQ(st.csucsszam, m.row ? 5 : 4);
  if (m.row) {
    const auto& row = st.csucstab[5];
    EXPECT_EQ(row[1], static_cast<float>(area));
    EXPECT_EQ(row[3], static_cast<float>(centroid));
    EXPECT_EQ(row[7], static_cast<float>(st.fiterr[3]));
    EXPECT_GT(row[8], 0);
    EXPECT_GT(row[9], 0);
    EXPECT_NEAR(row[10], sigma * 0.5, 1e-4);
  }
  const bool asked = !op.shown.empty() && op.shown.back().kind == ScriptedOperator::Shown::OkCancel;
  EXPECT_EQ(asked, m.question);
  if (m.question) {
    EXPECT_EQ(op.shown.back().text, "ok = Illesztés vége, cancel=egész ana-nak vége");
    EXPECT_EQ(s->fitwin.controls.caption("Label4"), "Cs-137");
    EXPECT_FALSE(s->fitwin.visible);  // closed after the answer
  }
  EXPECT_EQ(st.leallit, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CsucsfitModes,
                         ::testing::Values(ModeCase{0, true, false, false}, ModeCase{1, true, true, false},
                                           ModeCase{2, false, false, true}, ModeCase{3, false, true, true},
                                           ModeCase{-1, true, false, false}, ModeCase{7, false, false, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                           return "mode" + std::string(i.param.mode < 0 ? "Minus" : "") +
                                  std::to_string(std::abs(i.param.mode));
                         });

TEST_F(DriverFixture, CsucsfitCancelAsksTheBatchToStop) {
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 22);
  op.okCancelAnswers = {false};
  ASSERT_TRUE(csucsfit(*s, 195, 205, "x", 3).fitted);
  EXPECT_EQ(st.leallit, 1);
  EXPECT_EQ(st.csucsszam, 0);
}

TEST_F(DriverFixture, CsucsfitBadBoundsAreRefusedAndLeaveFitpar) {
  struct Case {
    const char* name;
    int chancount, lo, hi;
  };
  const Case cases[] = {
      {"below channel 1", 400, 0, 8},
      {"past the solver's 9000", 12000, 9000, 9100},
      {"past this spectrum", 300, 280, 320},
  };
  for (const Case& c : cases) {
    spectrum(c.chancount, 20);
    st.fitpar = params(1, 2, 3, 4, 5);
    op.shown.clear();
    const FitOutcome out = csucsfit(*s, c.lo, c.hi, "x", 7);
    EXPECT_FALSE(out.fitted) << c.name;
    EXPECT_EQ(out.lo, c.lo) << c.name;  // mode 7 does not widen
    EXPECT_EQ(out.hi, c.hi) << c.name;
    EXPECT_EQ(op.messages(), std::vector<std::string>{"fitgauss hatarai hibasak"}) << c.name;
    EXPECT_EQ(out.area, 0);
    EXPECT_EQ(out.centroid, 0);
    EXPECT_EQ(st.fitpar, params(1, 2, 3, 4, 5)) << c.name;
  }
}

TEST_F(DriverFixture, CsucsfitDoesNotWritePastTheLastRow) {
  peakSpectrum(400, PeakTruth{20000, 3, 200.4, 0.05, 50}, 23);
  st.aa = 0.5;
  st.ssb = 1.5;
  st.csucsszam = 100;
  const auto before = st.csucstab;
  EXPECT_TRUE(csucsfit(*s, 195, 205, "x", 0).fitted);
  EXPECT_EQ(st.csucsszam, 100);
  EXPECT_EQ(st.csucstab, before);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kPeakTableFullMessage});
}

TEST_F(DriverFixture, CsucstorolClearsTheResultColumnsOfTheUsedRows) {
  for (auto& row : st.csucstab) row.fill(7);
  st.csucsszam = 3;
  csucstorol(st);
  EXPECT_EQ(st.csucsszam, 0);
  for (std::size_t r = 1; r <= 3; ++r) {
    for (std::size_t j : {1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(st.csucstab[r][j], 0) << r << "," << j;
    for (std::size_t j : {0, 4, 10}) EXPECT_EQ(st.csucstab[r][j], 7) << r << "," << j;
  }
  EXPECT_EQ(st.csucstab[4][kArea], 7);
}

TEST(Det3, CofactorExpansionRoundedToSingle) {
  EXPECT_EQ(det3(2, 0, 1, 1, 3, 2, 1, 1, 1), 2 * (3 - 2) - 0 + 1 * (1 - 3));
  // Row by row or column by column.
  EXPECT_EQ(det3(1, 2, 3, 4, 5, 6, 7, 8, 10), det3(1, 4, 7, 2, 5, 8, 3, 6, 10));
  EXPECT_EQ(det3(1.0 / 3, 0, 0, 0, 1, 0, 0, 0, 1), static_cast<float>(1.0 / 3));
}

// ---- a real spectrum ---------------------------------------------------------

TEST_F(DriverFixture, RealBackgroundSpectrumK40PeakFits) {
  s->form.controls["Text1"].caption = std::string(GAMMAEVAL_TEST_DATA) + "/real/";
  s->form.controls["Text2"].caption = "gamma_background_k40_256ch_commadecimal.mca";
  ASSERT_TRUE(loadSpectrumFile(*s));
  ASSERT_EQ(st.chancount, 256);
  op.shown.clear();
  TartRecord& r = region(172, 196, 3, "K-40");
  const FitOutcome out = tartfit(*s, 1);
  ASSERT_TRUE(out.fitted);
  EXPECT_TRUE(op.messages().empty());
  EXPECT_TRUE(out.summary.status == kFitConverged || out.summary.status == kFitSettled)
      << out.summary.status;
  EXPECT_GT(st.fitpar[3], 180);
  EXPECT_LT(st.fitpar[3], 190);
  EXPECT_GT(st.fitpar[2], 1);
  EXPECT_LT(st.fitpar[2], 10);
  EXPECT_GT(st.fitpar[1], 0);
  EXPECT_GT(r.ter, 0);
  EXPECT_GT(r.terhiba, 0);
  EXPECT_LT(r.terhiba, r.ter);
  for (std::size_t k = 1; k <= 5; ++k) {
    EXPECT_TRUE(std::isfinite(st.fitpar[k]));
    EXPECT_TRUE(std::isfinite(st.fiterr[k]));
  }
  EXPECT_TRUE(std::isfinite(out.summary.redchi));
  EXPECT_GE(r.xk, 1);
  EXPECT_LE(r.xv, 256);
}

}  // namespace
}  // namespace ge
