#include "program/fitting/fit_drivers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/fit/peak_region.h"
#include "engine/text/vbformat.h"
#include "program/calibration/calibration.h"
#include "program/display/fit_window.h"
#include "engine/text/shown_text.h"

namespace ge {

const char* const kPeakTableFullMessage = "a csúcstáblázat megtelt (100 sor), az eredmény nem került bele";
const char* const kRegionTableFullMessage = "a tartománytáblázat megtelt (100 tartomány)";
const char* const kStopQuestion = "ok = Illesztés vége, cancel=egész ana-nak vége";
const char* const kNoValidFitText = "nincs érvényes illesztés";

namespace {

// Upper bound of hi in csucsfit: the capacity of the solver's point arrays.
constexpr int kCsucsfitMaxChannel = kMaxFitPoints;

int16_t toInteger(int v) {
  return static_cast<int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<int16_t>::min()),
                                         static_cast<int>(std::numeric_limits<int16_t>::max())));
}

// The spectrum read, as the engine takes counts: channel 1 first.
std::span<const int32_t> countsOf(const AnalysisState& st) {
  return {st.spektrum.data() + 1, static_cast<std::size_t>(std::clamp<int32_t>(st.chancount, 0, kMaxChannels))};
}

StartValues startadatValues(const AnalysisState& st, int lo, int hi, int widen) {
  return startFromCounts(countsOf(st), lo, hi, widen, st.ymax);
}

// Start values computed without touching the state, so a refused fit leaves
// `fitpar` and `ymax` as they were.
bool startkalValues(const AnalysisState& st, int lo, int hi, StartValues& v) {
  const auto start =
      startFromCalibration(countsOf(st), lo, hi, st.energyCalibration(), st.widthCalibration(), st.ymax);
  if (!start) return false;
  v = *start;
  return true;
}

void applyStart(AnalysisState& st, const StartValues& v) {
  for (std::size_t k = 1; k <= 5; ++k) st.fitpar[k] = v.par[k];
  st.ymax = v.peakChannel;
}

// The twelve result texts of the fit result window, in the order written.
void showResultLabels(Session& s, const FitSummary& r, const NetArea& net, const std::string& name) {
  const AnalysisState& st = s.st;
  Controls& c = s.fitwin.controls;
  const double energy = energyOfChannel(st, st.fitpar[3]);
  c["Label7"].caption = "Ter= " + vb::format(st.fitpar[1], "########00.0");
  c["Label11"].caption = "Hiba-ter " + vb::format(st.fiterr[1], "########0.00");
  c["Label5"].caption = "Sig= " + vb::format(st.fitpar[2], "###0.000") + "#";
  c["Label3"].caption = "Pos= " + vb::format(st.fitpar[3], "####0.00");
  c["Label12"].caption = "Energia= " + vb::format(energy, "####0.00") + " keV";
  c["Label8"].caption = st.fitmsg[static_cast<std::size_t>(std::clamp(r.status, 0, 5))];
  c["Label4"].caption = name;
  c["Label9"].caption = "chi2= " + vb::format(r.redchi, "######0.000");
  c["Label10"].caption = vb::general(static_cast<double>(r.niter));
  c["Label13"].caption = "STer= " + vb::format(net.net, "########00.0");
  c["Label14"].caption = "Ster-h " + vb::format(net.sigma, "########0.00");
  // The name may come from an ana file: no control character on screen.
  c["Label15"].caption = shownExcerpt(st.specnev, 4096);
  s.fitwin.noValidFit = false;
  s.op.windowChanged(Window::FitResult);
}

// After a refused fit the window must not go on showing the last one: its
// values belong to another region or spectrum, and "Listába" would write
// them under this one.
void showNoFit(Session& s, const std::string& name) {
  Controls& c = s.fitwin.controls;
  for (const char* label : {"Label7", "Label11", "Label5", "Label3", "Label12", "Label9", "Label10",
                            "Label13", "Label14"})
    c[label].caption.clear();
  c["Label8"].caption = kNoValidFitText;
  c["Label4"].caption = name;
  c["Label15"].caption = shownExcerpt(s.st.specnev, 4096);
  s.fitwin.drawing = FitDrawing{};
  s.fitwin.noValidFit = true;
  s.op.windowChanged(Window::FitResult);
}

