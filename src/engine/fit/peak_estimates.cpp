#include "engine/fit/peak_estimates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/fit/gauss_fit.h"

namespace ge {

namespace {

// Smallest region width hi - lo, so a region holds at least 9 channels.
constexpr int kMinRegionWidth = 8;

// A channel computed in Double, as a whole number that cannot overflow: far
// outside the spectrum it only has to stay far outside.
int channelFloor(double x) {
  constexpr double kFar = 1e9;
  if (std::isnan(x)) return -static_cast<int>(kFar);
  return static_cast<int>(std::clamp(std::floor(x), -kFar, kFar));
}

// Fits the Single fields the results are stored in (false for NaN too).
bool storable(double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

using Counts = std::span<const int32_t>;

bool insideSpectrum(Counts counts, int64_t i) { return i >= 1 && i <= static_cast<int64_t>(counts.size()); }

// Count of channel i (from 1).
int32_t at(Counts counts, int64_t i) { return counts[static_cast<std::size_t>(i - 1)]; }

int32_t countAt(Counts counts, int64_t i) { return insideSpectrum(counts, i) ? at(counts, i) : 0; }

// Steps shared by both start-value routines: the first highest channel, the
// background from the two end counts, the height above it.
StartValues peakAndBackground(Counts counts, int lo, int hi, float previousPeak) {
  StartValues v;
  v.lo = lo;
  v.hi = hi;
  v.peakChannel = previousPeak;
  // Channels outside the spectrum count 0 and can never be the highest.
  int32_t ymx = 0;
  const int first = std::max(lo, 1);
  const int last = static_cast<int>(std::min<int64_t>(hi, static_cast<int64_t>(counts.size())));
  for (int i = first; i <= last; ++i) {
    if (at(counts, i) > ymx) {
      ymx = at(counts, i);
      v.peakChannel = static_cast<float>(i);
    }
  }
  v.par[3] = v.peakChannel;
  // The end counts are summed as whole numbers before halving (64-bit here,
  // so two large counts cannot overflow).
  const double bg = static_cast<double>(static_cast<int64_t>(countAt(counts, lo)) + countAt(counts, hi)) / 2;
  v.par[1] = ymx - bg;
  v.par[5] = bg;
  return v;
}

// Number of channels above half maximum, walking left and then right from
// the peak channel (which is counted on both walks). The walks stop at
// channel 1 and at chancount: past them there is no count of this spectrum.
int halfMaxWidth(Counts counts, double peak, double threshold) {
  const double start = std::floor(peak);
  if (!insideSpectrum(counts, static_cast<int64_t>(std::clamp(start, -1.0, 1e9)))) return 0;
  const auto p = static_cast<int64_t>(start);
  int w = 0;
  for (int64_t i = p; insideSpectrum(counts, i) && at(counts, i) > threshold; --i) ++w;
  for (int64_t i = p; insideSpectrum(counts, i) && at(counts, i) > threshold; ++i) ++w;
  return w;
}

void growTo(StartValues& v, double halfWidthSigmas) {
  const double c = v.par[3];
  const double s = v.par[2];
  const int left = channelFloor(c - halfWidthSigmas * s);
  const int right = channelFloor(c + halfWidthSigmas * s);
  if (v.lo > left) v.lo = left;
  if (v.hi < right) v.hi = right;
}

void ensureMinimumWidth(StartValues& v) {
  if (v.hi - v.lo < kMinRegionWidth) {
    const int d = kMinRegionWidth - (v.hi - v.lo);
    v.lo = v.lo - d / 2;
    v.hi = v.hi + (d - d / 2);
  }
}

// Height to area, and the start background slope.
void finishStart(StartValues& v) {
  v.par[1] = v.par[1] * kGaussNorm * v.par[2];
  v.par[4] = 0.0001;
}

}  // namespace

StartValues startFromCounts(std::span<const int32_t> counts, int lo, int hi, int widen, float previousPeak) {
  StartValues v = peakAndBackground(counts, lo, hi, previousPeak);
  const double threshold = v.par[5] + v.par[1] / 2;
  const int w = halfMaxWidth(counts, v.par[3], threshold);
  v.par[2] = (w - 1) / 2.65;
  if (v.par[2] < 1) v.par[2] = 1;
  finishStart(v);
  if (widen == 1) growTo(v, 5);
  ensureMinimumWidth(v);
  return v;
}

std::optional<StartValues> startFromCalibration(std::span<const int32_t> counts, int lo, int hi,
                                                const EnergyCalibration& energy, const WidthCalibration& width,
                                                float previousPeak) {
  StartValues v = peakAndBackground(counts, lo, hi, previousPeak);
  const double e = energyOfChannel(energy, v.peakChannel);
  const double slope = localSlope(energy, v.par[3]);
  if (slope == 0) return std::nullopt;
  v.par[2] = sigmaAtEnergy(width, e) / slope;
  finishStart(v);
  // A slope near 0 gives a width (and an area) that no Single field can
  // hold: no better than no width at all.
  if (!storable(v.par[2]) || !storable(v.par[1])) return std::nullopt;
  growTo(v, 7.0);
  ensureMinimumWidth(v);
  return v;
}

NetArea netArea(std::span<const int32_t> counts, const std::array<double, 21>& fitpar, int status) {
  NetArea a;
  if (status != kFitConverged && status != kFitSettled) return a;
  const double c = fitpar[3];
  const double s = fitpar[2];
  const double b1 = fitpar[4];
  const double b0 = fitpar[5];
  const int l1 = channelFloor(c - 3 * s) - 2;
  const int l2 = channelFloor(c + 3 * s) + 2;
  if (!insideSpectrum(counts, l1) || !insideSpectrum(counts, l2)) {
    a.outside = true;
    return a;
  }
  int64_t gross = 0;
  for (int i = l1; i <= l2; ++i) gross += at(counts, i);
  const int n = l2 - l1 + 1;
  // Channel i spans i - 1 .. i: the integral of the line from l1 - 1 to l2.
  double bg = n * (2 * b0 + b1 * (l1 + l2 - 1)) / 2;
  if (bg < 0) bg = 0;
  a.gross = static_cast<double>(gross);
  a.bg = bg;
  a.net = a.gross - bg;
  // Counts below 0 exist only in a broken file; they must not make a NaN.
  a.sigma = std::sqrt(std::max(0.0, a.gross + bg));
  return a;
}

}  // namespace ge
