// One peak region fitted as the program fits it, over the counts of a whole
// spectrum: start values from the counts or from the calibration (the region
// grown around the peak), the solver, then the net area under the peak and
// the peak width in keV. Values in, values out: the program's fit drivers
// store and show the results, other callers (the Python module) return them.
//
// `spectrum[i]` is the count of channel i + 1; channels outside
// 1..spectrum.size() count as 0 and are never read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/fit/gauss_fit.h"

namespace ge {

// Reason of a fit refused because start values from the calibration meet a
// calibration whose slope aa + 2*cc*c is 0 at the peak.
extern const char* const kZeroSlopeMessage;

// The calibrations a region fit uses: energy E(ch) = aa*ch + bb + cc*ch^2 keV
// (ch from 1) and peak sigma(E) = ssa*E + ssb keV, at least 0.001 keV; the
// width line is kept in Singles, as the program has always kept it.
struct RegionCalibration {
  double aa = 1, bb = 0, cc = 0;
  float ssa = 0.001f, ssb = 0;

  double energy(double ch) const { return aa * ch + bb + cc * (ch * ch); }
  double slope(double ch) const { return aa + 2 * cc * ch; }
  float sigma(double e) const;
};

struct StartValues {
  std::array<double, 6> par{};  // fitpar 1..5: area, sigma, centroid, slope, constant
  float ymax = 0;               // channel of the first highest count (the centroid)
  int lo = 0;                   // the region, grown as below
  int hi = 0;
};

// Start values from the counts (`startadat`): centroid at the first highest
// channel of lo..hi (`previousYmax` when no count there is above 0),
// background the mean of the two end counts, sigma from the half-maximum
// width / 2.65 (at least 1), area from height and sigma, slope 0.0001.
// widen = 1 grows the region to +-5 sigma; any region is then widened to at
// least 9 channels. The half-maximum walks stop at channel 1 and at the last
// channel.
StartValues startFromCounts(std::span<const int32_t> spectrum, int lo, int hi, int widen, float previousYmax);

// Start values from the calibration (`startkal`): as startFromCounts, but
// sigma = sigma(E(c)) / slope(c) and the region always grown to +-7 sigma.
// Nothing when that slope is 0 (or so near 0 that the width or the area
// does not fit a Single): the caller refuses with kZeroSlopeMessage.
std::optional<StartValues> startFromCalibration(std::span<const int32_t> spectrum, int lo, int hi,
                                                const RegionCalibration& cal, float previousYmax);

// Net area of a fitted peak over floor(c - 3s) - 2 .. floor(c + 3s) + 2.
struct NetArea {
  double gross = 0;   // counts in the window
  double bg = 0;      // integral of the fitted background over it, at least 0
  double net = 0;     // gross - bg
  double sigma = 0;   // sqrt(gross + bg)
  bool outside = false;  // the window leaves the spectrum: nothing summed
};

// The net area for a fit that ended with `status` and parameters `fitpar`.
// States 3 and 5 give all zeros; so does a window outside the spectrum,
// with `outside` set.
NetArea netAreaOf(std::span<const int32_t> spectrum, const ParamVector& fitpar, int status);

// Peak sigma in keV from the fitted sigma and centroid: E(c + s) - E(c).
double sigmaKevOf(const ParamVector& fitpar, const RegionCalibration& cal);

struct RegionFitResult {
  FitSummary solver;      // as the solver ended (badRegion: nothing else done)
  FitSummary summary;     // the end state reported: the solver's, or state 3 when unstorable
  NetArea net;
  double sigmaKev = 0;
  double energy = 0;      // E(c)
  // A net area, its uncertainty or the sigma in keV that does not fit the
  // Single fields results are kept in: the fit ends as state 3 with
  // zeroPivot set, net area and sigma in keV 0.
  bool unstorable = false;
};

// Runs the solver on channels lo..hi from fitpar(1..5) (results in fitpar,
// fiterr, dyda as fitGaussCounts leaves them), then the net area, sigma in
// keV and energy. A region that does not lie in 1..spectrum.size() or holds
// fewer than 6 channels is refused (solver.badRegion) and changes nothing.
RegionFitResult fitPeakRegion(std::span<const int32_t> spectrum, int lo, int hi, ParamVector& fitpar,
                              const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda,
                              const RegionCalibration& cal);

}  // namespace ge