// Solver run plus the derived values, once the start values are in place.
FitOutcome runFit(Session& s, int lo, int hi, const std::array<double, 6>& start) {
  AnalysisState& st = s.st;
  FitOutcome out;
  out.lo = lo;
  out.hi = hi;
  out.start = start;
  const RegionFitResult r =
      fitPeakRegion(countsOf(st), lo, hi, st.fitpar, st.fitflag, st.fiterr, st.dyda, st.energyCalibration());
  out.summary = r.solver;
  // Both can be set only one at a time: a refused region never runs.
  if (const char* why = r.solver.reason()) s.op.message(why);
  if (r.solver.badRegion) return out;
  out.fitted = true;
  if (r.net.outside) s.op.message(kBadBoundsMessage);
  if (r.unstorable && !r.solver.zeroPivot) s.op.message(kZeroPivotMessage);
  out.summary = r.summary;
  out.net = r.net;
  out.sigmaKev = r.sigmaKev;
  out.energy = r.energy;
  return out;
}

}  // namespace

void startadat(AnalysisState& st, int& lo, int& hi, int widen) {
  const StartValues v = startadatValues(st, lo, hi, widen);
  applyStart(st, v);
  lo = v.lo;
  hi = v.hi;
}

bool startkal(AnalysisState& st, int& lo, int& hi) {
  StartValues v;
  if (!startkalValues(st, lo, hi, v)) return false;
  applyStart(st, v);
  lo = v.lo;
  hi = v.hi;
  return true;
}

NetArea netArea(const AnalysisState& st, int status) { return netArea(countsOf(st), st.fitpar, status); }

double sigmaKevOf(const AnalysisState& st) {
  return sigmaKevAt(st.energyCalibration(), st.fitpar[3], st.fitpar[2]);
}

FitOutcome tartfit(Session& s, int mode) {
  AnalysisState& st = s.st;
  openFitWindow(s);
  const int i = st.akttart + 1;
  if (i < 1 || i > kMaxRecords) {
    s.op.message(kRegionTableFullMessage);
    showNoFit(s, "");
    return {};
  }
  TartRecord& rec = st.tart[static_cast<std::size_t>(i)];
  rec.fitStatus = 0;
  int lo = rec.xk;
  int hi = rec.xv;
  StartValues v;
  bool haveStart = true;
  if (rec.tipus == 0 || rec.tipus == 1) {
    if (!startkalValues(st, lo, hi, v)) {
      s.op.message(kZeroSlopeMessage);
      showNoFit(s, rec.cim);
      return {};
    }
  } else if (rec.tipus == 2 || rec.tipus == 3) {
    v = startadatValues(st, lo, hi, mode);
  } else {
    haveStart = false;  // the previous fit's parameters are the start
    v.lo = lo;
    v.hi = hi;
  }
  lo = v.lo;
  hi = v.hi;
  rec.xk = toInteger(lo);
  rec.xv = toInteger(hi);
  if (lo < 1 || hi > st.nchan) {
    s.op.message(kBadBoundsMessage);
    showNoFit(s, rec.cim);
    FitOutcome refused;
    refused.lo = lo;
    refused.hi = hi;
    return refused;
  }
  if (haveStart) applyStart(st, v);
  std::array<double, 6> start{};
  for (std::size_t k = 1; k <= 5; ++k) start[k] = st.fitpar[k];

  const FitOutcome out = runFit(s, lo, hi, start);
  if (!out.fitted) {
    showNoFit(s, rec.cim);
    return out;
  }
  rec.fitStatus = static_cast<int16_t>(out.summary.status);
  for (std::size_t j = 1; j <= 3; ++j) {
    rec.par[j] = static_cast<float>(st.fitpar[j]);
    rec.parhiba[j] = static_cast<float>(st.fiterr[j]);
  }
  rec.ter = static_cast<float>(out.net.net);
  rec.terhiba = static_cast<float>(out.net.sigma);
  rec.szigmakev = st.kevtilt != 0 ? 0.0f : static_cast<float>(out.sigmaKev);
  fitrajz(s, lo, hi, 1.0);
  showResultLabels(s, out.summary, out.net, rec.cim);
  return out;
}

