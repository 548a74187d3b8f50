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
// with 1. A peak's width never shrinks with its energy and is never zero, so
// a fit whose FWHM^2 is not positive, or falls, anywhere from spanFrom to
// spanTo (the points' own range when those are not given, always at least
// that range) is replaced: a straight line that would cross zero is held to
// a small positive FWHM^2 at spanFrom (a quarter of the narrowest point's
// squared width), else the next lower degree is taken. Nothing without a
// usable point.
std::optional<WidthModel> fitWidthModel(std::vector<WidthPoint> points, std::optional<double> spanFrom = std::nullopt,
                                        std::optional<double> spanTo = std::nullopt);

// The model in another variable u = a + b x (b > 0): same widths scaled by `b`
// (e.g. channels to keV with the gain). Exact for a linear map.
WidthModel transformWidthModel(const WidthModel& m, double a, double b);

}  // namespace ge
