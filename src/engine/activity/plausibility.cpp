#include "engine/activity/plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ge {

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// A date as YYYY-MM-DD for messages (proleptic Gregorian calendar).
std::string dayText(std::int64_t t) {
  std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  // Howard Hinnant's civil_from_days.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return text;
}

}  // namespace

std::optional<std::string> calibrationProblem(const AnalysisResult& analysis,
                                              const CalibrationCheckOptions& options) {
  std::vector<const FoundPeak*> strong;
  for (const FoundPeak& p : analysis.peaks)
    if (p.significance >= options.strongSignificance) strong.push_back(&p);
  if (strong.size() < options.minimumPeaks) return std::nullopt;
  std::sort(strong.begin(), strong.end(),
            [](const FoundPeak* a, const FoundPeak* b) { return a->significance > b->significance; });
  if (strong.size() > options.strongestPeaks) strong.resize(options.strongestPeaks);
  std::string unexplained;
  std::size_t missing = 0;
  for (const FoundPeak* p : strong) {
    if (!p->assigned.empty()) continue;
    ++missing;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", p->energy);
    unexplained += (unexplained.empty() ? "" : ", ") + std::string(text);
  }
  const double explained = static_cast<double>(strong.size() - missing) / static_cast<double>(strong.size());
  if (explained >= options.minimumExplainedShare) return std::nullopt;
  return "the energy calibration (" + std::string(calibrationSourceName(analysis.calibration.source)) +
         ") leaves " + std::to_string(missing) + " of the " + std::to_string(strong.size()) +
         " strongest peaks on no known line (at " + unexplained + " keV): it does not fit this spectrum";
}

std::optional<std::string> calibrationRangeProblem(double aa, double bb, double cc, std::size_t channels) {
  const double n = static_cast<double>(std::max<std::size_t>(channels, 1));
  const double first = aa + bb + cc, last = aa * n + bb + cc * n * n;
  const std::string which = "E(ch) = " + number(aa) + " ch + " + number(bb) + " + " + number(cc) + " ch^2";
  if (!std::isfinite(first) || !std::isfinite(last) || !(aa + 2 * cc > 0) || !(aa + 2 * cc * n > 0))
    return which + " does not rise over the spectrum's " + std::to_string(channels) + " channels";
  if (first < -1000 || last > 1e5)
    return which + " puts the spectrum at " + number(first) + " to " + number(last) +
           " keV, outside -1000 keV to 100 MeV";
  return std::nullopt;
}

std::optional<std::string> efficiencyCurveProblem(const EfficiencyCurve& curve) {
  if (!(curve.energyMinKev > 0) || !(curve.energyMaxKev >= curve.energyMinKev) || curve.coefficients.empty())
    return "the efficiency curve has no energy range";
  const double l0 = std::log(curve.energyMinKev), l1 = std::log(curve.energyMaxKev);
  constexpr int kPoints = 64;
  for (int i = 0; i < kPoints; ++i) {
    const double e = std::exp(l0 + (l1 - l0) * i / (kPoints - 1));
    const double eps = evaluateEfficiency(curve, e).efficiency;
    if (!std::isfinite(eps) || !(eps > 1e-12) || eps > 1)
      return "the efficiency curve gives " + number(eps) + " at " + number(e) +
             " keV: a full-energy-peak efficiency lies between 1e-12 and 1";
  }
  return std::nullopt;
}

std::optional<std::string> boundsProblem(std::string_view what, double value, double lo, double hi,
                                         std::string_view unit) {
  if (std::isfinite(value) && value >= lo && value <= hi) return std::nullopt;
  const std::string u = unit.empty() ? std::string() : " " + std::string(unit);
  return std::string(what) + " " + number(value) + u + " is outside " + number(lo) + " to " + number(hi) + u;
}

std::optional<std::string> timingProblem(const CountTiming& timing) {
  if (auto p = boundsProblem("the live time", timing.liveTimeSeconds, kMinLiveTimeSeconds, kMaxLiveTimeSeconds, "s"))
    return p;
  if (timing.realTimeSeconds != 0) {
    if (auto p = boundsProblem("the real time", timing.realTimeSeconds, kMinLiveTimeSeconds, kMaxLiveTimeSeconds,
                               "s"))
      return p;
    // A little slack: files round the two times separately.
    if (timing.realTimeSeconds < timing.liveTimeSeconds * (1 - 1e-6) - 0.01)
      return "the real time " + number(timing.realTimeSeconds) + " s is shorter than the live time " +
             number(timing.liveTimeSeconds) + " s";
  }
  return std::nullopt;
}

std::optional<std::string> dateProblem(std::string_view what, std::int64_t t, std::int64_t now) {
  if (t < kEarliestDate) return std::string(what) + " " + dayText(t) + " is before 1900";
  if (t > now + kFutureSlackSeconds) return std::string(what) + " " + dayText(t) + " is in the future";
  return std::nullopt;
}

std::optional<std::string> dateOrderProblem(std::string_view earlierWhat, std::int64_t earlier,
                                            std::string_view laterWhat, std::int64_t later) {
  if (earlier <= later) return std::nullopt;
  return std::string(earlierWhat) + " is after " + std::string(laterWhat) + " (" + dayText(earlier) + " > " +
         dayText(later) + ")";
}

std::optional<std::string> certificateDatesProblem(const std::vector<CertificateEntry>& entries,
                                                   std::optional<std::int64_t> start, std::int64_t now) {
  for (const CertificateEntry& e : entries) {
    const std::string what = e.nuclide + "'s reference date";
    if (start)
      if (auto p = dateOrderProblem(what, e.referenceTime, "the start of the count", *start)) return p;
    if (auto p = dateProblem(what, e.referenceTime, now)) return p;
  }
  return std::nullopt;
}

std::optional<std::string> sampleDatesProblem(std::optional<std::int64_t> start, std::optional<std::int64_t> reference,
                                              std::optional<std::int64_t> seal, std::int64_t now) {
  if (start)
    if (auto p = dateProblem("the start of the count", *start, now)) return p;
  const std::pair<const char*, std::optional<std::int64_t>> dates[] = {{"the reference date", reference},
                                                                      {"the seal date", seal}};
  for (const auto& [what, t] : dates) {
    if (!t) continue;
    if (start)
      if (auto p = dateOrderProblem(what, *t, "the start of the count", *start)) return p;
    if (auto p = dateProblem(what, *t, now)) return p;
  }
  return std::nullopt;
}

}  // namespace ge
