// What the fit result window shows beside the program's own labels: the
// peak's full width at half maximum in keV, its energy from the calibration
// in force with an uncertainty, and uncertainties of area and centroid that
// hold for Poisson counts.
//
// The solver weights every channel alike and reports the square roots of the
// inverse normal matrix's diagonal, which are not uncertainties of counts.
// Here the covariance is the sandwich (J'J)^-1 J' diag(f) J (J'J)^-1 of that
// same unweighted fit, J the model's derivatives and f the fitted model over
// the region: the spread the fitted values have when the counts scatter as
// Poisson counts about f.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace ge::gui {

// Parameters in the solver's order: area, sigma (channels), centroid
// (channel), background slope, background constant.
using PeakParameters = std::array<double, 5>;

// The model f(x) = A exp(-t^2/2) / (2.50662827 s) + b1 x + b0, t = (x - c)/s,
// and its derivatives by the five parameters.
double peakModel(const PeakParameters& p, double x, std::array<double, 5>* derivatives = nullptr);

// Standard uncertainties of the five parameters from the sandwich covariance
// over channels lo..hi; empty when the region is shorter than six channels,
// leaves `counts` (index = channel), or the matrix is singular or not finite.
std::optional<PeakParameters> sandwichErrors(std::span<const int32_t> counts, int lo, int hi,
                                             const PeakParameters& p);

struct FitExtras {
  double fwhmKev = 0;          // 2 sqrt(2 ln 2) * sigma in keV
  double energyKev = 0;        // E(centroid)
  double energyErrorKev = 0;   // |dE/dch| * centroid uncertainty
  bool calibrated = false;     // false: fwhmKev and the energy mean nothing
  std::optional<PeakParameters> errors;  // sandwich uncertainties
};

// The extras of fit `p` over lo..hi with the calibration E(ch) = aa ch + bb + cc ch^2;
// `sigmaKev` is the program's width in keV of the same fit.
FitExtras fitExtras(std::span<const int32_t> counts, int lo, int hi, const PeakParameters& p,
                    double aa, double bb, double cc, bool calibrated, double sigmaKev);

}  // namespace ge::gui
