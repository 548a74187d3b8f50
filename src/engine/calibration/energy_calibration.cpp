#include "engine/calibration/energy_calibration.h"

#include <cmath>

namespace ge {

namespace {

bool finite(const CalibrationCoefficients& c) {
  return std::isfinite(c.aa) && std::isfinite(c.bb) && std::isfinite(c.cc) && std::isfinite(c.ssa) &&
         std::isfinite(c.ssb);
}

// Width line through (e1, s1), (e2, s2); both values kept as Single.
void widthLine(CalibrationCoefficients& c, double e1, double s1, double e2, double s2) {
  c.ssa = static_cast<float>((s1 - s2) / (e1 - e2));
  c.ssb = static_cast<float>(s1 - e1 * static_cast<double>(c.ssa));
}

CalibrationSolve finished(const CalibrationCoefficients& c) {
  return {finite(c) ? CalibrationSolveStatus::Ok : CalibrationSolveStatus::NotFinite, c};
}

}  // namespace

double energyOfChannel(const EnergyCalibration& cal, double ch) {
  // The form every result file has always been written with: the rounding
  // of cc*ch*ch is part of the numbers they hold.
  return cal.aa * ch + cal.bb + cal.cc * ch * ch;
}

double localSlope(const EnergyCalibration& cal, double ch) { return cal.aa + 2 * cal.cc * ch; }

std::optional<float> channelOfEnergy(const EnergyCalibration& cal, double e) {
  if (cal.aa == 0) return std::nullopt;
  double ch = 0;
  if (cal.cc == 0) {
    ch = (e - cal.bb) / cal.aa;
  } else {
    // Kept in this operation order: the root of E(ch) = E on the branch that
    // tends to (E - bb)/aa as cc goes to 0.
    const double root = 1 + 4 * cal.cc * (e - cal.bb) / cal.aa / cal.aa;
    if (!(root >= 0)) return std::nullopt;
    ch = (cal.aa / 2 / cal.cc) * (std::sqrt(root) - 1);
  }
  const float single = static_cast<float>(ch);
  if (!std::isfinite(single)) return std::nullopt;
  return single;
}

float sigmaAtEnergy(const WidthCalibration& width, double e) {
  // Computed in Double and stored as Single before the floor is applied, so
  // a value that rounds to exactly 0.001 stays 0.001.
  const float s = static_cast<float>(static_cast<double>(width.ssa) * e + static_cast<double>(width.ssb));
  if (s < 0.001) return 0.001f;
  return s;
}

double sigmaKevAt(const EnergyCalibration& cal, double c, double s) { return s * (cal.aa + cal.cc * (2 * c + s)); }

// Out of line on purpose: g++ 12 at -O2, inlining it into
// threeLineCalibration, computes two of its determinants side by side in one
// vector register and divides them without rounding them to Single first
// (the SLP vectoriser drops the double -> float -> double round trip), which
// moved aa and bb of every three-line calibration in their eighth digit. A
// call returns the Single value the solve must divide.
[[gnu::noinline]] float det3(double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                             double a8, double a9) {
  return static_cast<float>(a1 * (a5 * a9 - a6 * a8) - a2 * (a4 * a9 - a6 * a7) + a3 * (a4 * a8 - a5 * a7));
}

CalibrationSolve twoLineCalibration(const CalibrationLinePoint& p1, const CalibrationLinePoint& p2) {
  if (p1.centroid == p2.centroid || p1.energy == p2.energy) return {};
  CalibrationCoefficients c;
  c.aa = (p1.energy - p2.energy) / (p1.centroid - p2.centroid);
  c.bb = p1.energy - c.aa * p1.centroid;
  c.cc = 0;
  widthLine(c, p1.energy, p1.sigma, p2.energy, p2.sigma);
  return finished(c);
}

CalibrationSolve threeLineCalibration(const CalibrationLinePoint& p1, const CalibrationLinePoint& p2,
                                      const CalibrationLinePoint& p3) {
  const double c1 = p1.centroid, e1 = p1.energy;
  const double c2 = p2.centroid, e2 = p2.energy;
  const double c3 = p3.centroid, e3 = p3.energy;
  const double d = det3(c1 * c1, c1, 1, c2 * c2, c2, 1, c3 * c3, c3, 1);
  if (d == 0 || e1 == e3) return {};
  CalibrationCoefficients c;
  c.cc = det3(e1, c1, 1, e2, c2, 1, e3, c3, 1) / d;
  c.aa = det3(c1 * c1, e1, 1, c2 * c2, e2, 1, c3 * c3, e3, 1) / d;
  c.bb = det3(c1 * c1, c1, e1, c2 * c2, c2, e2, c3 * c3, c3, e3) / d;
  widthLine(c, e1, p1.sigma, e3, p3.sigma);
  return finished(c);
}

PeakSolve calibrationThroughPeaks(const TypedPeak* peaks, int n) {
  const double e1 = peaks[0].energy, c1 = peaks[0].channel;
  EnergyCalibration k{0, 0, 0};
  if (n == 1) {
    if (c1 == 0) return {PeakSolveStatus::ZeroChannel, {}};
    k.aa = e1 / c1;
  } else if (n == 2) {
    const double e2 = peaks[1].energy, c2 = peaks[1].channel;
    if (c2 == c1) return {PeakSolveStatus::SameChannel, {}};
    k.aa = (e2 - e1) / (c2 - c1);
    k.bb = (c2 * e1 - c1 * e2) / (c2 - c1);
  } else {
    const double e2 = peaks[1].energy, c2 = peaks[1].channel;
    const double e3 = peaks[2].energy, c3 = peaks[2].channel;
    const double d = c1 * (c3 * c3 - c2 * c2) + c2 * (c1 * c1 - c3 * c3) + c3 * (c2 * c2 - c1 * c1);
    // D vanishes exactly when two channels coincide.
    if (d == 0) return {PeakSolveStatus::SameChannel, {}};
    k.cc = (c1 * (e3 - e2) + c2 * (e1 - e3) + c3 * (e2 - e1)) / d;
    k.aa = (e1 * (c3 * c3 - c2 * c2) + e2 * (c1 * c1 - c3 * c3) + e3 * (c2 * c2 - c1 * c1)) / d;
    k.bb = e1 - k.cc * c1 * c1 - k.aa * c1;
  }
  // Every conversion from energy to channel divides by aa.
  if (k.aa == 0 || !std::isfinite(k.aa) || !std::isfinite(k.bb) || !std::isfinite(k.cc))
    return {PeakSolveStatus::BadResult, {}};
  return {PeakSolveStatus::Ok, k};
}

}  // namespace ge
