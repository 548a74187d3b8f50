// One peak region fitted as the program fits it, once the start values are
// in place: the solver over channels lo..hi of a spectrum's counts, then the
// net area under the peak, its width in keV and its energy, with the
// program's rule for results that do not fit where they are kept. The fit
// drivers store and show what this returns; the Python module returns it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/calibration/energy_calibration.h"
#include "engine/fit/gauss_fit.h"
#include "engine/fit/peak_estimates.h"

namespace ge {

// Reason of a fit refused because start values from the calibration meet a
// calibration whose slope aa + 2*cc*c is 0 at the peak (no width in channels
// can be had).
extern const char* const kZeroSlopeMessage;

struct RegionFitResult {
  FitSummary solver;      // as the solver ended (badRegion: nothing else was done)
  FitSummary summary;     // the end state to report: the solver's, or state 3 when unstorable
  NetArea net;
  double sigmaKev = 0;    // E(c + s) - E(c)
  double energy = 0;      // E(c)
  // The net area, its uncertainty or the sigma in keV does not fit the
  // Single fields results are kept in (a width or background beyond all
  // reason): the fit ends as state 3 with zeroPivot set, and the net area
  // and sigma in keV are 0.
  bool unstorable = false;
};

// `counts[i]` is channel i + 1. Runs the solver on channels lo..hi from
// fitpar(1..5) (results in fitpar, fiterr and dyda as fitGaussCounts leaves
// them), then the net area, the sigma in keV and the energy. A region that
// does not lie in 1..counts.size() or holds fewer than 6 channels is refused
// (solver.badRegion) and changes nothing.
RegionFitResult fitPeakRegion(std::span<const int32_t> counts, int lo, int hi, ParamVector& fitpar,
                              const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda,
                              const EnergyCalibration& cal);

}  // namespace ge
