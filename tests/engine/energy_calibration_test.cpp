#include "engine/calibration/energy_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ge {
namespace {

// A parabola and the lines that lie on it: every solve must give it back.
constexpr EnergyCalibration kTruth{0.3363, 1.2, 2e-6};

CalibrationLinePoint onTruth(double centroid, double sigma) {
  return {energyOfChannel(kTruth, centroid), centroid, sigma};
}

TEST(EnergyCalibration, ChannelOfEnergyInvertsEnergyOfChannel) {
  for (const EnergyCalibration& cal : {kTruth, EnergyCalibration{0.5, 10, 0}, EnergyCalibration{2, -3, -1e-5}}) {
    for (double ch : {1.0, 17.5, 400.0, 4095.0}) {
      const std::optional<float> back = channelOfEnergy(cal, energyOfChannel(cal, ch));
      ASSERT_TRUE(back) << ch;
      EXPECT_NEAR(*back, ch, 1e-3 * ch) << ch;
    }
  }
  // The worked value: aa = 0.5, bb = 10, E = 110 lies at channel 200.
  EXPECT_EQ(channelOfEnergy({0.5, 10, 0}, 110), 200.0f);
}

TEST(EnergyCalibration, AnEnergyWithoutAChannelIsEmpty) {
  EXPECT_FALSE(channelOfEnergy({0, 5, 0}, 100));                 // aa = 0
  EXPECT_FALSE(channelOfEnergy({1, 0, -1e-3}, 1000));           // negative root argument
  EXPECT_FALSE(channelOfEnergy({1e-300, 0, 0}, 1e300));         // beyond a Single
}

TEST(EnergyCalibration, SlopeAndWidthFollowTheParabola) {
  EXPECT_DOUBLE_EQ(localSlope(kTruth, 1000), 0.3363 + 2 * 2e-6 * 1000);
  // E(c + s) - E(c) for a peak of 3 channels at channel 1000.
  EXPECT_NEAR(sigmaKevAt(kTruth, 1000, 3), energyOfChannel(kTruth, 1003) - energyOfChannel(kTruth, 1000), 1e-12);
}

TEST(EnergyCalibration, WidthIsASingleWithAFloorOf0001) {
  EXPECT_EQ(sigmaAtEnergy({0.001f, 0.5f}, 1000), static_cast<float>(0.001f * 1000.0 + 0.5f));
  EXPECT_EQ(sigmaAtEnergy({0, 0}, 1000), 0.001f);
  EXPECT_EQ(sigmaAtEnergy({-1, 0}, 1000), 0.001f);
}

TEST(EnergyCalibration, Det3IsTheDeterminantRoundedToSingle) {
  EXPECT_EQ(det3(1, 0, 0, 0, 1, 0, 0, 0, 1), 1.0f);
  EXPECT_EQ(det3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24.0f);
  EXPECT_EQ(det3(1, 2, 3, 4, 5, 6, 7, 8, 9), 0.0f);
  EXPECT_EQ(det3(1.0 / 3, 0, 0, 0, 1, 0, 0, 0, 1), static_cast<float>(1.0 / 3));
}

TEST(LineCalibrationSolve, TwoLinesGiveTheStraightLineAndTheWidthLine) {
  const CalibrationLinePoint a{2614.53, 3900, 4.0};
  const CalibrationLinePoint b{609.32, 910, 2.0};
  const CalibrationSolve c = twoLineCalibration(a, b);
  ASSERT_EQ(c.status, CalibrationSolveStatus::Ok);
  EXPECT_DOUBLE_EQ(c.coefficients.aa, (2614.53 - 609.32) / (3900 - 910));
  EXPECT_DOUBLE_EQ(c.coefficients.aa * 910 + c.coefficients.bb, 609.32);
  EXPECT_EQ(c.coefficients.cc, 0);
  EXPECT_EQ(c.coefficients.ssa, static_cast<float>(2.0 / (2614.53 - 609.32)));
  EXPECT_EQ(c.coefficients.ssb, static_cast<float>(4.0 - 2614.53 * static_cast<double>(c.coefficients.ssa)));
}

TEST(LineCalibrationSolve, ThreeLinesOnAParabolaGiveItBack) {
  const CalibrationSolve c = threeLineCalibration(onTruth(3900.2, 4), onTruth(2100.7, 3), onTruth(880.4, 2));
  ASSERT_EQ(c.status, CalibrationSolveStatus::Ok);
  // Cramer's rule on Single determinants: good to the Single's precision.
  EXPECT_NEAR(c.coefficients.aa, kTruth.aa, 1e-4);
  EXPECT_NEAR(c.coefficients.cc, kTruth.cc, 1e-7);
  EXPECT_NEAR(energyOfChannel({c.coefficients.aa, c.coefficients.bb, c.coefficients.cc}, 2100.7),
              energyOfChannel(kTruth, 2100.7), 0.5);
}

TEST(LineCalibrationSolve, ThreeLinesDivideTheSingleDeterminants) {
  // Each coefficient is a Single determinant over a Single determinant, bit
  // for bit: the centroids of a mode-3 calibration of the synthetic batch,
  // on which a build that skipped the rounding gave aa 0.3362971284064647.
  const CalibrationLinePoint th{2614.53, 7770.506219783833, 5.1}, k{1460.8, 4340.087341871481, 3.6},
      u{609.32, 1808.2599246831978, 2.4};
  const CalibrationSolve c = threeLineCalibration(th, k, u);
  ASSERT_EQ(c.status, CalibrationSolveStatus::Ok);
  const double c1 = th.centroid, c2 = k.centroid, c3 = u.centroid;
  const double d = det3(c1 * c1, c1, 1, c2 * c2, c2, 1, c3 * c3, c3, 1);
  EXPECT_EQ(c.coefficients.aa, det3(c1 * c1, th.energy, 1, c2 * c2, k.energy, 1, c3 * c3, u.energy, 1) / d);
  EXPECT_EQ(c.coefficients.bb,
            det3(c1 * c1, c1, th.energy, c2 * c2, c2, k.energy, c3 * c3, c3, u.energy) / d);
  EXPECT_EQ(c.coefficients.cc, det3(th.energy, c1, 1, k.energy, c2, 1, u.energy, c3, 1) / d);
  EXPECT_EQ(c.coefficients.aa, 0.3362971446434152);
  EXPECT_EQ(c.coefficients.bb, 1.200305257312092);
}

struct RefusalCase {
  const char* name;
  CalibrationLinePoint p1, p2, p3;
  bool three;
  CalibrationSolveStatus status;
};

TEST(LineCalibrationSolve, CoincidingOrOverflowingLinesAreRefused) {
  const double huge = std::numeric_limits<double>::max();
  for (const RefusalCase& c : {
           RefusalCase{"SameCentroid", {100, 50, 1}, {200, 50, 1}, {}, false, CalibrationSolveStatus::ZeroDivisor},
           RefusalCase{"SameEnergy", {100, 50, 1}, {100, 60, 1}, {}, false, CalibrationSolveStatus::ZeroDivisor},
           RefusalCase{"Overflow", {huge, 1, 1}, {-huge, 2, 1}, {}, false, CalibrationSolveStatus::NotFinite},
           RefusalCase{"TwoOfThreeCentroids", {100, 50, 1}, {200, 50, 1}, {300, 70, 1}, true,
                       CalibrationSolveStatus::ZeroDivisor},
           RefusalCase{"OuterEnergiesEqual", {100, 50, 1}, {200, 60, 1}, {100, 70, 1}, true,
                       CalibrationSolveStatus::ZeroDivisor},
       }) {
    const CalibrationSolve s = c.three ? threeLineCalibration(c.p1, c.p2, c.p3) : twoLineCalibration(c.p1, c.p2);
    EXPECT_EQ(s.status, c.status) << c.name;
  }
}

TEST(PeakSolve, OneTwoAndThreePeaksGoExactlyThroughThem) {
  const TypedPeak one[] = {{661.66, 1000}};
  const PeakSolve s1 = calibrationThroughPeaks(one, 1);
  ASSERT_EQ(s1.status, PeakSolveStatus::Ok);
  EXPECT_DOUBLE_EQ(s1.calibration.aa, 0.66166);
  EXPECT_EQ(s1.calibration.bb, 0);

  const TypedPeak two[] = {{100, 200}, {600, 1200}};
  const PeakSolve s2 = calibrationThroughPeaks(two, 2);
  ASSERT_EQ(s2.status, PeakSolveStatus::Ok);
  EXPECT_DOUBLE_EQ(s2.calibration.aa, 0.5);
  EXPECT_DOUBLE_EQ(s2.calibration.bb, 0);

  const TypedPeak three[] = {{energyOfChannel(kTruth, 300), 300},
                             {energyOfChannel(kTruth, 2000), 2000},
                             {energyOfChannel(kTruth, 7000), 7000}};
  const PeakSolve s3 = calibrationThroughPeaks(three, 3);
  ASSERT_EQ(s3.status, PeakSolveStatus::Ok);
  for (const TypedPeak& p : three) EXPECT_NEAR(energyOfChannel(s3.calibration, p.channel), p.energy, 1e-9);
}

TEST(PeakSolve, RefusalsSayWhy) {
  const TypedPeak zero[] = {{100, 0}};
  EXPECT_EQ(calibrationThroughPeaks(zero, 1).status, PeakSolveStatus::ZeroChannel);
  const TypedPeak same[] = {{100, 50}, {200, 50}, {300, 70}};
  EXPECT_EQ(calibrationThroughPeaks(same, 2).status, PeakSolveStatus::SameChannel);
  EXPECT_EQ(calibrationThroughPeaks(same, 3).status, PeakSolveStatus::SameChannel);
  const TypedPeak flat[] = {{0, 50}, {0, 100}};
  EXPECT_EQ(calibrationThroughPeaks(flat, 2).status, PeakSolveStatus::BadResult);  // aa = 0
}

}  // namespace
}  // namespace ge
