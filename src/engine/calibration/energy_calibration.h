// The energy and width calibrations and everything computed from them: the
// energy of a channel, the channel of an energy, the peak width at an
// energy, the local slope, and the exact solves that make a calibration from
// fitted lines or typed-in peaks. One definition each; the program, the
// batch and the fit windows all call these.
#pragma once

#include <optional>

namespace ge {

// E(ch) = aa*ch + bb + cc*ch^2 keV, ch the channel from 1 (degrees for a scan).
struct EnergyCalibration {
  double aa = 1;
  double bb = 0;
  double cc = 0;
};

// Peak sigma in keV at energy E: ssa*E + ssb, both kept as Single.
struct WidthCalibration {
  float ssa = 0.001f;
  float ssb = 0;
};

// Energy of a (possibly fractional) channel: aa*ch + bb + cc*ch*ch.
double energyOfChannel(const EnergyCalibration& cal, double ch);
// dE/dch at ch: aa + 2*cc*ch.
double localSlope(const EnergyCalibration& cal, double ch);

// `chanofe`: channel of energy E, rounded to Single. With cc = 0: (E - bb)/aa;
// otherwise (aa/2/cc)*(sqrt(1 + 4*cc*(E - bb)/aa/aa) - 1), the root near
// (E - bb)/aa. Empty when aa = 0, the root's argument is negative, or the
// result is not finite.
std::optional<float> channelOfEnergy(const EnergyCalibration& cal, double e);

// `sigofe`: peak sigma in keV at energy E, ssa*E + ssb in Double rounded to
// Single, at least 0.001.
float sigmaAtEnergy(const WidthCalibration& width, double e);

// Width in keV of a peak of sigma s channels at centroid c: E(c + s) - E(c),
// computed as s*(aa + cc*(2c + s)).
double sigmaKevAt(const EnergyCalibration& cal, double c, double s);

// `det3`: 3x3 determinant of the rows (a1 a2 a3), (a4 a5 a6), (a7 a8 a9),
// rounded to Single.
float det3(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
           double a9);

// A complete calibration as a solve produces it.
struct CalibrationCoefficients {
  double aa = 0;
  double bb = 0;
  double cc = 0;
  float ssa = 0;
  float ssb = 0;
};

// One line fitted for a calibration: its energy (keV), its fitted centroid
// and sigma (channels).
struct CalibrationLinePoint {
  double energy = 0;
  double centroid = 0;
  double sigma = 0;
};

enum class CalibrationSolveStatus {
  Ok,
  ZeroDivisor,  // two centroids or two energies coincide (or D = 0)
  NotFinite,    // a coefficient came out infinite or not a number
};

struct CalibrationSolve {
  CalibrationSolveStatus status = CalibrationSolveStatus::ZeroDivisor;
  CalibrationCoefficients coefficients;  // meaningful only for Ok
};

// Straight line through (c1, E1), (c2, E2): aa = (E1 - E2)/(c1 - c2),
// bb = E1 - aa*c1, cc = 0; width line through (E1, s1), (E2, s2): ssa =
// (s1 - s2)/(E1 - E2) and ssb = s1 - ssa*E1, each stored as Single.
// ZeroDivisor when c1 = c2 or E1 = E2.
CalibrationSolve twoLineCalibration(const CalibrationLinePoint& p1, const CalibrationLinePoint& p2);

// Parabola through three (c, E) points by Cramer's rule on Single
// determinants: D = det3(c1², c1, 1, ...), aa = det3(c1², E1, 1, ...)/D,
// bb = det3(c1², c1, E1, ...)/D, cc = det3(E1, c1, 1, ...)/D; width line
// through lines 1 and 3. ZeroDivisor when D = 0 or E1 = E3.
CalibrationSolve threeLineCalibration(const CalibrationLinePoint& p1, const CalibrationLinePoint& p2,
                                      const CalibrationLinePoint& p3);

// A typed-in peak of the peak-based calibration: energy (keV) and channel.
struct TypedPeak {
  double energy = 0;
  double channel = 0;
};

enum class PeakSolveStatus {
  Ok,
  ZeroChannel,   // one peak at channel 0
  SameChannel,   // two peaks at the same channel (with three: D = 0)
  BadResult,     // aa = 0, or a coefficient not finite
};

struct PeakSolve {
  PeakSolveStatus status = PeakSolveStatus::BadResult;
  EnergyCalibration calibration;  // meaningful only for Ok
};

// The energy calibration exactly through n = 1..3 typed-in peaks: one peak
// aa = E1/c1 (bb = cc = 0); two the straight line aa = (E2 - E1)/(c2 - c1),
// bb = (c2 E1 - c1 E2)/(c2 - c1); three the parabola by determinants in
// Double. cc = 0 unless three peaks.
PeakSolve calibrationThroughPeaks(const TypedPeak* peaks, int n);

}  // namespace ge
