#include "engine/activity/statistics.h"

#include <cmath>
#include <limits>

#include "engine/peakfit/tail_functions.h"

namespace ge {

namespace {

constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kSqrt2Pi = 2.50662827463100050242;

// Rational approximation of the normal quantile (relative error below
// 1.2e-9), good enough as the start of one Halley step.
double quantileStart(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01,  -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  constexpr double pLow = 0.02425;
  if (p < pLow) {
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  if (p <= 1 - pLow) {
    const double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  const double q = std::sqrt(-2 * std::log1p(-p));
  return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
}

}  // namespace

double normalCdf(double x) { return 0.5 * std::erfc(-x / kSqrt2); }

double normalQuantile(double p) {
  if (!(p > 0)) return -std::numeric_limits<double>::infinity();
  if (!(p < 1)) return std::numeric_limits<double>::infinity();
  double x = quantileStart(p);
  // One Halley step on Phi(x) - p brings the start to full double precision.
  // In the upper half the error is measured on the upper tail, where it is
  // known precisely.
  const double e = x < 0 ? normalCdf(x) - p : (1 - p) - normalCdf(-x);
  const double u = e * kSqrt2Pi * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

double normalHazardLower(double x) {
  if (x > -30) return std::exp(-x * x / 2) / kSqrt2Pi / normalCdf(x);
  // Asymptotic series of the Mills ratio; its error at x = -30 is below 1e-11.
  const double r = 1 / (x * x);
  return -x / (1 - r + 3 * r * r - 15 * r * r * r + 105 * r * r * r * r);
}

double chiSquareUpperTail(double chi2, double dof) {
  if (!(dof > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (!(chi2 > 0)) return 1;
  return peakfit::upperGammaQ(dof / 2, chi2 / 2);
}

}  // namespace ge
