#include "engine/batch/activity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ge {
namespace {

TEST(Activity, BackgroundRateIsPerSecondAndKeptAsSingle) {
  const BackgroundRate b = backgroundRate(1234.5f, 40.0f, 80000);
  EXPECT_EQ(b.rate, static_cast<float>(1234.5 / 80000));
  EXPECT_DOUBLE_EQ(b.error, 40.0 / 80000);
}

// A sample whose true specific activity is known: a line of efficiency 2.5 %
// and yield 85 % from 50 Bq/kg in 500 g over 20000 s gives
// 50 * 0.5 * 0.025 * 0.85 * 20000 = 10625 net counts above the background.
TEST(Activity, RecoversTheActivityAboveTheBackground) {
  const double t = 20000, mass = 500, eff = 0.025, yield = 0.85;
  const BackgroundRate bg = backgroundRate(3000.0f, 80.0f, 60000);  // 0.05 cps
  const float net = static_cast<float>(10625 + bg.rate * t);
  const SpecificActivity a = specificActivity(net, 120.0f, t, mass, eff, yield, bg);
  EXPECT_NEAR(a.activity, 50.0, 1e-3);
  const double expectedError =
      1000 * std::sqrt(bg.error * bg.error + 120.0 * 120.0 / (t * t)) / eff / yield / mass;
  EXPECT_DOUBLE_EQ(a.activityError, expectedError);
}

TEST(Activity, WithoutBackgroundTheUncertaintyIsTheCountingOne) {
  const SpecificActivity a = specificActivity(1000.0f, 31.6f, 1000, 1, 0.5, 1, {});
  EXPECT_DOUBLE_EQ(a.activity, 1000 * (1000.0 / 1000) / 0.5);
  EXPECT_NEAR(a.activityError / a.activity, 31.6 / 1000, 1e-7);
}

}  // namespace
}  // namespace ge
