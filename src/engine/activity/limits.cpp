#include "engine/activity/limits.h"

#include <algorithm>
#include <cmath>

#include "engine/activity/statistics.h"

namespace ge {

namespace {

bool finite(double v) { return std::isfinite(v); }

// The fixed-point iteration y <- y* + kBeta u~(y) climbs monotonically to
// the smallest solution from below, since u~ does not decrease; it slows
// down as kBeta u~' approaches 1, so after a while the solution is bracketed
// and bisected instead.
constexpr int kFixedPointSteps = 200;
constexpr double kRelTolerance = 1e-14;
// Past this, u~ has kept up with the value all the way: there is no solution.
constexpr double kNoSolutionBound = 1e300;
constexpr double kTinyStart = 1e-290;
constexpr double kPastSolution = 1e-9;

double excess(double y, double threshold, double kBeta, const UncertaintyAtTrueValue& uTilde) {
  return y - threshold - kBeta * uTilde(y);
}

}  // namespace

std::optional<std::string> checkLimitSettings(const LimitSettings& s) {
  if (!finite(s.kAlpha) || s.kAlpha <= 0) return "k_alpha must be a positive number";
  if (!finite(s.kBeta) || s.kBeta <= 0) return "k_beta must be a positive number";
  if (!finite(s.gamma) || s.gamma <= 0 || s.gamma >= 1) return "gamma must lie between 0 and 1";
  return std::nullopt;
}

std::optional<double> solveDetectionLimit(double decisionThreshold, double kBeta,
                                          const UncertaintyAtTrueValue& uTilde) {
  // With u~(0) = 0 (nothing but the signal itself is uncertain) y* = 0 is a
  // solution too; the detection limit is the one above it, reached from
  // any positive start.
  double y = decisionThreshold > 0 ? decisionThreshold : kTinyStart;
  const double first = decisionThreshold + kBeta * uTilde(y);
  if (!finite(first) || first <= y) return std::nullopt;
  for (int i = 0; i < kFixedPointSteps; ++i) {
    const double next = decisionThreshold + kBeta * uTilde(y);
    if (!finite(next)) return std::nullopt;
    if (std::abs(next - y) <= kRelTolerance * next) return next;
    y = next;
  }
  // y is still below the solution; double until clearly past it, then
  // bisect. "Clearly": far out the two sides of the equation agree to the
  // last digits when u~ grows as fast as the value, which is no solution.
  double lo = y, hi = 2 * y;
  while (excess(hi, decisionThreshold, kBeta, uTilde) <= kPastSolution * hi) {
    lo = hi;
    hi *= 2;
    if (!finite(hi) || hi > kNoSolutionBound) return std::nullopt;
  }
  for (int i = 0; i < 200 && hi - lo > kRelTolerance * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid, decisionThreshold, kBeta, uTilde) < 0 ? lo : hi) = mid;
  }
  return hi;
}

void coverageAndBestEstimate(double gamma, CharacteristicLimits& out) {
  const double y = out.value, u = out.u;
  if (!(u > 0)) {
    // No spread: the measurand is the value itself, or 0 if that is negative.
    out.coverageLow = out.coverageHigh = out.bestEstimate = std::max(y, 0.0);
    out.bestEstimateU = 0;
    return;
  }
  // Below -37 standard uncertainties omega underflows; no measurement lands
  // there, so the ratio is held at that bound.
  const double x = std::max(y / u, -37.0);
  const double omega = normalCdf(x);
  const double kp = normalQuantile(omega * (1 - gamma / 2));
  // q is close to 1; its quantile is taken from the upper tail omega gamma/2.
  const double kq = -normalQuantile(omega * gamma / 2);
  out.coverageLow = std::max(y - kp * u, 0.0);
  out.coverageHigh = y + kq * u;
  out.bestEstimate = y + u * normalHazardLower(x);
  out.bestEstimateU = std::sqrt(std::max(u * u - (out.bestEstimate - y) * out.bestEstimate, 0.0));
}

CharacteristicLimits characteristicLimits(double value, double u, const UncertaintyAtTrueValue& uTilde,
                                          const LimitSettings& settings) {
  CharacteristicLimits out;
  out.value = value;
  out.u = u;
  out.decisionThreshold = settings.kAlpha * uTilde(0);
  out.detectionLimit = solveDetectionLimit(out.decisionThreshold, settings.kBeta, uTilde);
  if (!out.detectionLimit)
    out.detectionLimitNote =
        "no detection limit exists: the uncertainty grows with the true value as fast as 1/k_beta or faster";
  out.detected = value > out.decisionThreshold;
  coverageAndBestEstimate(settings.gamma, out);
  return out;
}

double sideChannelContinuumVariance(double continuumCounts, double widthRatio) {
  return widthRatio * continuumCounts;
}

std::optional<std::string> checkCountingModel(const CountingModel& m) {
  if (!finite(m.grossCounts) || m.grossCounts < 0) return "gross counts must be a number >= 0";
  if (!finite(m.liveTimeSeconds) || m.liveTimeSeconds <= 0) return "the counting time must be a number > 0";
  if (!finite(m.continuumCounts) || m.continuumCounts < 0) return "the continuum counts must be a number >= 0";
  if (!finite(m.continuumVariance) || m.continuumVariance < 0)
    return "the continuum variance must be a number >= 0";
  if (!finite(m.backgroundRate)) return "the background rate must be a number";
  if (!finite(m.backgroundRateU) || m.backgroundRateU < 0)
    return "the background rate uncertainty must be a number >= 0";
  if (!finite(m.w) || m.w <= 0) return "the calibration factor w must be a number > 0";
  if (!finite(m.wRelU) || m.wRelU < 0) return "the relative uncertainty of w must be a number >= 0";
  return std::nullopt;
}

double countingValue(const CountingModel& m) {
  return m.w * ((m.grossCounts - m.continuumCounts) / m.liveTimeSeconds - m.backgroundRate);
}

namespace {

// Variance of the net count rate with gross counts `gross`.
double netRateVariance(const CountingModel& m, double gross) {
  const double t2 = m.liveTimeSeconds * m.liveTimeSeconds;
  return gross / t2 + m.continuumVariance / t2 + m.backgroundRateU * m.backgroundRateU;
}

}  // namespace

double countingUncertainty(const CountingModel& m) {
  const double a = countingValue(m);
  return std::sqrt(m.w * m.w * netRateVariance(m, m.grossCounts) + a * a * m.wRelU * m.wRelU);
}

double countingUncertaintyAt(const CountingModel& m, double trueValue) {
  // The gross counts a true value would give on average; never below 0, as
  // a negative true value (met only while bracketing) cannot give fewer counts.
  const double gross =
      std::max(m.liveTimeSeconds * (trueValue / m.w + m.backgroundRate) + m.continuumCounts, 0.0);
  return std::sqrt(m.w * m.w * netRateVariance(m, gross) + trueValue * trueValue * m.wRelU * m.wRelU);
}

CountingLimits countingLimits(const CountingModel& m, const LimitSettings& settings) {
  CountingLimits out;
  if (auto e = checkLimitSettings(settings)) {
    out.error = *e;
    return out;
  }
  if (auto e = checkCountingModel(m)) {
    out.error = *e;
    return out;
  }
  out.limits = characteristicLimits(
      countingValue(m), countingUncertainty(m), [&m](double a) { return countingUncertaintyAt(m, a); },
      settings);
  if (!out.limits.detectionLimit)
    out.limits.detectionLimitNote =
        "no detection limit exists: k_beta times the relative uncertainty of w is 1 or more";
  return out;
}

}  // namespace ge
