#include "program/calibration/line_calibrations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "engine/calibration/energy_calibration.h"
#include "program/analysis/fit_commands.h"
#include "program/display/fit_window.h"
#include "program/display/view_commands.h"
#include "program/fitting/fit_drivers.h"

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
  f.fitLo = out.lo;
  f.fitHi = out.hi;
  if (out.fitted) {
    f.area = out.area;
    f.sigma = out.sigma;
    f.centroid = out.centroid;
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
bool allFitted(Session& s, const LineCalibration& r) {
  for (const LineFit& f : r.lines) {
    if (!f.fitted) {
      s.op.message(kLineNotFittedMessage + f.name);
      return false;
    }
    if (!(f.centroid >= f.fitLo && f.centroid <= f.fitHi)) {
      s.op.message(kLineOutsideRegionMessage + f.name);
      return false;
    }
  }
  return true;
}

// Replaces the calibration when the solve gave one; the message otherwise.
bool apply(Session& s, const CalibrationSolve& c) {
  if (c.status == CalibrationSolveStatus::ZeroDivisor) {
    s.op.message(kCalibrationZeroDivisorMessage);
    return false;
  }
  if (c.status == CalibrationSolveStatus::NotFinite) {
    s.op.message(kCalibrationNotFiniteMessage);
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
  r.calibrated = apply(s, twoLineCalibration(pointOf(r.lines[0]), pointOf(r.lines[1])));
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
  r.calibrated = apply(s, threeLineCalibration(pointOf(r.lines[0]), pointOf(r.lines[1]), pointOf(r.lines[2])));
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

bool calibrateByMode(Session& s, int mode) {
  switch (mode) {
    case 1: return thkvonal(s).calibrated;
    case 2: return uthcal(s).calibrated;
    case 3: return uecalb(s).calibrated;
    case 4: return annk(s).calibrated;
    case 5: return europiumst(s).calibrated;
    default: return true;
  }
}

}  // namespace ge