FitOutcome csucsfit(Session& s, int lo, int hi, const std::string& name, int mode) {
  AnalysisState& st = s.st;
  StartValues v;
  bool haveStart = true;
  if (mode == 0 || mode == 1) {
    if (!startkalValues(st, lo, hi, v)) {
      s.op.message(kZeroSlopeMessage);
      FitOutcome refused;
      refused.lo = lo;
      refused.hi = hi;
      return refused;
    }
  } else if (mode == 2 || mode == 3) {
    v = startadatValues(st, lo, hi, 1);
  } else {
    haveStart = false;
    v.lo = lo;
    v.hi = hi;
  }
  lo = v.lo;
  hi = v.hi;
  // Besides the solver's capacity, the region must lie in this spectrum:
  // past chancount the array still holds counts of an earlier, longer one.
  if (lo < 1 || hi > kCsucsfitMaxChannel || hi > st.chancount) {
    s.op.message(kBadBoundsMessage);
    FitOutcome refused;
    refused.lo = lo;
    refused.hi = hi;
    refused.summary.badRegion = true;
    return refused;
  }
  if (haveStart) applyStart(st, v);
  std::array<double, 6> start{};
  for (std::size_t k = 1; k <= 5; ++k) start[k] = st.fitpar[k];

  FitOutcome out = runFit(s, lo, hi, start);
  if (!out.fitted) return out;
  out.area = st.fitpar[1];
  out.sigma = st.fitpar[2];
  out.centroid = st.fitpar[3];

  if (mode < 2) {
    if (st.csucsszam >= kMaxRecords) {
      s.op.message(kPeakTableFullMessage);
    } else {
      st.csucsszam = static_cast<int16_t>(st.csucsszam + 1);
      auto& row = st.csucstab[static_cast<std::size_t>(st.csucsszam)];
      // Area, sigma and centroid, then their uncertainties four columns on.
      for (std::size_t j = kArea; j <= kCentroid; ++j) {
        row[j] = static_cast<float>(st.fitpar[j]);
        row[j + kAreaError - kArea] = static_cast<float>(st.fiterr[j]);
      }
      row[kNet] = static_cast<float>(out.net.net);
      row[kNetError] = static_cast<float>(out.net.sigma);
      row[kSigmaKev] = static_cast<float>(out.sigmaKev);
    }
  }
  if (mode == 1 || mode == 3) {
    openFitWindow(s);
    fitrajz(s, lo, hi, 1.0);
    showResultLabels(s, out.summary, out.net, name);
    if (!s.op.okCancel(kStopQuestion)) st.leallit = 1;
    closeFitWindow(s);
  }
  return out;
}

bool isResult(const FitOutcome& out) {
  return out.fitted && !out.summary.zeroPivot && !out.net.outside &&
         (out.summary.status == kFitConverged || out.summary.status == kFitSettled);
}

std::string whyNoResult(const AnalysisState& st, const FitOutcome& out) {
  if (isResult(out)) return "";
  if (!out.fitted || out.net.outside) return kBadBoundsMessage;
  if (out.summary.zeroPivot) return kZeroPivotMessage;
  return st.fitmsg[static_cast<std::size_t>(std::clamp(out.summary.status, 0, 5))];
}

void forgetFitsOfOldSpectrum(Session& s) {
  AnalysisState& st = s.st;
  const int regions = std::clamp<int>(st.tartszam, 0, kMaxRecords);
  for (int j = 1; j <= regions; ++j) st.tart[static_cast<std::size_t>(j)].fitStatus = 0;
  if (s.fitwin.loaded) showNoFit(s, s.fitwin.controls.caption("Label4"));
}

void csucstorol(AnalysisState& st) {
  const int rows = std::clamp<int>(st.csucsszam, 0, kMaxRecords);
  for (int r = 1; r <= rows; ++r) {
    auto& row = st.csucstab[static_cast<std::size_t>(r)];
    // The width in keV is left: the table has always been emptied so.
    for (std::size_t j : {kArea, kSigma, kCentroid, kAreaError, kSigmaError, kCentroidError, kNet, kNetError})
      row[j] = 0;
  }
  st.csucsszam = 0;
}

}  // namespace ge
