// Start values of a multiplet fit: peaks found in the region's smoothed
// second difference, widths from the half-maximum crossings, areas from a
// small linear least-squares fit of the net counts at those centroids and
// widths, the background from the region's ends.
#pragma once

#include <vector>

#include "engine/peakfit/multiplet_model.h"

namespace ge::peakfit {

// Centroids (ascending, channels) of at most `count` peaks in the counts
// n[0..npts-1] of channels lo..: the strongest maxima of the significance of
// the smoothed negative second difference. sigmaHint > 0 fixes the smoothing
// width; otherwise widths of 1, 2 and 4 channels are tried and the one whose
// `count` best maxima are most significant is taken. Fewer than `count`
// centroids when the region holds fewer maxima.
std::vector<double> findPeaks(const double* n, int lo, int npts, int count, double sigmaHint);

// Fills p[0 .. layout.count - 1] with start values for peaks at `centroids`
// (one per peak of the layout, inside the region). startSigma > 0 is taken
// as every free or shared start width. Every value is finite; widths are
// at least 0.5 channel and the model is positive at the region's ends.
void startParameters(const MultipletModel& model, const double* n, const std::vector<double>& centroids,
                     double startSigma, double* p);

}  // namespace ge::peakfit
