// The peak width as a function of position: FWHM(x) = sqrt(w0 + w1 x + w2 x^2),
// x a channel or an energy depending on where the model is used. Fitted to the
// widths of strong isolated peaks; used to size search filters and fit regions
// and to tie the widths of peaks fitted together.
#pragma once

#include <optional>
#include <vector>

namespace ge {

struct WidthModel {
  double w0 = 4, w1 = 0, w2 = 0;
  double minFwhm = 0.5;   // floor where the quadratic would fall below it (or below 0)
  double fwhm(double x) const;
};

struct WidthPoint {
  double x = 0;
  double fwhm = 0;
  double fwhmErr = 0;  // standard uncertainty; points with none are not used
};

// Weighted least squares of FWHM^2 against x, with points more than 4 standard
// deviations off (annihilation and X-ray peaks, unresolved doublets) left out
// one at a time. Degree 2 with 8 or more points, 1 with 2 to 7, a constant
// with 1. A fit whose FWHM^2 goes negative inside the points' range is
// replaced by the next lower degree. Nothing without a usable point.
std::optional<WidthModel> fitWidthModel(std::vector<WidthPoint> points);

// The model in another variable u = a + b x (b > 0): same widths scaled by `b`
// (e.g. channels to keV with the gain). Exact for a linear map.
WidthModel transformWidthModel(const WidthModel& m, double a, double b);

}  // namespace ge
