// Peak search: the continuum under the peaks (SNIP), and a zero-area
// (top-hat) filter whose output divided by its standard deviation is each
// candidate's significance. Positions here are program channels (channel 1 is
// counts[0]); widths come from a WidthModel in channels.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/analysis/width_model.h"

namespace ge {

// The continuum by SNIP (statistics-sensitive non-linear iterative peak
// clipping) on LLS-transformed counts: the clipping window grows to about 1.5
// FWHM at each channel, so peaks are cut away and slower shapes (Compton
// continua, edges seen over many widths) stay. Counts are first smoothed over
// about half a FWHM so the clipping does not follow the noise downwards.
// Same size as `counts`; every value finite and >= 0.
std::vector<double> snipContinuum(const std::vector<double>& counts, const WidthModel& fwhmChannels);

struct PeakCandidate {
  int32_t channel = 0;       // program channel of the filter maximum
  double significance = 0;   // filter output / its standard deviation
  double fwhm = 0;           // width (channels) the filter was shaped for
};

// Candidates where the top-hat filter shaped for the local FWHM has a local
// maximum of at least `threshold` standard deviations. `signal` is what is
// searched (counts, or counts less fitted peaks), `variance` its Poisson
// variance per channel (same size). The filter has zero area, so a linear
// continuum adds nothing and needs no subtraction. Sorted by channel.
std::vector<PeakCandidate> searchPeaks(const std::vector<double>& signal, const std::vector<double>& variance,
                                       const WidthModel& fwhmChannels, double threshold);

// The same on raw counts (variance = counts).
std::vector<PeakCandidate> searchPeaks(const std::vector<double>& counts, const WidthModel& fwhmChannels,
                                       double threshold);

// A search that does not know the width: filters of FWHM 1.5 to about 60
// channels; each peak is kept at the narrowest filter that sees it with at
// least two thirds of the best significance any filter gives there (strong
// peaks are about as significant through any broader filter, and a broad
// filter adds neighbours up). Used to find the strong peaks that the width
// model is fitted to.
std::vector<PeakCandidate> searchPeaksAnyWidth(const std::vector<double>& counts, double threshold);

}  // namespace ge
