// Synthetic spectra for the fit tests: a Gaussian peak on a straight line,
// exact or with Poisson noise from a fixed seed. The generator uses only the
// raw output of std::mt19937_64, so every platform draws the same counts.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "program/fitting/gaussfit.h"

namespace ge::testing {

struct PeakTruth {
  double area = 0;
  double sigma = 1;
  double centroid = 0;
  double slope = 0;     // background per channel, per channel
  double constant = 0;  // background at channel 0
};

// Expected counts at channel x, with the model's own normalisation constant.
inline double expectedCount(const PeakTruth& p, double x) {
  const double t = (x - p.centroid) / p.sigma;
  return p.area * std::exp(-(t * t) / 2) / (2.50662827 * p.sigma) + p.slope * x + p.constant;
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  double normal() {
    double u = uniform();
    while (u <= 0) u = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * uniform());
  }
  // Poisson by inversion for moderate means, normal approximation above.
  int32_t poisson(double mu) {
    if (!(mu > 0)) return 0;
    if (mu > 400) return static_cast<int32_t>(std::max(0.0, std::round(mu + std::sqrt(mu) * normal())));
    double p = std::exp(-mu);
    double cdf = p;
    const double u = uniform();
    int32_t k = 0;
    while (u > cdf && k < 10000) {
      ++k;
      p *= mu / k;
      cdf += p;
    }
    return k;
  }

 private:
  std::mt19937_64 engine_;
};

// Counts of channels lo..hi: exact expectations rounded to whole counts, or
// Poisson draws when rng is given.
inline std::vector<int32_t> peakCounts(const PeakTruth& p, int lo, int hi, Rng* rng = nullptr) {
  std::vector<int32_t> counts;
  for (int x = lo; x <= hi; ++x) {
    const double mu = std::max(0.0, expectedCount(p, x));
    counts.push_back(rng ? rng->poisson(mu) : static_cast<int32_t>(std::lround(mu)));
  }
  return counts;
}

// Fit parameters in the solver's slots: area, sigma, centroid, slope, constant.
inline ParamVector params(double a, double s, double c, double b1, double b0) {
  ParamVector p{};
  p[1] = a;
  p[2] = s;
  p[3] = c;
  p[4] = b1;
  p[5] = b0;
  return p;
}

}  // namespace ge::testing
