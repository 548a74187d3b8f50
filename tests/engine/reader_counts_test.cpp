// Readers never cut a spectrum without a word: an spm count that disagrees
// with the values after it, the one-per-line export with real and live time
// first, and an SPE calibration whose count is written "%2".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/spectrum_reader.h"
#include "engine/formats/format_readers.h"

namespace ge {
namespace {

std::string lines(const std::vector<long>& values) {
  std::string out;
  for (long v : values) out += std::to_string(v) + "\r\n";
  return out;
}

std::vector<long> ramp(int n, long start) {
  std::vector<long> v;
  for (int i = 0; i < n; ++i) v.push_back(start + i % 97);
  return v;
}

TEST(SpmCounts, AFileThatMatchesItsCountIsReadAsBeforeWithoutAWarning) {
  auto v = ramp(1024, 5);
  v.insert(v.begin(), 1024);
  const auto r = readSpm(lines(v));
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.spectrum.counts.size(), 1024u);
  EXPECT_EQ(r.spectrum.counts.front(), 5);
  EXPECT_TRUE(r.spectrum.warnings.empty());
  EXPECT_FALSE(r.spectrum.liveTimeSeconds);
}

struct TimesCase {
  const char* name;
  long real, live;
  int channels;
};

class SpmTimes : public ::testing::TestWithParam<TimesCase> {};

// Real time, live time, then a power-of-two number of counts: all channels
// and both times, with a warning that says how the file was read; whether
// the real time is below the channel count (more values than announced) or
// above it (fewer).
TEST_P(SpmTimes, RealAndLiveTimeFirstAreRecognised) {
  const auto c = GetParam();
  auto v = ramp(c.channels, 3);
  v.insert(v.begin(), {c.real, c.live});
  const auto r = readSpm(lines(v));
  ASSERT_FALSE(r.error) << c.name;
  ASSERT_EQ(r.spectrum.counts.size(), static_cast<std::size_t>(c.channels)) << c.name;
  EXPECT_EQ(r.spectrum.counts.front(), 3);
  EXPECT_EQ(r.spectrum.counts.back(), v.back());
  ASSERT_TRUE(r.spectrum.realTimeSeconds && r.spectrum.liveTimeSeconds);
  EXPECT_EQ(*r.spectrum.realTimeSeconds, c.real);
  EXPECT_EQ(*r.spectrum.liveTimeSeconds, c.live);
  ASSERT_EQ(r.spectrum.warnings.size(), 1u);
  EXPECT_NE(r.spectrum.warnings[0].find("real time"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, SpmTimes,
                         ::testing::Values(TimesCase{"2000 s over 8192 channels", 2000, 1990, 8192},
                                           TimesCase{"86400 s over 4096 channels", 86400, 86000, 4096},
                                           TimesCase{"equal times", 600, 600, 1024}));

// More values than the count announces, in no layout the reader knows: the
// count is kept and the rest is named in a warning.
TEST(SpmCounts, ValuesBeyondTheCountAreNamedInAWarning) {
  auto v = ramp(1000, 7);
  v.insert(v.begin(), 900);
  const auto r = readSpm(lines(v));
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.spectrum.counts.size(), 900u);
  ASSERT_EQ(r.spectrum.warnings.size(), 1u);
  EXPECT_NE(r.spectrum.warnings[0].find("100 more values"), std::string::npos) << r.spectrum.warnings[0];
}

// Fewer values than announced and no time layout: the read fails as before.
TEST(SpmCounts, TooFewValuesStillFail) {
  auto v = ramp(100, 7);
  v.insert(v.begin(), 200);
  const auto r = readSpm(lines(v));
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->problem.find("file ends after"), std::string::npos);
}

std::string speWith(const std::string& countLine) {
  std::string s = "$SPEC_ID:\r\ntest\r\n$MEAS_TIM:\r\n100 110\r\n$DATA:\r\n0 7\r\n";
  for (int i = 0; i < 8; ++i) s += std::to_string(10 + i) + "\r\n";
  s += "$MCA_CAL:\r\n" + countLine + "\r\n1.5 0.5 0\r\n";
  return s;
}

class SpeCalibrationCount : public ::testing::TestWithParam<const char*> {};

TEST_P(SpeCalibrationCount, CountWithOrWithoutPercentIsRead) {
  const auto r = readSpe(speWith(GetParam()), ReadOptions{});
  ASSERT_FALSE(r.error);
  ASSERT_TRUE(r.spectrum.energyCalibration) << GetParam();
  ASSERT_GE(r.spectrum.energyCalibration->coefficients.size(), 2u);
  EXPECT_DOUBLE_EQ(r.spectrum.energyCalibration->coefficients[0], 1.5);
  EXPECT_DOUBLE_EQ(r.spectrum.energyCalibration->coefficients[1], 0.5);
  EXPECT_TRUE(r.spectrum.warnings.empty()) << r.spectrum.warnings.front();
}

INSTANTIATE_TEST_SUITE_P(Rows, SpeCalibrationCount, ::testing::Values("3", "%3", " %3 "));

}  // namespace
}  // namespace ge
