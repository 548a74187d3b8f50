#include "engine/peakfit/synthetic_counts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ge {

int32_t PortableRandom::poisson(double mean) {
  if (!(mean > 0)) return 0;
  const int64_t k = mean < 30 ? poissonSmall(mean) : poissonLarge(mean);
  return static_cast<int32_t>(std::min<int64_t>(k, INT32_MAX));
}

// Small means: count uniforms until their product falls below exp(-mean).
int64_t PortableRandom::poissonSmall(double mean) {
  const double limit = std::exp(-mean);
  int64_t k = 0;
  double product = uniform();
  while (product > limit) {
    ++k;
    product *= uniform();
  }
  return k;
}

// Large means: transformed rejection with squeeze (Hoermann 1993, "The
// transformed rejection method for generating Poisson random variables").
int64_t PortableRandom::poissonLarge(double mean) {
  const double root = std::sqrt(mean);
  const double logMean = std::log(mean);
  const double b = 0.931 + 2.53 * root;
  const double a = -0.059 + 0.02483 * b;
  const double invAlpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    const double u = uniform() - 0.5;
    const double v = uniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= vr) return static_cast<int64_t>(k);
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(invAlpha) - std::log(a / (us * us) + b) <= -mean + k * logMean - std::lgamma(k + 1))
      return static_cast<int64_t>(k);
  }
}

namespace {

double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

double gaussianShare(const TruePeak& p, double x, bool integrated) {
  if (integrated) return normalCdf((x + 0.5 - p.centroid) / p.sigma) - normalCdf((x - 0.5 - p.centroid) / p.sigma);
  const double z = (x - p.centroid) / p.sigma;
  return std::exp(-z * z / 2) / (std::sqrt(2 * std::numbers::pi) * p.sigma);
}

}  // namespace

std::vector<double> expectedPeakCounts(int channels, const std::vector<TruePeak>& peaks, double b0, double b1,
                                       bool integrated) {
  std::vector<double> out(static_cast<std::size_t>(std::max(channels, 0)));
  for (int ch = 1; ch <= channels; ++ch) {
    double v = b0 + b1 * ch;
    for (const TruePeak& p : peaks) v += p.area * gaussianShare(p, ch, integrated);
    out[static_cast<std::size_t>(ch - 1)] = std::max(v, 0.0);
  }
  return out;
}

std::vector<int32_t> poissonDraws(const std::vector<double>& expected, PortableRandom& rng) {
  std::vector<int32_t> out;
  out.reserve(expected.size());
  for (double m : expected) out.push_back(rng.poisson(m));
  return out;
}

}  // namespace ge
