#include "engine/fit/peak_region.h"

#include <cmath>
#include <limits>

namespace ge {

const char* const kZeroSlopeMessage =
    "a kalibráció meredeksége a csúcsnál nulla, a csúcsszélesség nem számolható";

namespace {

// Fits the Single fields the results are stored in (false for NaN too).
bool storable(double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

}  // namespace

RegionFitResult fitPeakRegion(std::span<const int32_t> counts, int lo, int hi, ParamVector& fitpar,
                              const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda,
                              const EnergyCalibration& cal) {
  RegionFitResult r;
  if (lo < 1 || hi > static_cast<int64_t>(counts.size()) || static_cast<int64_t>(hi) - lo + 1 < 6) {
    r.solver.badRegion = true;
    r.summary = r.solver;
    return r;
  }
  const auto region = counts.subspan(static_cast<std::size_t>(lo - 1), static_cast<std::size_t>(hi - lo + 1));
  r.solver = fitGaussCounts(region, lo, fitpar, fitflag, fiterr, dyda);
  r.summary = r.solver;
  if (r.solver.badRegion) return r;
  r.net = netArea(counts, fitpar, r.summary.status);
  r.sigmaKev = sigmaKevAt(cal, fitpar[3], fitpar[2]);
  r.energy = energyOfChannel(cal, fitpar[3]);
  // Callers keep these as Single. A fit that ran so far off that one of them
  // does not fit ends as a failed fit instead of leaving an infinity in the
  // tables and files.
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
