// Functions the peak fits need beyond <cmath>: the scaled
// complementary error function (for the exponential tail, whose two factors
// overflow and underflow on their own) and the chi-square upper tail (for
// the p-value of a fit).
#pragma once

namespace ge::peakfit {

inline constexpr double kInvSqrt2Pi = 0.398942280401432677939946059934;  // 1/sqrt(2 pi)
inline constexpr double kSqrtPi = 1.772453850905516027298167483341;
inline constexpr double kSqrt2 = 1.414213562373095048801688724209;
inline constexpr double kSqrt2Pi = 2.506628274631000502415765284811;
// FWHM of a Gaussian in units of its sigma: 2 sqrt(2 ln 2).
inline constexpr double kFwhmPerSigma = 2.354820045030949382023138652919;

// exp(w^2) erfc(w) for w >= 0; finite for every w >= 0 (tends to 1/(w sqrt(pi))).
double erfcxNonNegative(double w);

// Regularised upper incomplete gamma function Q(a, x) = Gamma(a, x)/Gamma(a)
// for a > 0, x >= 0. Returns a value in [0, 1]; 1 for x = 0.
double upperGammaQ(double a, double x);

// Probability that a chi-square variable with `dof` degrees of freedom is at
// least `statistic`; 1 for a statistic <= 0. dof must be >= 1.
double chiSquareUpperTail(double statistic, int dof);

}  // namespace ge::peakfit
