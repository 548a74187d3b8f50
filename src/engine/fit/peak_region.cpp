#include "engine/fit/peak_region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ge {

const char* const kZeroSlopeMessage =
    "a kalibráció meredeksége a csúcsnál nulla, a csúcsszélesség nem számolható";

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

bool inside(std::span<const int32_t> spectrum, int64_t ch) {
  return ch >= 1 && ch <= static_cast<int64_t>(spectrum.size());
}

int32_t countAt(std::span<const int32_t> spectrum, int64_t ch) {
  return inside(spectrum, ch) ? spectrum[static_cast<std::size_t>(ch - 1)] : 0;
}

// Steps shared by both start-value routines: the first highest channel, the
// background from the two end counts, the height above it.
StartValues peakAndBackground(std::span<const int32_t> spectrum, int lo, int hi, float previousYmax) {
  StartValues v;
  v.lo = lo;
  v.hi = hi;
  v.ymax = previousYmax;
  // Channels outside the spectrum count 0 and can never be the highest.
  int32_t ymx = 0;
  const int first = std::max(lo, 1);
  const int last = static_cast<int>(std::min<int64_t>(hi, static_cast<int64_t>(spectrum.size())));
  for (int i = first; i <= last; ++i) {
    if (countAt(spectrum, i) > ymx) {
      ymx = countAt(spectrum, i);
      v.ymax = static_cast<float>(i);
    }
  }
  v.par[3] = v.ymax;
  // The end counts are summed as whole numbers before halving (64-bit here,
  // so two large counts cannot overflow).
  const double bg = static_cast<double>(static_cast<int64_t>(countAt(spectrum, lo)) + countAt(spectrum, hi)) / 2;
  v.par[1] = ymx - bg;
  v.par[5] = bg;
  return v;
}

// Number of channels above half maximum, walking left and then right from
// the peak channel (which is counted on both walks). The walks stop at
// channel 1 and at the last channel: past them there is no count of this
// spectrum.
int halfMaxWidth(std::span<const int32_t> spectrum, double peak, double threshold) {
  const double start = std::floor(peak);
  if (!inside(spectrum, static_cast<int64_t>(std::clamp(start, -1.0, 1e9)))) return 0;
  const auto p = static_cast<int64_t>(start);
  int w = 0;
  for (int64_t i = p; inside(spectrum, i) && countAt(spectrum, i) > threshold; --i) ++w;
  for (int64_t i = p; inside(spectrum, i) && countAt(spectrum, i) > threshold; ++i) ++w;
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

float RegionCalibration::sigma(double e) const {
  // Computed in Double and stored as Single before the floor is applied, so
  // a value that rounds to exactly 0.001 stays 0.001.
  const float s = static_cast<float>(static_cast<double>(ssa) * e + static_cast<double>(ssb));
  if (s < 0.001) return 0.001f;
  return s;
}

StartValues startFromCounts(std::span<const int32_t> spectrum, int lo, int hi, int widen, float previousYmax) {
  StartValues v = peakAndBackground(spectrum, lo, hi, previousYmax);
  const double threshold = v.par[5] + v.par[1] / 2;
  const int w = halfMaxWidth(spectrum, v.par[3], threshold);
  v.par[2] = (w - 1) / 2.65;
  if (v.par[2] < 1) v.par[2] = 1;
  finishStart(v);
  if (widen == 1) growTo(v, 5);
  ensureMinimumWidth(v);
  return v;
}

std::optional<StartValues> startFromCalibration(std::span<const int32_t> spectrum, int lo, int hi,
                                                const RegionCalibration& cal, float previousYmax) {
  StartValues v = peakAndBackground(spectrum, lo, hi, previousYmax);
  const double e = cal.energy(v.ymax);
  const double slope = cal.slope(v.par[3]);
  if (slope == 0) return std::nullopt;
  v.par[2] = cal.sigma(e) / slope;
  finishStart(v);
  // A slope near 0 gives a width (and an area) that no Single field can
  // hold: no better than no width at all.
  if (!storable(v.par[2]) || !storable(v.par[1])) return std::nullopt;
  growTo(v, 7.0);
  ensureMinimumWidth(v);
  return v;
}

NetArea netAreaOf(std::span<const int32_t> spectrum, const ParamVector& fitpar, int status) {
  NetArea a;
  if (status != kFitConverged && status != kFitSettled) return a;
  const double c = fitpar[3];
  const double s = fitpar[2];
  const double b1 = fitpar[4];
  const double b0 = fitpar[5];
  const int l1 = channelFloor(c - 3 * s) - 2;
  const int l2 = channelFloor(c + 3 * s) + 2;
  if (!inside(spectrum, l1) || !inside(spectrum, l2)) {
    a.outside = true;
    return a;
  }
  int64_t gross = 0;
  for (int i = l1; i <= l2; ++i) gross += countAt(spectrum, i);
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

double sigmaKevOf(const ParamVector& fitpar, const RegionCalibration& cal) {
  const double c = fitpar[3];
  const double s = fitpar[2];
  return s * (cal.aa + cal.cc * (2 * c + s));
}

RegionFitResult fitPeakRegion(std::span<const int32_t> spectrum, int lo, int hi, ParamVector& fitpar,
                              const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda,
                              const RegionCalibration& cal) {
  RegionFitResult r;
  if (lo < 1 || hi > static_cast<int64_t>(spectrum.size()) || hi - lo + 1 < 6) {
    r.solver.badRegion = true;
    r.summary = r.solver;
    return r;
  }
  const auto counts = spectrum.subspan(static_cast<std::size_t>(lo - 1), static_cast<std::size_t>(hi - lo + 1));
  r.solver = fitGaussCounts(counts, lo, fitpar, fitflag, fiterr, dyda);
  r.summary = r.solver;
  if (r.solver.badRegion) return r;
  r.net = netAreaOf(spectrum, fitpar, r.summary.status);
  r.sigmaKev = sigmaKevOf(fitpar, cal);
  r.energy = cal.energy(fitpar[3]);
  // Callers keep these as Single. A fit that ran so far off that one of them
  // does not fit (a width or background beyond all reason) ends as a failed
  // fit instead of leaving an infinity in the tables and files.
  if (!storable(r.net.net) || !storable(r.net.sigma) || !storable(r.sigmaKev)) {
    r.unstorable = true;
    r.summary.status = kFitWrongWay;
    r.summary.zeroPivot = true;
    r.net = NetArea{};
    r.sigmaKev = 0;
  }
  return r;
}

}  // namespace ge
