// Radioactive decay during the waiting and the counting, for a nuclide of
// half-life T (seconds; 0 means no decay).
#pragma once

#include <cmath>

namespace ge {

inline double decayConstant(double halfLifeSeconds) {
  return halfLifeSeconds > 0 ? std::log(2.0) / halfLifeSeconds : 0.0;
}

// Fraction of the activity left after `seconds` (may be negative: growth back in time).
inline double decayFactor(double lambda, double seconds) { return std::exp(-lambda * seconds); }

// Mean activity over a count of `realSeconds` relative to the activity at
// its start: (1 - exp(-lambda t)) / (lambda t), 1 for lambda t = 0.
inline double countingDecayFactor(double lambda, double realSeconds) {
  const double x = lambda * realSeconds;
  return x > 1e-12 ? -std::expm1(-x) / x : 1.0 - x / 2;
}

// d ln(countingDecayFactor) / d ln(lambda): how a relative error of the
// half-life enters the counting decay factor.
inline double countingDecaySensitivity(double lambda, double realSeconds) {
  const double x = lambda * realSeconds;
  if (x < 1e-8) return -x / 2;
  // f = (1 - e^-x)/x;  x f'/f = x e^-x / (1 - e^-x) - 1
  return x / std::expm1(x) - 1;
}

}  // namespace ge
