// Checks that keep numbers which cannot be results from passing as results:
// an energy calibration that does not explain its spectrum, an efficiency
// curve outside (0, 1], dates out of order or out of any laboratory's time,
// magnitudes beyond physical bounds. Each check gives nothing when the
// input can be used, else one sentence saying why not; the callers refuse
// the evaluation with it. The bounds are wide on purpose: they stop typing
// errors and edited files, never a real measurement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/analysis/analysis.h"

namespace ge {

// ---- calibration against the spectrum ---------------------------------------
//
// The strongest peaks of a gamma spectrum lie on known lines (or are the
// annihilation, escape or sum peaks the identification names). A stored
// calibration a few tenths of a percent off moves every line out of its
// match window: the activities computed from it would miss the true lines
// and report the nuclides as absent, so it is refused first.

struct CalibrationCheckOptions {
  // Peaks at least this many standard deviations strong are judged.
  double strongSignificance = 20;
  // At most this many of the strongest; with fewer than `minimumPeaks`
  // strong peaks there is too little to judge, and the calibration is taken.
  std::size_t strongestPeaks = 8;
  std::size_t minimumPeaks = 3;
  // Refused when fewer than this share of them lie on known lines.
  double minimumExplainedShare = 0.5;
};

// Nothing when the calibration of `analysis` explains its strongest peaks
// (or there are too few to tell); else why not, naming the peaks left
// unexplained.
std::optional<std::string> calibrationProblem(const AnalysisResult& analysis,
                                              const CalibrationCheckOptions& options = {});

// Nothing when E(ch) = aa ch + bb + cc ch^2 rises over channels 1 to
// `channels` and keeps its energies within -1000 keV to 100 MeV there.
std::optional<std::string> calibrationRangeProblem(double aa, double bb, double cc, std::size_t channels);

// ---- efficiencies -----------------------------------------------------------

// Nothing when the curve gives an efficiency in (1e-12, 1] everywhere in
// its energy range (checked at 64 energies spread evenly in ln E); a
// detector counts no more photons than arrive, and below 1e-12 no peak is
// ever seen.
std::optional<std::string> efficiencyCurveProblem(const EfficiencyCurve& curve);

// ---- magnitudes -------------------------------------------------------------

// Documented bounds of the physical inputs.
inline constexpr double kMinLiveTimeSeconds = 1e-3;
inline constexpr double kMaxLiveTimeSeconds = 1e9;  // about 32 years
inline constexpr double kMinMassKg = 1e-9;          // 1 microgram
inline constexpr double kMaxMassKg = 1e4;           // 10 tonnes
inline constexpr double kMinActivityBq = 1e-6;
inline constexpr double kMaxActivityBq = 1e15;
inline constexpr double kMaxMatchToleranceKev = 50;

// Nothing when lo <= value <= hi (and finite); else "WHAT V UNIT is outside
// LO to HI UNIT".
std::optional<std::string> boundsProblem(std::string_view what, double value, double lo, double hi,
                                         std::string_view unit);

// The count's times: live time within its bounds, real time (when given)
// not below it and within the same bounds.
std::optional<std::string> timingProblem(const CountTiming& timing);

// ---- dates ------------------------------------------------------------------

inline constexpr std::int64_t kEarliestDate = -2208988800;  // 1900-01-01T00:00:00
inline constexpr std::int64_t kFutureSlackSeconds = 86400;   // one day (clocks, time zones)

// Nothing when `t` (seconds from 1970) lies from 1900-01-01 to `now` plus one
// day; `what` names the date in the sentence.
std::optional<std::string> dateProblem(std::string_view what, std::int64_t t, std::int64_t now);

// Nothing when the date `earlier` is not after `later` (a reference, seal or
// certificate date and the start of the count).
std::optional<std::string> dateOrderProblem(std::string_view earlierWhat, std::int64_t earlier,
                                            std::string_view laterWhat, std::int64_t later);

// Every date of a certificate not after the start of the count (when
// known) and within the bounds; the order is said first.
std::optional<std::string> certificateDatesProblem(const std::vector<CertificateEntry>& entries,
                                                   std::optional<std::int64_t> start, std::int64_t now);

// The dates of one sample: the start of the count (when known), and the
// reference and seal dates, each within the bounds and not after the start.
std::optional<std::string> sampleDatesProblem(std::optional<std::int64_t> start, std::optional<std::int64_t> reference,
                                              std::optional<std::int64_t> seal, std::int64_t now);

}  // namespace ge
