// What the fit drivers compute around a solver run, as functions of the
// counts and the calibration: start values (from the counts or from the
// calibration), the net area of a fitted peak with its gross and background
// counts. Counts follow the Spectrum convention: counts[0] is channel 1, and
// a channel outside 1..counts.size() counts 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/calibration/energy_calibration.h"

namespace ge {

// Start values of a fit and the region it will cover.
struct StartValues {
  std::array<double, 6> par{};  // 1 area, 2 sigma, 3 centroid, 4 background slope, 5 background constant
  float peakChannel = 0;        // the first highest channel (the program's `ymax`)
  int lo = 0;                   // region after widening
  int hi = 0;
};

// `startadat`: centroid at the first highest channel of lo..hi (if no count
// is above 0 it stays `previousPeak`), background the mean of the two end
// counts, sigma from the half-maximum width / 2.65 (at least 1), area from
// height and sigma, slope 0.0001. widen = 1 grows lo/hi to +-5 sigma; any
// region is then widened to at least 9 channels. The half-maximum walks stop
// at the ends of the spectrum.
StartValues startFromCounts(std::span<const int32_t> counts, int lo, int hi, int widen, float previousPeak);

// `startkal`: as startFromCounts, but sigma = sigofe(E(c)) / (aa + 2*cc*c)
// and the region always grown to +-7 sigma. Empty when that slope is 0 (or
// so near 0 that the width or the area does not fit a Single).
std::optional<StartValues> startFromCalibration(std::span<const int32_t> counts, int lo, int hi,
                                                const EnergyCalibration& energy, const WidthCalibration& width,
                                                float previousPeak);

// Net area of a fitted peak over floor(c - 3s) - 2 .. floor(c + 3s) + 2.
struct NetArea {
  double gross = 0;   // counts in the window
  double bg = 0;      // integral of the fitted background over it, at least 0
  double net = 0;     // gross - bg
  double sigma = 0;   // sqrt(gross + bg)
  bool outside = false;  // the window leaves the spectrum: nothing summed
};

// The fitted peak the net area is taken under: slots 1..5 as the solver
// leaves them (only sigma, centroid and the background are used).
// A fit that ended in state 3 or 5 (no usable peak) gives all zeros.
NetArea netArea(std::span<const int32_t> counts, const std::array<double, 21>& fitpar, int status);

}  // namespace ge
