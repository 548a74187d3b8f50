// The batch evaluation's arithmetic as functions of its inputs: the
// background rate of a line, and a sample line's specific activity with its
// uncertainty. Units: counts, seconds, grams; activities in Bq/kg.
#pragma once

namespace ge {

// A line of a background spectrum: its net rate (counts per second, kept as
// Single, as the run stores it) and the rate's uncertainty.
struct BackgroundRate {
  float rate = 0;
  double error = 0;
};

// net / live time and netError / live time.
BackgroundRate backgroundRate(float net, float netError, double liveTimeSeconds);

struct SpecificActivity {
  double activity = 0;       // Bq/kg
  double activityError = 0;  // Bq/kg
};

// A = (net / t - background rate) / efficiency / yield, and
// dA = sqrt(background error^2 + netError^2 / t^2) / efficiency / yield, both
// per kg: 1000 * A / mass in grams. The caller has refused a time, mass,
// efficiency or yield of 0.
SpecificActivity specificActivity(float net, float netError, double liveTimeSeconds, double massGrams,
                                  double efficiency, double yield, const BackgroundRate& background);

}  // namespace ge
