// The whole evaluation of one sample spectrum in one call: the automatic
// analysis (peaks, calibration, identification), the same for a background
// spectrum, then activities, characteristic limits and budgets per nuclide,
// and the indices for building materials.
//
// Which emitters may be in the spectrum is the identification's answer, so
// that a peak which happens to lie on a line of a nuclide that is not there
// does not report it; the nuclides that are always asked for (by default
// K-40, Ra-226, Th-232 and Cs-137: the indices need the first three) are
// added, and U-235 and U-238 wherever Ra-226 is (their 185.7 keV line shares
// Ra-226's 186 keV peak). Every gamma line of these emitters (of at least
// `windowMinProbability`) that has no found peak is measured in a window of
// +-1.5 FWHM around it, its continuum estimated from side channels
// (N_B = R n_side, u^2(N_B) = R N_B, R = b / 2L, L = b/2 but at least 3
// channels on each side). So a nuclide that is not there gets its decision
// threshold and detection limit instead of an invented activity, and a weak
// line counts whether or not the noise lifted it over the search threshold
// (taking only the found ones would bias weak nuclides upwards).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/activity/activity.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/indices.h"
#include "engine/analysis/analysis.h"
#include "engine/library/nuclide_library.h"

namespace ge {

struct ChainSpectrum {
  std::vector<std::int32_t> counts;  // counts[0] is channel 1
  CountTiming timing;
  AnalysisOptions analysis;  // its calibration; `library` is set by the chain
};

// The activities of a whole sample scale u by the Birge ratio when a
// nuclide's lines scatter more than their uncertainties allow: with a dozen
// lines of one chain, a shared peak or a summing effect no model holds would
// otherwise leave the combined uncertainty too small (the line scatter is
// then its own entry of the budget).
inline ActivityOptions sampleActivityOptions() {
  ActivityOptions o;
  o.inflateByBirge = true;
  return o;
}

struct SampleChainOptions {
  ActivityOptions activity = sampleActivityOptions();  // emitters are filled in by the chain
  std::vector<std::string> alwaysReported{"K-40", "Ra-226", "Th-232", "Cs-137"};
  double windowMinProbability = 0.01;  // lines weaker than this get no window
  // U-235 from U-238 in the natural ratio when its own lines are not found
  // (for the 186 keV peak it shares with Ra-226).
  bool naturalUranium = true;
  IndexOptions indices;
};

struct SampleChainResult {
  AnalysisResult analysis;
  std::optional<AnalysisResult> backgroundAnalysis;
  ActivityInput input;                // the peaks the activities were computed from
  std::vector<std::string> emitters;  // as passed to the activities
  ActivityResult activities;
  std::optional<IndicesResult> indices;  // with a mass; its error says why none
  std::vector<std::string> notes;        // windows not measured, and why
  std::string error;                     // the analysis or the activities refused
  bool ok() const { return error.empty(); }
};

// The peaks of an analysis as the efficiency calibration takes them.
std::vector<PeakArea> peakAreasOf(const AnalysisResult& analysis);

// The peaks of an analysis as the activities take them.
std::vector<SamplePeak> samplePeaksOf(const AnalysisResult& analysis);

// The emitters whose lines measure `nuclide`'s result (the nuclide it is
// reported as, and every short-lived member of that chain), library order.
std::vector<std::string> chainOf(const NuclideLibrary& library, const std::string& nuclide);

// The window measurement of a line at `energyKev` in `counts` under the
// analysis's calibration and width. A side band that reaches into a found
// peak is dropped and the other one doubled. Empty when the window does not
// fit in the spectrum, or it or both bands reach into found peaks.
std::optional<SamplePeak> windowMeasurement(const std::vector<std::int32_t>& counts, const AnalysisResult& analysis,
                                            double energyKev);

// A background spectrum analysed once for many samples.
struct AnalysedBackground {
  AnalysisResult analysis;
  BackgroundSpectrum peaks;           // the found ones
  std::vector<std::int32_t> counts;   // for window measurements where none was found
  std::string error;  // the analysis refused it
  bool ok() const { return error.empty(); }
};

AnalysedBackground analyzeBackground(const ChainSpectrum& background, const NuclideLibrary& library);

// Each peak of the sample (found or window) is matched in the background by a
// found peak there, or else by a window measurement at the same energy, so
// that the background's weak lines are subtracted whether or not its own
// search found them.
SampleChainResult evaluateSample(const ChainSpectrum& sample, const AnalysedBackground* background,
                                 const EfficiencyCurve& efficiency, const NuclideLibrary& library,
                                 const SampleChainOptions& options = {});

// The same, analysing the background first.
SampleChainResult evaluateSample(const ChainSpectrum& sample, const std::optional<ChainSpectrum>& background,
                                 const EfficiencyCurve& efficiency, const NuclideLibrary& library,
                                 const SampleChainOptions& options = {});

}  // namespace ge
