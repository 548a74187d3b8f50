// Full-energy-peak efficiency calibration from the spectrum of a certified
// source.
//
// Each fitted peak is matched to the library line of a certificate nuclide
// within the match tolerance, and gives one efficiency
//   eps = N / (t_live A p f D_wait D_count)
// N the net peak area (counts in the live time t_live), A the certified
// activity on the reference date, p the emission probability, f the line's
// correction factor (e.g. coincidence summing; 1 when none is given),
// D_wait = exp(-lambda (t_start - t_ref)) the decay from the reference date
// to the start of the count and D_count = (1 - exp(-lambda t_real)) /
// (lambda t_real) the decay during it.
//
// The curve ln eps = sum_i c_i x^i, x = ln(E / E_0), of order 2 to 5 is fitted
// to ln eps by generalised least squares. E_0 (the geometric mean of the
// energies used) only keeps the fit well conditioned: with E_0 = 1 keV this
// is the curve ln eps = sum a_i (ln E)^i, and plainCoefficients() gives those
// a_i. The covariance of ln eps between lines holds the independent parts
// (counting, emission probability, correction factor) on the diagonal and,
// for lines of one nuclide, the shared ones (certified activity, half-life)
// off it. When the scatter about the curve exceeds the uncertainties
// (chi2/dof > 1) the coefficient covariance is multiplied by chi2/dof; above
// `warnChi2PerDof`, and for every point more than `warnResidualSigmas` from
// the curve, the curve carries a warning naming the lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/activity/certificate.h"
#include "engine/library/nuclide_library.h"

namespace ge {

// A fitted peak: net counts in the live time and their standard uncertainty.
struct PeakArea {
  double energyKev = 0;
  double area = 0;
  double areaU = 0;
};

struct CountTiming {
  double liveTimeSeconds = 0;
  double realTimeSeconds = 0;       // 0: taken equal to the live time
  std::optional<std::int64_t> start;  // seconds from 1970-01-01T00:00:00
};

struct EfficiencyOptions {
  std::optional<int> order;        // 2..5; empty: the order with the smallest AICc
  double matchToleranceKev = 1.0;  // a peak within this of a certificate line is that line
  bool scaleByScatter = true;      // multiply the covariance by chi2/dof when > 1
  // Warnings, not refusals: a curve is still made, and says what is wrong
  // with it. chi2/dof above this means the lines scatter about the curve
  // more than their uncertainties allow (at 10 degrees of freedom, p = 0.03).
  double warnChi2PerDof = 2.0;
  double warnResidualSigmas = 3.0;  // a point further than this from the curve is named
};

struct EfficiencyPoint {
  std::string nuclide;
  double energyKev = 0;       // the library line's energy
  double peakEnergyKev = 0;   // the fitted peak's
  double efficiency = 0;
  double relU = 0;            // total relative standard uncertainty
  double relUIndependent = 0; // the part not shared with the nuclide's other lines
  double fitted = 0;          // the curve at this energy
  double residual = 0;        // efficiency / fitted - 1
  double residualSigmas = 0;  // ln(efficiency / fitted) / relU
};

struct EfficiencyCurve {
  double referenceEnergyKev = 1;     // E_0
  int order = 0;
  std::vector<double> coefficients;  // c_0 .. c_order of ln eps in powers of ln(E / E_0)
  std::vector<double> covariance;    // (order + 1)^2, row-major
  double energyMinKev = 0;           // range of the lines the curve was fitted to
  double energyMaxKev = 0;
  double chi2 = 0;
  int degreesOfFreedom = 0;
  double covarianceScale = 1;        // the factor applied to the covariance
  std::vector<EfficiencyPoint> points;
  std::vector<std::string> notes;    // peaks not used, and why
  std::vector<std::string> warnings; // poor scatter, points far from the curve (named), and the likely cause
  std::string librarySource;
};

struct EfficiencyValue {
  double efficiency = 0;
  double relU = 0;          // from the coefficient covariance
  bool extrapolated = false; // outside [energyMinKev, energyMaxKev]
};

// The curve at an energy (> 0).
EfficiencyValue evaluateEfficiency(const EfficiencyCurve& curve, double energyKev);

// cov(ln eps(e1), ln eps(e2)) from the coefficient covariance.
double efficiencyLogCovariance(const EfficiencyCurve& curve, double e1Kev, double e2Kev);

// a_0 .. a_order of ln eps = sum a_i (ln E)^i, E in keV.
std::vector<double> plainCoefficients(const EfficiencyCurve& curve);

// Nuclides whose lines lose counts to true-coincidence summing in a close
// geometry (cascades: Cs-134, Co-60, Y-88, Eu-152, Ba-133, ...): the usual
// cause of calibration points below the curve.
bool summingProne(const std::string& nuclide);

// The measured point of a nuclide's line (within toleranceKev), for the
// nuclide-specific efficiency of a sample in the same geometry; or nothing.
const EfficiencyPoint* nuclideSpecificPoint(const EfficiencyCurve& curve, const std::string& nuclide,
                                            double energyKev, double toleranceKev = 0.5);

struct EfficiencyResult {
  EfficiencyCurve curve;  // meaningful when error is empty
  std::string error;
  bool ok() const { return error.empty(); }
};

// Refused (with the reason): a live time <= 0, an unknown start, an order
// outside 2..5, fewer matched lines than order + 1 (3 when the order is
// chosen), a singular fit.
EfficiencyResult calibrateEfficiency(const std::vector<PeakArea>& peaks, const CountTiming& timing,
                                     const std::vector<CertificateEntry>& certificate,
                                     const std::vector<LineCorrection>& corrections, const NuclideLibrary& library,
                                     const EfficiencyOptions& options = {});

}  // namespace ge
