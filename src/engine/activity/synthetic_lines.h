// Synthetic fitted peaks from known activities: what a perfect peak
// analysis of a spectrum would report, with Poisson noise drawn from a seed.
// Tests and benchmarks use it to check the efficiency calibration and the
// activities against the truth they were made from.
//
// Every gamma line of the given emitters gives t_live A p eps(E) f counts
// (A the emitter's activity averaged over the count, f the line's
// correction factor); lines closer than one FWHM are one peak. A peak
// region of b channels (+-1.5 FWHM) holds the whole peak on a continuum of
// density c(E) = c0 exp(-E / c1) + c2 counts per keV; L side channels on
// each side estimate it, so N_B = R n_side with R = b / 2L.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/activity/activity.h"
#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/library/nuclide_library.h"

namespace ge {

struct EmitterActivityTruth {
  std::string nuclide;
  double meanActivityBq = 0;  // averaged over the count
};

struct SyntheticLineOptions {
  double liveTimeSeconds = 3600;
  double fwhmA = 1.0;        // FWHM(E) = sqrt(a + b E) keV
  double fwhmB = 0.002;
  double keVPerChannel = 0.5;
  double continuumC0 = 20, continuumC1 = 400, continuumC2 = 2;
  int sideChannels = 5;      // L on each side
  bool noiseless = false;
  std::uint64_t seed = 1;
  std::vector<LineCorrection> corrections;
};

// The peaks, sorted by energy, with the continuum under each (N_B and R N_B).
std::vector<SamplePeak> syntheticPeaks(const NuclideLibrary& library, const std::vector<EmitterActivityTruth>& truth,
                                       const EfficiencyCurve& efficiency, const SyntheticLineOptions& options);

// The same peaks as the efficiency calibration takes them.
std::vector<PeakArea> peakAreas(const std::vector<SamplePeak>& peaks);

}  // namespace ge
