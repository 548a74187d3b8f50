#include "program/calibration/line_calibrations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "engine/calibration/energy_calibration.h"
#include "program/analysis/fit_commands.h"
#include "program/calibration/calibration.h"
#include "program/display/fit_window.h"
#include "program/display/view_commands.h"
#include "program/fitting/fit_drivers.h"
#include "engine/text/vbformat.h"

namespace ge {

const char* const kLineNotFittedMessage =
    "A kalibráció nem készült el, mert ezt a vonalat nem lehetett illeszteni (a régi "
    "kalibráció marad): ";
const char* const kLineOutsideRegionMessage =
    "A kalibráció nem készült el, mert ennek a vonalnak az illesztett helye kívül esik az "
    "illesztett tartományon (a régi kalibráció marad): ";
const char* const kCalibrationZeroDivisorMessage =
    "A kalibráció nem számolható ki (nullával osztás: a vonalak helye vagy energiája "
    "egybeesik)! A régi kalibráció marad.";
const char* const kCalibrationNotFiniteMessage =
    "A kalibráció nem számolható ki (az eredmény nem véges szám)! A régi kalibráció marad.";
const char* const kNotCalibratedCaesiumMessage = "Nincs kalibrálva";
const char* const kLineFitRejectedMessage =
    "A kalibráció nem készült el, mert ennek a vonalnak az illesztése nem fogadható el (a régi "
    "kalibráció marad): ";
const char* const kCalibrationRejectedMessage =
    "A kalibráció nem készült el, mert az új kalibráció nem használható a spektrum egészén (a "
    "régi kalibráció marad): ";

namespace {

// What every line command does first, so the operator sees the lines fitted.
void prepareView(Session& s) {
  wholeSpectrum(s);
  markki(s);
}

// Fits one line with `csucsfit` and records what it did.
LineFit fitLine(Session& s, int lo, int hi, double energy, const std::string& name) {
  LineFit f;
  f.name = name;
  f.energy = energy;
  f.lo = lo;
  f.hi = hi;
  const int mode = s.st.rajzmod + 2;
  const FitOutcome out = csucsfit(s, lo, hi, name, mode);
  f.fitted = out.fitted;
  f.endState = out.fitted ? out.summary.status : 0;
  f.fitLo = out.lo;
  f.fitHi = out.hi;
  if (out.fitted) {
    f.area = out.area;
    f.sigma = out.sigma;
    f.centroid = out.centroid;
    f.net = out.net.net;
    f.netError = out.net.sigma;
  }
  // Modes 1 and 3 show the fit; its end-state text is then in `Label8`.
  if (f.fitted && (mode == 1 || mode == 3)) f.status = s.fitwin.controls.caption("Label8");
  return f;
}

LineFit fitLine(Session& s, const CalibrationLine& line) {
  const float k = s.form.csatfaktor;
  return fitLine(s, scaledChannel(k, line.lo), scaledChannel(k, line.hi), line.energy, line.name);
}

// A calibration needs every line fitted: a refused fit leaves its result
// places as they were, and a line through stale values would be reported as
// a calibration of this spectrum. A fit whose centroid left the region it
// fitted found no peak there, and its centroid is no line position either.
// A refused calibration: the message shown, and kept for the caller.
void refuse(Session& s, LineCalibration& r, std::string message) {
  s.op.message(message);
  r.refusal = std::move(message);
}

// Where the window of a refused line lies, so the operator can see that it
// holds another part of the spectrum: its channels, and their energies under
// the calibration in force when there is one. The windows follow
// `csatfaktor`, which a spectrum of another gain needs set.
std::string windowHint(const Session& s, int lo, int hi) {
  const AnalysisState& st = s.st;
  std::string hint = " (ablak: " + std::to_string(lo) + ".." + std::to_string(hi) + ". csatorna";
  if (!st.uncalibrated()) {
    hint += ", a mostani kalibrációval " + vb::format(energyOfChannel(st, lo), "0.0") + ".." +
            vb::format(energyOfChannel(st, hi), "0.0") + " keV";
  }
  return hint + "; csatfaktor = " + vb::general(s.form.csatfaktor) + ", ellenőrizd)";
}

std::string windowHint(const Session& s, const std::vector<LineFit>& lines) {
  std::string hint;
  for (const LineFit& f : lines) {
    hint += (hint.empty() ? " (ablakok: " : ", ") + f.name + " " + std::to_string(f.lo) + ".." +
            std::to_string(f.hi) + ". csatorna";
    if (!s.st.uncalibrated())
      hint += " = " + vb::format(energyOfChannel(s.st, f.lo), "0.0") + ".." +
              vb::format(energyOfChannel(s.st, f.hi), "0.0") + " keV";
  }
  return hint + "; csatfaktor = " + vb::general(s.form.csatfaktor) + ", ellenőrizd)";
}

bool allFitted(Session& s, LineCalibration& r) {
  for (const LineFit& f : r.lines) {
    if (!f.fitted) {
      refuse(s, r, kLineNotFittedMessage + f.name + windowHint(s, f.lo, f.hi));
      return false;
    }
    if (!(f.centroid >= f.fitLo && f.centroid <= f.fitHi)) {
      refuse(s, r, kLineOutsideRegionMessage + f.name + windowHint(s, f.lo, f.hi));
      return false;
    }
  }
  // Checked against the line's own window, not the region the driver
  // widened it to: a peak found at the window's edge is some other line.
  for (const LineFit& f : r.lines) {
    const LineFitCheck check{f.name, f.endState, f.area, f.sigma, f.centroid, f.lo, f.hi, f.net, f.netError};
    if (auto why = lineFitProblem(s.st, check)) {
      refuse(s, r, kLineFitRejectedMessage + f.name + ": " + *why + windowHint(s, f.lo, f.hi));
      return false;
    }
  }
  return true;
}

// Replaces the calibration when the solve gave one that serves the whole
// spectrum; the message otherwise.
bool apply(Session& s, LineCalibration& r, const CalibrationSolve& c) {
  if (c.status == CalibrationSolveStatus::ZeroDivisor) {
    refuse(s, r, kCalibrationZeroDivisorMessage);
    return false;
  }
  if (c.status == CalibrationSolveStatus::NotFinite) {
    refuse(s, r, kCalibrationNotFiniteMessage);
    return false;
  }
  if (auto why = calibrationProblem(c.coefficients, s.st.chancount)) {
    refuse(s, r, kCalibrationRejectedMessage + *why + windowHint(s, r.lines));
    return false;
  }
  AnalysisState& st = s.st;
  st.aa = c.coefficients.aa;
  st.bb = c.coefficients.bb;
  st.cc = c.coefficients.cc;
  st.ssa = c.coefficients.ssa;
  st.ssb = c.coefficients.ssb;
  return true;
}

CalibrationLinePoint pointOf(const LineFit& f) { return {f.energy, f.centroid, f.sigma}; }

std::string shown(double v) { return vb::format(v, "0.00"); }

LineCalibration twoLineCommand(Session& s, const CalibrationLine& l1, const CalibrationLine& l2) {
  prepareView(s);
  const float k = s.form.csatfaktor;
  return ecal2p(s, scaledChannel(k, l1.lo), scaledChannel(k, l1.hi), scaledChannel(k, l2.lo),
                scaledChannel(k, l2.hi), l1.energy, l2.energy, l1.name, l2.name);
}

// A channel as a region record holds it; beyond 16 bits it is outside every
// spectrum, and clamping keeps it there for the driver's bound check.
int16_t toInteger(int v) {
  return static_cast<int16_t>(std::clamp(v, static_cast<int>(std::numeric_limits<int16_t>::min()),
                                         static_cast<int>(std::numeric_limits<int16_t>::max())));
}

// A region of a run finished in the fit result window. Its fitted values are
// NaN until the fit has run, so a refused fit cannot pass as a result.
void setCalibrationRegion(TartRecord& r, const CalibrationLine& line, float csatfaktor,
                          int16_t tipus) {
  r = TartRecord{};
  r.xk = toInteger(scaledChannel(csatfaktor, line.lo));
  r.xv = toInteger(scaledChannel(csatfaktor, line.hi));
  r.cim = line.name;
  r.tipus = tipus;
  r.energia = static_cast<float>(line.energy);
  r.par.fill(std::numeric_limits<float>::quiet_NaN());
}

bool regionRun(Session& s, std::initializer_list<CalibrationLine> regions) {
  prepareView(s);
  AnalysisState& st = s.st;
  const auto tipus = static_cast<int16_t>(st.rajzmod + 2);
  std::size_t i = 1;
  for (const CalibrationLine& line : regions)
    setCalibrationRegion(st.tart[i++], line, s.form.csatfaktor, tipus);
  st.akttart = 0;
  st.tartszam = static_cast<int16_t>(regions.size());
  st.kevtilt = static_cast<int16_t>(regions.size());
  tartfit(s, 1);
  if (!std::isnan(st.tart[1].par[3])) return true;
  // The driver has already said why; the run cannot finish with this region.
  st.kevtilt = 0;
  st.tartszam = 0;
  closeFitWindow(s);
  s.op.message(kLineNotFittedMessage + st.tart[1].cim);
  return false;
}

}  // namespace

int scaledChannel(float csatfaktor, int a) {
  const double x = std::floor(static_cast<double>(csatfaktor) * a);
  // Far outside any spectrum either way; only has to stay outside.
  constexpr double kFar = 1e9;
  if (std::isnan(x)) return static_cast<int>(kFar);
  return static_cast<int>(std::clamp(x, -kFar, kFar));
}

LineCalibration ecal2p(Session& s, int xk1, int xv1, int xk2, int xv2, double ee1, double ee2,
                       const std::string& cim1, const std::string& cim2) {
  LineCalibration r;
  r.lines.push_back(fitLine(s, xk1, xv1, ee1, cim1));
  r.lines.push_back(fitLine(s, xk2, xv2, ee2, cim2));
  if (!allFitted(s, r)) return r;
  r.calibrated = apply(s, r, twoLineCalibration(pointOf(r.lines[0]), pointOf(r.lines[1])));
  return r;
}

LineCalibration annk(Session& s) { return twoLineCommand(s, lines::kAnnihilation, lines::kPotassium); }

LineCalibration csakuran(Session& s) {
  return twoLineCommand(s, lines::kUranium352, lines::kUranium609);
}

LineCalibration europiumst(Session& s) {
  return twoLineCommand(s, lines::kEuropium344, lines::kEuropium1408);
}

LineCalibration uthcal(Session& s) { return twoLineCommand(s, lines::kThorium, lines::kUranium609); }

LineCalibration thkvonal(Session& s) { return twoLineCommand(s, lines::kThorium, lines::kPotassium); }

LineCalibration uecalb(Session& s) {
  prepareView(s);
  LineCalibration r;
  r.lines.push_back(fitLine(s, lines::kThorium3));
  r.lines.push_back(fitLine(s, lines::kPotassium3));
  r.lines.push_back(fitLine(s, lines::kUranium609Wide));
  if (!allFitted(s, r)) return r;
  r.calibrated =
      apply(s, r, threeLineCalibration(pointOf(r.lines[0]), pointOf(r.lines[1]), pointOf(r.lines[2])));
  return r;
}

bool thkecal(Session& s) { return regionRun(s, {lines::kThoriumRegion, lines::kPotassiumRegion}); }

bool uecal(Session& s) {
  return regionRun(s, {lines::kThoriumRegion, lines::kPotassiumRegion, lines::kUraniumRegion});
}

void cster(Session& s) {
  if (s.st.uncalibrated()) {
    s.op.message(kNotCalibratedCaesiumMessage);
    return;
  }
  egycsucsatenergy(s, 661.0f, "Cézium 661");
}

bool calibrateByMode(Session& s, int mode, std::string* refusal) {
  LineCalibration r;
  switch (mode) {
    case 1: r = thkvonal(s); break;
    case 2: r = uthcal(s); break;
    case 3: r = uecalb(s); break;
    case 4: r = annk(s); break;
    case 5: r = europiumst(s); break;
    default: return true;
  }
  if (refusal) *refusal = r.refusal;
  return r.calibrated;
}

std::optional<std::string> lineFitProblem(const AnalysisState& st, const LineFitCheck& f) {
  if (f.endState != kFitConverged && f.endState != kFitSettled) {
    const auto k = static_cast<std::size_t>(std::clamp(f.endState, 0, 5));
    return "az illesztés vége '" + st.fitmsg[k] + "', nem '" + st.fitmsg[kFitConverged] + "' vagy '" +
           st.fitmsg[kFitSettled] + "'";
  }
  if (!(f.area > 0)) return "a csúcs területe nem pozitív (" + shown(f.area) + ")";
  const double width = f.windowHi - f.windowLo;
  if (!(f.sigma >= 0.3 && f.sigma <= width / 3)) {
    return "a csúcs szigmája " + shown(f.sigma) + " csatorna, nem 0.30 és " + shown(width / 3) +
           " (az ablak harmada) között";
  }
  if (!(f.centroid >= f.windowLo && f.centroid <= f.windowHi)) {
    return "a csúcs helye (" + shown(f.centroid) + ") az ablakon (" + std::to_string(f.windowLo) + ".." +
           std::to_string(f.windowHi) + ") kívül esik";
  }
  if (!(f.netError > 0 && f.net >= kMinLineSignificance * f.netError)) {
    return "a csúcs nettó területe (" + shown(f.net) + " ± " + shown(f.netError) + ") kisebb, mint " +
           vb::general(kMinLineSignificance) + " szórásnyi";
  }
  return std::nullopt;
}

std::optional<std::string> calibrationProblem(const CalibrationCoefficients& c, int32_t chancount) {
  const double last = chancount > 1 ? chancount : 1;
  // Both are straight lines in the channel (the slope) or the energy (the
  // width), so their ends decide.
  for (double ch : {1.0, last}) {
    const double slope = c.aa + 2 * c.cc * ch;
    if (!(slope > 0)) {
      return "az energia nem nő a csatornával a " + vb::general(ch) + ". csatornánál (meredekség " +
             vb::general(slope) + ")";
    }
  }
  for (double ch : {1.0, last}) {
    const double e = c.aa * ch + c.bb + c.cc * ch * ch;
    const double sigma = static_cast<double>(c.ssa) * e + static_cast<double>(c.ssb);
    if (!(sigma > 0)) {
      return "a csúcsszélesség (ssa·E + ssb) nem pozitív " + shown(e) + " keV-nél (" + shown(sigma) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace ge
