// Characteristic limits of a measurand y after ISO 11929-1:2019 (Gaussian
// route): decision threshold, detection limit, the probabilistically
// symmetric coverage interval and the best estimate with its uncertainty.
//
// Everything rests on u~(y~), the standard uncertainty the same evaluation
// would give if the true value of the measurand were y~ (ISO 11929-1:2019,
// clause 8):
//   decision threshold  y*  = k_(1-alpha) * u~(0)
//   detection limit     y#  = y* + k_(1-beta) * u~(y#), the smallest
//                             solution, found by iteration; it does not
//                             exist when u~ grows as fast as 1 / k_(1-beta)
//                             times the true value (for the counting model
//                             below: k_(1-beta) * u_rel(w) >= 1)
//   coverage interval   y< = y - k_p u(y),  p = omega (1 - gamma/2)
//                       y> = y + k_q u(y),  q = 1 - omega gamma/2,
//                       omega = Phi(y / u(y))
//   best estimate       y^ = y + u(y) exp(-y^2 / 2u^2(y)) / (omega sqrt(2 pi))
//                       u(y^) = sqrt(u^2(y) - (y^ - y) y^)
//
// The counting model (the calculator `gammaeval-cli limits`):
//   a = w ((N_G - N_B) / T - R_0)
// N_G gross counts in the peak region, counted for the live time T; N_B the
// continuum under the peak, with its variance u^2(N_B) (from side channels:
// u^2(N_B) = R N_B with R = b / 2L for b peak channels and L side channels on
// each side; from a fit: the fit's variance); R_0 the peak's count rate in a
// separate background spectrum with u(R_0); w the calibration factor (Bq per
// count per second) with its relative uncertainty u_rel(w).
//   u^2(a)   = w^2 (N_G / T^2 + u^2(N_B) / T^2 + u^2(R_0)) + a^2 u_rel^2(w)
//   u~^2(a~) = w^2 ((a~/w + R_0) / T + N_B / T^2 + u^2(N_B) / T^2 + u^2(R_0))
//              + a~^2 u_rel^2(w)
// i.e. the gross counts a true value a~ would give, T (a~/w + R_0) + N_B,
// take the place of N_G. With k_alpha = k_beta = k this has the closed form
// a# = (2 a* + k^2 w / T) / (1 - k^2 u_rel^2(w)).
//
// The side-channel case of IAEA Analytical Quality in Nuclear Applications
// No. 48 (2017), Table 16 (20 peak channels, N_G = 10394, 325 + 226 counts in
// 5 + 5 side channels, T = 1 s, w = 0.002458 Bq s, u_rel(w) = 4.78 %) gives
// with these formulas a* = 0.23249 Bq, a# = 0.47163 Bq with u(w) left out of
// the detection limit and 0.47456 Bq with it; the publication prints 0.2325,
// 0.4717 and 0.4745 Bq, the same to within one unit of their last digit
// (rounding of intermediate values there: none of the variants tried, such
// as N + 1 for the counts, a weighted fit of the side channels or
// k = 1.6449, reproduces all three printed digits at once).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ge {

struct LimitSettings {
  double kAlpha = 1.645;  // k_(1-alpha): quantile for the error of the first kind
  double kBeta = 1.645;   // k_(1-beta): quantile for the error of the second kind
  double gamma = 0.05;    // 1 - gamma is the probability of the coverage interval
};

// Why settings are unusable, or nothing: the quantiles must be finite and
// positive, gamma strictly between 0 and 1.
std::optional<std::string> checkLimitSettings(const LimitSettings& s);

// u~(y~) of one evaluation: must be finite, non-negative and non-decreasing
// for y~ >= 0.
using UncertaintyAtTrueValue = std::function<double(double)>;

struct CharacteristicLimits {
  double value = 0;              // primary result y
  double u = 0;                  // its standard uncertainty u(y)
  double decisionThreshold = 0;  // y*
  std::optional<double> detectionLimit;  // y#; empty when it does not exist
  std::string detectionLimitNote;        // why it does not exist; empty when it does
  double coverageLow = 0;        // y<, never below 0
  double coverageHigh = 0;       // y>
  double bestEstimate = 0;       // y^, never below 0
  double bestEstimateU = 0;      // u(y^)
  bool detected = false;         // y > y*: the physical effect is recognised
};

// The limits of one result y with u(y) (finite, u >= 0) under u~. Settings
// must pass checkLimitSettings.
CharacteristicLimits characteristicLimits(double value, double u, const UncertaintyAtTrueValue& uTilde,
                                          const LimitSettings& settings);

// The smallest y# > y* with y# = y* + kBeta u~(y#), or empty when u~ grows
// so fast that there is none.
std::optional<double> solveDetectionLimit(double decisionThreshold, double kBeta,
                                          const UncertaintyAtTrueValue& uTilde);

// The probabilistically symmetric coverage interval and the best estimate of
// a non-negative measurand, filled into `out` from out.value and out.u.
void coverageAndBestEstimate(double gamma, CharacteristicLimits& out);

struct CountingModel {
  double grossCounts = 0;        // N_G >= 0
  double liveTimeSeconds = 0;    // T > 0
  double continuumCounts = 0;    // N_B >= 0
  double continuumVariance = 0;  // u^2(N_B) >= 0
  double backgroundRate = 0;     // R_0 (counts per second), may be negative after its own subtraction
  double backgroundRateU = 0;    // u(R_0) >= 0
  double w = 1;                  // calibration factor > 0
  double wRelU = 0;              // u_rel(w) >= 0, as a fraction
};

// u^2(N_B) = R N_B of a continuum estimated from side channels, with
// R = peakChannels / (2 sideChannelsEachSide).
double sideChannelContinuumVariance(double continuumCounts, double widthRatio);

// Why a model is unusable ("gross counts must be ..."), or nothing.
std::optional<std::string> checkCountingModel(const CountingModel& m);

// a = w ((N_G - N_B)/T - R_0) and u(a) of a valid model.
double countingValue(const CountingModel& m);
double countingUncertainty(const CountingModel& m);
// u~(a~) of a valid model.
double countingUncertaintyAt(const CountingModel& m, double trueValue);

struct CountingLimits {
  CharacteristicLimits limits;  // meaningful when error is empty
  std::string error;            // the first unusable input, as checkCountingModel/checkLimitSettings say
  bool ok() const { return error.empty(); }
};

CountingLimits countingLimits(const CountingModel& m, const LimitSettings& settings = {});

}  // namespace ge
