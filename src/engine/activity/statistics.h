// Distribution functions the characteristic limits and the combination of
// lines need: the standard normal distribution and its quantile, and the
// upper tail of the chi-square distribution.
#pragma once

namespace ge {

// Phi(x): probability that a standard normal variable is at most x.
double normalCdf(double x);

// Phi^-1(p) for 0 < p < 1, accurate to a few units in the last place over
// the whole range (p down to 1e-300). Returns -inf for p <= 0 and +inf for p >= 1.
double normalQuantile(double p);

// phi(x) / Phi(x), the inverse Mills ratio, without dividing two underflowed
// numbers far in the lower tail.
double normalHazardLower(double x);

// Probability that a chi-square variable with `dof` degrees of freedom
// exceeds `chi2` (the p-value of a chi-square test). 1 for chi2 <= 0; NaN for dof <= 0.
double chiSquareUpperTail(double chi2, double dof);

}  // namespace ge
