// gammaeval-cli limits: the characteristic limits calculator. From the gross
// counts of a peak region, the continuum under it, an optional background
// peak rate and the calibration factor it prints the result, its
// uncertainty, the best estimate and coverage interval, the decision
// threshold and the detection limit as one JSON object.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/command_registry.h"
#include "engine/activity/limits.h"
#include "engine/activity/plausibility.h"

namespace {

struct LimitsOptions {
  double gross = 0;
  double time = 0;
  double continuum = 0;
  std::optional<double> widthRatio;
  std::optional<double> continuumU;
  double backgroundRate = 0;
  double backgroundRateU = 0;
  double w = 0;
  double wRelU = 0;
  ge::LimitSettings settings;
};

nlohmann::ordered_json limitsJson(const ge::CharacteristicLimits& l) {
  nlohmann::ordered_json j;
  j["value"] = l.value;
  j["u"] = l.u;
  j["best_estimate"] = l.bestEstimate;
  j["best_estimate_u"] = l.bestEstimateU;
  j["coverage"] = {l.coverageLow, l.coverageHigh};
  j["decision_threshold"] = l.decisionThreshold;
  j["detection_limit"] = l.detectionLimit ? nlohmann::ordered_json(*l.detectionLimit) : nlohmann::ordered_json();
  j["detection_limit_exists"] = l.detectionLimit.has_value();
  if (!l.detectionLimit) j["detection_limit_note"] = l.detectionLimitNote;
  j["detected"] = l.detected;
  return j;
}

int runLimits(const LimitsOptions& o) {
  ge::CountingModel m;
  m.grossCounts = o.gross;
  m.liveTimeSeconds = o.time;
  m.continuumCounts = o.continuum;
  // A time of 0 or less is said by the limits' own check below.
  if (auto p = o.time > 0 ? ge::boundsProblem("the counting time", o.time, ge::kMinLiveTimeSeconds,
                                               ge::kMaxLiveTimeSeconds, "s")
                          : std::nullopt) {
    std::cerr << "limits: " << *p << "\n";
    return 2;
  }
  if (o.widthRatio && !(*o.widthRatio >= 0)) {
    std::cerr << "limits: the width ratio must be a number >= 0\n";
    return 2;
  }
  if (o.continuumU && !(*o.continuumU >= 0)) {
    std::cerr << "limits: the continuum uncertainty must be a number >= 0\n";
    return 2;
  }
  // The continuum's variance: from side channels R N_B, or as the fit gave it.
  m.continuumVariance = o.widthRatio ? ge::sideChannelContinuumVariance(o.continuum, *o.widthRatio)
                                     : *o.continuumU * *o.continuumU;
  m.backgroundRate = o.backgroundRate;
  m.backgroundRateU = o.backgroundRateU;
  m.w = o.w;
  m.wRelU = o.wRelU;
  const ge::CountingLimits r = ge::countingLimits(m, o.settings);
  if (!r.ok()) {
    std::cerr << "limits: " << r.error << "\n";
    return 2;
  }
  std::cout << limitsJson(r.limits).dump() << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<LimitsOptions>();
  CLI::App* sub = app.add_subcommand(
      "limits", "Decision threshold, detection limit, coverage interval and best estimate (ISO 11929-1)");
  sub->add_option("--gross", o->gross, "N_G: gross counts in the peak region")->required();
  sub->add_option("--time", o->time, "T: live time (s)")->required();
  sub->add_option("--continuum", o->continuum, "N_B: continuum counts estimated under the peak")->required();
  auto* ratio = sub->add_option("--width-ratio", o->widthRatio,
                                "R = b/2L for b peak channels and L side channels on each side; "
                                "u^2(N_B) = R N_B");
  auto* cu = sub->add_option("--continuum-u", o->continuumU,
                             "u(N_B) of a continuum from a fit (instead of --width-ratio)");
  ratio->excludes(cu);
  cu->excludes(ratio);
  auto* bg = sub->add_option("--background-rate", o->backgroundRate,
                             "R_0: the peak's count rate in a separate background spectrum (1/s)");
  sub->add_option("--background-rate-u", o->backgroundRateU, "u(R_0) (1/s)")->needs(bg);
  sub->add_option("--w", o->w, "w: calibration factor, result per net count rate (e.g. Bq s)")->required();
  sub->add_option("--w-rel-u", o->wRelU, "u_rel(w): relative uncertainty of w as a fraction (0.0478 for 4.78 %)")
      ->required();
  sub->add_option("--k-alpha", o->settings.kAlpha, "k_(1-alpha), default 1.645");
  sub->add_option("--k-beta", o->settings.kBeta, "k_(1-beta), default 1.645");
  sub->add_option("--gamma", o->settings.gamma, "1 - gamma is the coverage probability, default 0.05");
  sub->footer(
      "a = w ((N_G - N_B)/T - R_0). Prints one JSON object: value, u, best_estimate, best_estimate_u, "
      "coverage [lower, upper] (probabilistically symmetric), decision_threshold, detection_limit (null "
      "when it does not exist), detection_limit_exists, detection_limit_note (only when it does not "
      "exist) and detected (value above the decision threshold). Unusable numbers exit with 2.");
  sub->callback([o, sub, &exitCode] {
    if (sub->count("--width-ratio") + sub->count("--continuum-u") != 1) {
      std::cerr << "limits: give the continuum's uncertainty with --width-ratio or --continuum-u\n";
      exitCode = 2;
      return;
    }
    exitCode = runLimits(*o);
  });
});

}  // namespace
