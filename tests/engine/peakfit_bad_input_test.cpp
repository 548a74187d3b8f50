// Regions and options the peak fit cannot use: each is refused with a reason
// that names the problem, or ends in a stated end state; no output is ever
// NaN or infinite, and the counts handed in are left as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/peakfit/peakfit.h"
#include "engine/peakfit/synthetic_counts.h"
#include "peakfit_synthetic.h"

namespace ge {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 200 channels: a peak of 5000 counts at channel 100.3 (sigma 2) on 20 per channel.
std::vector<int32_t> peakSpectrum() {
  PortableRandom rng(5);
  return poissonDraws(expectedPeakCounts(200, {{5000, 100.3, 2}}, 20, 0, false), rng);
}

struct BadCase {
  const char* name;
  std::function<std::vector<int32_t>()> counts;
  int lo, hi;
  std::function<void(PeakFitOptions&)> options;
  const char* reason;  // part of the refusal's reason; nullptr: any stated end state
};

std::string badName(const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; }

void noChange(PeakFitOptions&) {}

const BadCase kBad[] = {
    {"RegionBelowChannelOne", peakSpectrum, 0, 120, noChange, "is not inside channels 1..200"},
    {"RegionBeyondTheSpectrum", peakSpectrum, 80, 201, noChange, "is not inside channels 1..200"},
    {"RegionReversed", peakSpectrum, 120, 80, noChange, "is not inside channels 1..200"},
    {"EmptySpectrum", [] { return std::vector<int32_t>{}; }, 1, 1, noChange, "is not inside channels 1..0"},
    {"FewerChannelsThanParameters", peakSpectrum, 98, 102, noChange, "fitting 5 parameters needs at least 6"},
    {"ChannelsEqualToParameters", peakSpectrum, 96, 104,
     [](PeakFitOptions& o) {
       o.centroids = {99, 101};
       o.tail = true;
     },
     "the region has 9 channels; fitting 12 parameters needs at least 13"},
    {"PeakBelowTheRegion", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.centroids = {100, 79.5}; },
     "the start centroid 79.5 is outside the region 80..120"},
    {"PeakAboveTheRegion", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.centroids = {121}; },
     "the start centroid 121 is outside the region 80..120"},
    {"AllZeroRegion", [] { return std::vector<int32_t>(200, 0); }, 80, 120, noChange,
     "the region 80..120 holds no counts"},
    {"NegativeCount",
     [] {
       auto c = peakSpectrum();
       c[104] = -3;
       return c;
     },
     80, 120, noChange, "channel 105 holds a negative count (-3)"},
    {"NaNCentroid", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.centroids = {kNaN}; },
     "a start centroid is not a finite number"},
    {"InfiniteCentroid", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.centroids = {100, kInf}; },
     "a start centroid is not a finite number"},
    {"NaNStartWidth", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.startSigma = kNaN; },
     "the start width must be a finite number >= 0"},
    {"NegativeStartWidth", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.startSigma = -1; },
     "the start width must be a finite number >= 0"},
    {"InfiniteCalibration", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.calibration.cc = kInf; },
     "the calibration holds a value that is not finite"},
    {"CalibrationBeyondRange", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.calibration.aa = 1e307; },
     "the energy calibration gives no finite energy in the region"},
    {"CalibrationWithoutWidth", peakSpectrum, 80, 120,
     [](PeakFitOptions& o) {
       o.widths = PeakWidths::Calibrated;
       o.calibration.aa = 0;
       o.centroids = {100};
     },
     "the width calibration gives no positive width at channel 100"},
    {"NinePeaks", peakSpectrum, 40, 160,
     [](PeakFitOptions& o) { o.centroids = {50, 60, 70, 80, 90, 100, 110, 120, 130}; },
     "at most 8 peaks can be fitted together"},
    {"NinePeaksToFind", peakSpectrum, 40, 160, [](PeakFitOptions& o) { o.peakCount = 9; },
     "at most 8 peaks can be fitted together"},
    {"NegativePeakCount", peakSpectrum, 40, 160, [](PeakFitOptions& o) { o.peakCount = -1; },
     "the number of peaks must not be negative"},
    {"NoPeakToFind", [] { return std::vector<int32_t>(200, 50); }, 80, 120, noChange,
     "found 0 peak(s) in the region, 1 asked for"},
    {"FewerPeaksThanAskedFor", [] { return std::vector<int32_t>(200, 50); }, 80, 120,
     [](PeakFitOptions& o) { o.peakCount = 3; }, "found 0 peak(s) in the region, 3 asked for"},
    {"NoIterations", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.iterationLimit = 0; },
     "the iteration limit and trial steps must be at least 1"},
    {"ZeroModelFloor", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.modelFloor = 0; },
     "the tolerances must be finite numbers >= 0 and the model floor > 0"},
    // These are fitted; whatever the end state, it is stated and finite.
    {"CountsNearTwoToThe31",
     [] {
       std::vector<int32_t> c(200, 2147483000);
       for (int i = 95; i <= 105; ++i) c[static_cast<std::size_t>(i)] = 2147483647;
       return c;
     },
     80, 120, noChange, nullptr},
    {"PeakNearTwoToThe31OnZero",
     [] {
       std::vector<int32_t> c(200, 0);
       c[99] = 2147483647;
       c[100] = 2147483647;
       c[98] = 1000000000;
       return c;
     },
     80, 120, noChange, nullptr},
    {"SingleSpike",
     [] {
       std::vector<int32_t> c(200, 0);
       c[99] = 1000;
       return c;
     },
     80, 120, noChange, nullptr},
    {"ConstantWithGivenPeak", [] { return std::vector<int32_t>(200, 50); }, 80, 120,
     [](PeakFitOptions& o) { o.centroids = {100}; }, nullptr},
    {"AlternatingCounts",
     [] {
       std::vector<int32_t> c(200);
       for (std::size_t i = 0; i < c.size(); ++i) c[i] = i % 2 ? 1000000 : 0;
       return c;
     },
     80, 120, [](PeakFitOptions& o) { o.peakCount = 2; }, nullptr},
    {"TailStepIntegratedOnNoise",
     [] {
       PortableRandom rng(9);
       return poissonDraws(std::vector<double>(200, 3.0), rng);
     },
     60, 140,
     [](PeakFitOptions& o) {
       o.centroids = {90, 100, 110};
       o.tail = true;
       o.integrate = true;
       o.background = PeakBackground::Step;
     },
     nullptr},
    {"WideRegionEightPeaks", peakSpectrum, 1, 200,
     [](PeakFitOptions& o) { o.centroids = {10, 30, 50, 70, 100.3, 130, 160, 190}; }, nullptr},
    {"HugeStartWidth", peakSpectrum, 80, 120, [](PeakFitOptions& o) { o.startSigma = 1e300; }, nullptr},
    {"SteepCalibration", peakSpectrum, 80, 120,
     [](PeakFitOptions& o) {
       o.calibration.aa = 1e300;
       o.calibration.cc = -1e297;
     },
     nullptr},
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, RefusedOrStatedNeverNaN) {
  const BadCase& c = GetParam();
  const std::vector<int32_t> counts = c.counts();
  const std::vector<int32_t> before = counts;
  PeakFitOptions o;
  c.options(o);
  const PeakFitResult r = fitPeaks(counts, c.lo, c.hi, o);
  EXPECT_EQ(counts, before);
  testing::expectAllFinite(r, c.name);
  if (c.reason) {
    EXPECT_EQ(r.summary.status, PeakFitStatus::Refused);
    EXPECT_NE(r.summary.reason.find(c.reason), std::string::npos) << r.summary.reason;
    EXPECT_TRUE(r.peaks.empty());
    EXPECT_TRUE(r.parameters.empty());
    EXPECT_TRUE(r.covariance.empty());
  } else {
    EXPECT_NE(r.summary.status, PeakFitStatus::Refused) << r.summary.reason;
    EXPECT_STRNE(peakFitStatusText(r.summary.status), "unknown");
    // A failed fit says why; a successful one has a full covariance.
    if (r.ok()) {
      EXPECT_TRUE(r.summary.reason.empty());
      EXPECT_EQ(r.covariance.size(), r.parameters.size());
    } else {
      EXPECT_FALSE(r.summary.reason.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kBad), badName);

// One fitter reused after a refusal and after a failure gives the same
// result as a fresh one: nothing of a bad run is carried over.
TEST(PeakFitter, ReuseAfterRefusalAndFailure) {
  const std::vector<int32_t> good = peakSpectrum();
  PeakFitOptions o;
  o.centroids = {100};
  const PeakFitResult fresh = fitPeaks(good, 80, 120, o);
  ASSERT_TRUE(fresh.ok());
  PeakFitter fitter;
  std::vector<int32_t> spike(200, 0);
  spike[99] = 1000;
  fitter.fit(spike, 80, 120, o);
  fitter.fit(std::vector<int32_t>(200, 0), 80, 120, o);
  const PeakFitResult again = fitter.fit(good, 80, 120, o);
  EXPECT_EQ(again.parameters, fresh.parameters);
  EXPECT_EQ(again.covariance, fresh.covariance);
  EXPECT_EQ(again.residuals, fresh.residuals);
}

}  // namespace
}  // namespace ge
