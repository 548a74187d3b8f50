#include "program/fitting/fit_drivers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "program/calibration/calibration.h"
#include "program/display/fit_window.h"
#include "engine/text/shown_text.h"
#include "engine/text/vbformat.h"

namespace ge {

const char* const kZeroSlopeMessage =
    "a kalibráció meredeksége a csúcsnál nulla, a csúcsszélesség nem számolható";
const char* const kPeakTableFullMessage = "a csúcstáblázat megtelt (100 sor), az eredmény nem került bele";
const char* const kRegionTableFullMessage = "a tartománytáblázat megtelt (100 tartomány)";
const char* const kStopQuestion = "ok = Illesztés vége, cancel=egész ana-nak vége";
const char* const kNoValidFitText = "nincs érvényes illesztés";

namespace {

// Smallest region width hi - lo, so a region holds at least 9 channels.
constexpr int kMinRegionWidth = 8;
// Upper bound of hi in csucsfit: the capacity of the solver's point arrays.
constexpr int kCsucsfitMaxChannel = kMaxFitPoints;

// A channel computed in Double, as a whole number that cannot overflow: far
// outside the spectrum it only has to stay far outside.
int channelFloor(double x) {
  constexpr double kFar = 1e9;
  if (std::isnan(x)) return -static_cast<int>(kFar);
  return static_cast<int>(std::clamp(std::floor(x), -kFar, kFar));
}

int16_t toInteger(int v) {
  return static_cast<int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<int16_t>::min()),
                                         static_cast<int>(std::numeric_limits<int16_t>::max())));
}

