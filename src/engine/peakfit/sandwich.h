// Uncertainties that hold for the classic peak fit: one Gaussian on a
// straight line fitted by unweighted least squares,
//   f(x) = A/(s 2.50662827) exp(-(x - c)^2/(2 s^2)) + b1 x + b0.
// The inverse normal matrix of an unweighted fit is no covariance of the
// estimate (it carries no count units); with Poisson counts the covariance of
// the least-squares estimate is the sandwich
//   (J'J)^-1 J' diag(f) J (J'J)^-1,
// J the model's derivatives and f the fitted model over the region.
#pragma once

#include <array>
#include <string>

namespace ge {

// Parameters in the classic fit's order: area, sigma (channels), centroid
// (channel), background slope b1, background constant b0 (at channel 0).
using LinePeakParameters = std::array<double, 5>;

struct SandwichErrors {
  bool ok = false;
  std::string reason;              // why there are none; empty when ok
  LinePeakParameters err{};        // standard deviations; 0 for a parameter held fixed
  std::array<LinePeakParameters, 5> covariance{};
};

// The sandwich covariance at `fitted` over channels lo..hi (the channel
// number is x). `free` marks the parameters the fit adjusted; the others are
// taken as known. Not ok (and every value 0) when the region has no more
// channels than free parameters, a parameter is not finite, sigma is not
// positive, or J'J is singular.
SandwichErrors sandwichErrors(int lo, int hi, const LinePeakParameters& fitted,
                              const std::array<bool, 5>& free = {true, true, true, true, true});

}  // namespace ge
