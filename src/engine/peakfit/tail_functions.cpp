#include "engine/peakfit/tail_functions.h"

#include <cmath>
#include <limits>

namespace ge::peakfit {

double erfcxNonNegative(double w) {
  // Up to w = 25, exp(w^2) (< e^625) and erfc(w) (> 1e-273) are both normal
  // doubles, and their product is as accurate as erfc itself.
  if (w < 25) return std::exp(w * w) * std::erfc(w);
  // Beyond, the asymptotic series 1/(w sqrt(pi)) sum (-1)^k (2k-1)!! v^k with
  // v = 1/(2w^2), to k = 5; the next term is below 3e-15 relative.
  const double v = 1 / (2 * w * w);
  return (1 - v * (1 - 3 * v * (1 - 5 * v * (1 - 7 * v * (1 - 9 * v))))) / (w * kSqrtPi);
}

namespace {

// Series for the lower function P(a, x), good for x < a + 1.
double lowerGammaSeries(double a, double x) {
  double term = 1 / a;
  double sum = term;
  for (int n = 1; n < 1000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Continued fraction for Q(a, x) (modified Lentz), good for x >= a + 1.
double upperGammaFraction(double a, double x) {
  constexpr double tiny = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
  double b = x + 1 - a;
  double c = 1 / tiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

double clamp01(double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); }

}  // namespace

double upperGammaQ(double a, double x) {
  if (!(x > 0)) return 1;
  if (!std::isfinite(x)) return 0;
  if (x < a + 1) return clamp01(1 - lowerGammaSeries(a, x));
  return clamp01(upperGammaFraction(a, x));
}

double chiSquareUpperTail(double statistic, int dof) {
  if (!(statistic > 0)) return 1;
  return upperGammaQ(dof / 2.0, statistic / 2);
}

}  // namespace ge::peakfit