// Fits the Single fields the results are stored in (false for NaN too).
bool storable(double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

bool insideSpectrum(const AnalysisState& st, int64_t i) { return i >= 1 && i <= st.chancount; }

int32_t countAt(const AnalysisState& st, int64_t i) {
  return insideSpectrum(st, i) ? st.spektrum[static_cast<std::size_t>(i)] : 0;
}

// Start values computed without touching the state, so a refused fit leaves
// `fitpar` and `ymax` as they were.
struct StartValues {
  std::array<double, 6> par{};
  float ymax = 0;
  int lo = 0;
  int hi = 0;
};

// Steps shared by both start-value routines: the first highest channel, the
// background from the two end counts, the height above it.
StartValues peakAndBackground(const AnalysisState& st, int lo, int hi) {
  StartValues v;
  v.lo = lo;
  v.hi = hi;
  v.ymax = st.ymax;
  // Channels outside the spectrum count 0 and can never be the highest.
  int32_t ymx = 0;
  const int first = std::max(lo, 1);
  const int last = static_cast<int>(std::min<int64_t>(hi, st.chancount));
  for (int i = first; i <= last; ++i) {
    if (st.spektrum[static_cast<std::size_t>(i)] > ymx) {
      ymx = st.spektrum[static_cast<std::size_t>(i)];
      v.ymax = static_cast<float>(i);
    }
  }
  v.par[3] = v.ymax;
  // The end counts are summed as whole numbers before halving (64-bit here,
  // so two large counts cannot overflow).
  const double bg = static_cast<double>(static_cast<int64_t>(countAt(st, lo)) + countAt(st, hi)) / 2;
  v.par[1] = ymx - bg;
  v.par[5] = bg;
  return v;
}

// Number of channels above half maximum, walking left and then right from
// the peak channel (which is counted on both walks). The walks stop at
// channel 1 and at chancount: past them there is no count of this spectrum.
int halfMaxWidth(const AnalysisState& st, double peak, double threshold) {
  const double start = std::floor(peak);
  if (!insideSpectrum(st, static_cast<int64_t>(std::clamp(start, -1.0, 1e9)))) return 0;
  const auto p = static_cast<int64_t>(start);
  int w = 0;
  for (int64_t i = p; insideSpectrum(st, i) && st.spektrum[static_cast<std::size_t>(i)] > threshold; --i) ++w;
  for (int64_t i = p; insideSpectrum(st, i) && st.spektrum[static_cast<std::size_t>(i)] > threshold; ++i) ++w;
  return w;
}

void growTo(StartValues& v, double halfWidthSigmas) {
  const double c = v.par[3];
  const double s = v.par[2];
  const int left = channelFloor(c - halfWidthSigmas * s);
  const int right = channelFloor(c + halfWidthSigmas * s);
  if (v.lo > left) v.lo = left;
  if (v.hi < right) v.hi = right;
}

void ensureMinimumWidth(StartValues& v) {
  if (v.hi - v.lo < kMinRegionWidth) {
    const int d = kMinRegionWidth - (v.hi - v.lo);
    v.lo = v.lo - d / 2;
    v.hi = v.hi + (d - d / 2);
  }
}

// Height to area, and the start background slope.
void finishStart(StartValues& v) {
  v.par[1] = v.par[1] * kGaussNorm * v.par[2];
  v.par[4] = 0.0001;
}

StartValues startadatValues(const AnalysisState& st, int lo, int hi, int widen) {
  StartValues v = peakAndBackground(st, lo, hi);
  const double threshold = v.par[5] + v.par[1] / 2;
  const int w = halfMaxWidth(st, v.par[3], threshold);
  v.par[2] = (w - 1) / 2.65;
  if (v.par[2] < 1) v.par[2] = 1;
  finishStart(v);
  if (widen == 1) growTo(v, 5);
  ensureMinimumWidth(v);
  return v;
}

bool startkalValues(const AnalysisState& st, int lo, int hi, StartValues& v) {
  v = peakAndBackground(st, lo, hi);
  const double e = energyOfChannel(st, v.ymax);
  const double slope = localSlope(st, v.par[3]);
  if (slope == 0) return false;
  v.par[2] = sigofe(st, e) / slope;
  finishStart(v);
  // A slope near 0 gives a width (and an area) that no Single field can
  // hold: no better than no width at all.
  if (!storable(v.par[2]) || !storable(v.par[1])) return false;
  growTo(v, 7.0);
  ensureMinimumWidth(v);
  return true;
}

void applyStart(AnalysisState& st, const StartValues& v) {
  for (std::size_t k = 1; k <= 5; ++k) st.fitpar[k] = v.par[k];
  st.ymax = v.ymax;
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
  FitOutcome out;
  out.lo = lo;
  out.hi = hi;
  out.start = start;
  out.summary = fitgauss(s, lo, hi);
  if (out.summary.badRegion) return out;
  out.fitted = true;
  out.net = netArea(s.st, out.summary.status);
  if (out.net.outside) s.op.message(kBadBoundsMessage);
  out.sigmaKev = sigmaKevOf(s.st);
  out.energy = energyOfChannel(s.st, s.st.fitpar[3]);
  // The callers store these as Single. A fit that ran so far off that one
  // of them does not fit (a width or background beyond all reason) ends as
  // a failed fit instead of leaving an infinity in the tables and files.
  if (!storable(out.net.net) || !storable(out.net.sigma) || !storable(out.sigmaKev)) {
    if (!out.summary.zeroPivot) s.op.message(kZeroPivotMessage);
    out.summary.status = kFitWrongWay;
    out.summary.zeroPivot = true;
    out.net = NetArea{};
    out.sigmaKev = 0;
  }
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

NetArea netArea(const AnalysisState& st, int status) {
  NetArea a;
  if (status != kFitConverged && status != kFitSettled) return a;
  const double c = st.fitpar[3];
  const double s = st.fitpar[2];
  const double b1 = st.fitpar[4];
  const double b0 = st.fitpar[5];
  const int l1 = channelFloor(c - 3 * s) - 2;
  const int l2 = channelFloor(c + 3 * s) + 2;
  if (!insideSpectrum(st, l1) || !insideSpectrum(st, l2)) {
    a.outside = true;
    return a;
  }
  int64_t gross = 0;
  for (int i = l1; i <= l2; ++i) gross += st.spektrum[static_cast<std::size_t>(i)];
  const int n = l2 - l1 + 1;
  // Channel i spans i - 1 .. i: the integral of the line from l1 - 1 to l2.
  double bg = n * (2 * b0 + b1 * (l1 + l2 - 1)) / 2;
  if (bg < 0) bg = 0;
  a.gross = static_cast<double>(gross);
  a.bg = bg;
  a.net = a.gross - bg;
  // Counts below 0 exist only in a broken file; they must not make a NaN.
  a.sigma = std::sqrt(std::max(0.0, a.gross + bg));
  return a;
}

double sigmaKevOf(const AnalysisState& st) {
  const double c = st.fitpar[3];
  const double s = st.fitpar[2];
  return s * (st.aa + st.cc * (2 * c + s));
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

bool csucsfit(Session& s, int& lo, int& hi, double& area, double& sigma, double& centroid,
              const std::string& name, int mode) {
  return csucsfitOutcome(s, lo, hi, area, sigma, centroid, name, mode).fitted;
}

FitOutcome csucsfitOutcome(Session& s, int& lo, int& hi, double& area, double& sigma,
                           double& centroid, const std::string& name, int mode) {
  AnalysisState& st = s.st;
  StartValues v;
  bool haveStart = true;
  if (mode == 0 || mode == 1) {
    if (!startkalValues(st, lo, hi, v)) {
      s.op.message(kZeroSlopeMessage);
      return {};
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

  const FitOutcome out = runFit(s, lo, hi, start);
  if (!out.fitted) return out;
  area = st.fitpar[1];
  sigma = st.fitpar[2];
  centroid = st.fitpar[3];

  if (mode < 2) {
    if (st.csucsszam >= kMaxRecords) {
      s.op.message(kPeakTableFullMessage);
    } else {
      st.csucsszam = static_cast<int16_t>(st.csucsszam + 1);
      auto& row = st.csucstab[static_cast<std::size_t>(st.csucsszam)];
      for (std::size_t j = 1; j <= 3; ++j) {
        row[j] = static_cast<float>(st.fitpar[j]);
        row[j + 4] = static_cast<float>(st.fiterr[j]);
      }
      row[8] = static_cast<float>(out.net.net);
      row[9] = static_cast<float>(out.net.sigma);
      row[10] = static_cast<float>(out.sigmaKev);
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

void csucstorol(AnalysisState& st) {
  const int rows = std::clamp<int>(st.csucsszam, 0, kMaxRecords);
  for (int r = 1; r <= rows; ++r) {
    auto& row = st.csucstab[static_cast<std::size_t>(r)];
    for (std::size_t j : {1, 2, 3, 5, 6, 7, 8, 9}) row[j] = 0;
  }
  st.csucsszam = 0;
}

float det3(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
           double a9) {
  return static_cast<float>(a1 * (a5 * a9 - a6 * a8) - a2 * (a4 * a9 - a6 * a7) +
                            a3 * (a4 * a8 - a5 * a7));
}

}  // namespace ge
