#include "engine/batch/activity.h"

#include <cmath>

namespace ge {

BackgroundRate backgroundRate(float net, float netError, double liveTimeSeconds) {
  return {static_cast<float>(net / liveTimeSeconds), netError / liveTimeSeconds};
}

SpecificActivity specificActivity(float net, float netError, double liveTimeSeconds, double massGrams,
                                  double efficiency, double yield, const BackgroundRate& background) {
  // Each step in the order the results have always been computed in: the
  // rounding of every division is part of the numbers in the result files.
  const double rate = net / liveTimeSeconds - background.rate;
  const double a = rate / efficiency / yield;
  const double dn = netError;
  const double da = std::sqrt(background.error * background.error + dn * dn / (liveTimeSeconds * liveTimeSeconds)) /
                    efficiency / yield;
  return {1000 * a / massGrams, 1000 * da / massGrams};
}

}  // namespace ge
