// Building-material indices against values worked out by hand, the
// correlation through shared efficiency and mass, the decision rules and the
// handling of results below the decision threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "activity_fixture.h"
#include "engine/activity/activity.h"
#include "engine/activity/indices.h"

namespace ge {
namespace {

NuclideResult concentration(const std::string& name, double value, double u) {
  NuclideResult n;
  n.name = name;
  n.unit = "Bq/kg";
  n.value = value;
  n.u = u;
  n.expandedU = 2 * u;
  n.limits.value = value;
  n.limits.u = u;
  n.limits.decisionThreshold = 0.1 * value;
  n.limits.detectionLimit = 0.2 * value;
  n.limits.detected = true;
  n.limits.bestEstimate = value;
  n.limits.bestEstimateU = u;
  return n;
}

// Ra-226 40 +- 2, Th-232 30 +- 1.5, K-40 400 +- 20 Bq/kg, correlation 0.5
// between every pair (shared mass and efficiency).
ActivityResult soil(double correlation = 0.5) {
  ActivityResult a;
  a.nuclides = {concentration("Ra-226", 40, 2), concentration("Th-232", 30, 1.5), concentration("K-40", 400, 20)};
  const double u[3] = {2, 1.5, 20};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a.covariance.push_back(i == j ? u[i] * u[i] : correlation * u[i] * u[j]);
  return a;
}

// u of w . C for the soil's covariance, written out.
double uOf(double wRa, double wTh, double wK, double rho) {
  const double a = wRa * 2, b = wTh * 1.5, c = wK * 20;
  return std::sqrt(a * a + b * b + c * c + 2 * rho * (a * b + a * c + b * c));
}

TEST(ActivityIndices, HandComputedValues) {
  const IndicesResult r = computeIndices(soil());
  ASSERT_TRUE(r.ok()) << r.error;
  struct Case {
    const char* name;
    const char* unit;
    double value, u;
  };
  const double f = 0.7e-6;
  const Case cases[] = {
      {"I", "", 40 / 300.0 + 30 / 200.0 + 400 / 3000.0, uOf(1 / 300.0, 1 / 200.0, 1 / 3000.0, 0.5)},
      {"Ra_eq", "Bq/kg", 40 + 1.43 * 30 + 0.077 * 400, uOf(1, 1.43, 0.077, 0.5)},
      {"H_ex", "", 40 / 370.0 + 30 / 259.0 + 400 / 4810.0, uOf(1 / 370.0, 1 / 259.0, 1 / 4810.0, 0.5)},
      {"H_in", "", 40 / 185.0 + 30 / 259.0 + 400 / 4810.0, uOf(1 / 185.0, 1 / 259.0, 1 / 4810.0, 0.5)},
      {"D", "nGy/h", 53.28, uOf(0.462, 0.604, 0.0417, 0.5)},
      {"E outdoor", "mSv", 53.28 * 8760 * 0.2 * f, uOf(0.462, 0.604, 0.0417, 0.5) * 8760 * 0.2 * f},
      {"E indoor", "mSv", 53.28 * 8760 * 0.8 * f, uOf(0.462, 0.604, 0.0417, 0.5) * 8760 * 0.8 * f},
  };
  ASSERT_EQ(r.values.size(), std::size(cases));
  for (const Case& c : cases) {
    const IndexValue* v = r.find(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->unit, c.unit);
    EXPECT_NEAR(v->value, c.value, 1e-12 * c.value) << c.name;
    EXPECT_NEAR(v->u, c.u, 1e-12 * c.u) << c.name;
    EXPECT_NEAR(v->expandedU, 2 * c.u, 1e-12 * c.u) << c.name;
  }
  EXPECT_EQ(r.rule, "I + U(I) <= 1");
  EXPECT_EQ(r.conformity, Conformity::Conforms);
  EXPECT_EQ(r.statement,
            "Conforms under the decision rule \"I + U(I) <= 1\": I = 0.417, U(I) = 0.034 (k = 2), I + U(I) = 0.451 "
            "<= 1. All three nuclides of the index were above their decision thresholds.");
  EXPECT_NE(r.doseCoefficients.find("UNSCEAR 2000"), std::string::npos);

  // The room model: 0.92, 1.1, 0.080 nGy/h per Bq/kg less 50 nGy/h, 7000 h.
  IndexOptions o;
  o.doseCoefficients = ecRp112Room();
  const IndicesResult room = computeIndices(soil(), o);
  EXPECT_NEAR(room.find("D")->value, 0.92 * 40 + 1.1 * 30 + 0.080 * 400 - 50, 1e-12);
  EXPECT_NEAR(room.find("E indoor")->value, (0.92 * 40 + 1.1 * 30 + 0.080 * 400 - 50) * 7000 * f, 1e-15);
  EXPECT_EQ(room.find("E outdoor"), nullptr);
}

// The shared mass and efficiency raise u(I): left out, the index would look
// more certain than it is.
TEST(ActivityIndices, CorrelationWidensTheUncertainty) {
  const double correlated = computeIndices(soil(0.8)).find("I")->u;
  const double independent = computeIndices(soil(0.0)).find("I")->u;
  EXPECT_NEAR(independent, uOf(1 / 300.0, 1 / 200.0, 1 / 3000.0, 0), 1e-15);
  EXPECT_GT(correlated / independent, 1.4);
}

TEST(ActivityIndices, DecisionRules) {
  struct Case {
    double scale;  // of every concentration
    DecisionRule rule;
    Conformity conformity;
    const char* start;
  };
  // I = 0.417 s, U(I) = 0.034 s.
  const Case cases[] = {
      {2.2, DecisionRule::GuardedAcceptance, Conformity::Conforms, "Conforms under"},
      {2.3, DecisionRule::GuardedAcceptance, Conformity::NotShown, "Conformity is not shown under"},
      {2.3, DecisionRule::SimpleAcceptance, Conformity::Conforms, "Conforms under the decision rule \"I <= 1\""},
      {2.5, DecisionRule::SimpleAcceptance, Conformity::DoesNotConform, "Does not conform under the decision rule \"I <= 1\""},
      {2.8, DecisionRule::GuardedAcceptance, Conformity::DoesNotConform, "Does not conform under"},
  };
  for (const Case& c : cases) {
    ActivityResult a = soil();
    for (NuclideResult& n : a.nuclides) n = concentration(n.name, n.value * c.scale, n.u * c.scale);
    for (double& v : a.covariance) v *= c.scale * c.scale;
    IndexOptions o;
    o.rule = c.rule;
    const IndicesResult r = computeIndices(a, o);
    EXPECT_EQ(r.conformity, c.conformity) << c.scale;
    EXPECT_EQ(r.statement.rfind(c.start, 0), 0u) << r.statement;
  }
}

TEST(ActivityIndices, ResultsBelowTheDecisionThreshold) {
  ActivityResult a = soil();
  NuclideResult& th = a.nuclides[1];
  th.limits.detected = false;
  th.value = 0.4;
  th.limits.detectionLimit = 2.5;
  th.limits.bestEstimate = 0.9;
  th.limits.bestEstimateU = 0.6;
  struct Case {
    BelowThreshold rule;
    double th, thU;
    const char* note;
  };
  const Case cases[] = {
      {BelowThreshold::DetectionLimit, 2.5, 0,
       "Th-232 below its decision threshold: entered as its detection limit 2.500 Bq/kg without uncertainty"},
      {BelowThreshold::BestEstimate, 0.9, 0.6,
       "Th-232 below its decision threshold: entered as its best estimate 0.900 +- 0.600 Bq/kg"},
      {BelowThreshold::Zero, 0, 0, "Th-232 below its decision threshold: entered as 0"},
  };
  for (const Case& c : cases) {
    IndexOptions o;
    o.belowThreshold = c.rule;
    const IndicesResult r = computeIndices(a, o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.belowThreshold, std::vector<std::string>{c.note});
    EXPECT_NEAR(r.find("I")->value, 40 / 300.0 + c.th / 200 + 400 / 3000.0, 1e-12);
    // Ra and K keep their correlation; Th enters alone.
    const double a0 = 2 / 300.0, c0 = 20 / 3000.0, b0 = c.thU / 200;
    EXPECT_NEAR(r.find("I")->u, std::sqrt(a0 * a0 + b0 * b0 + c0 * c0 + 2 * 0.5 * a0 * c0), 1e-14);
    EXPECT_NE(r.statement.find("1 below the decision threshold (see the notes)."), std::string::npos);
  }
}

TEST(ActivityIndices, MissingInputsAreRefused) {
  ActivityResult a = soil();
  a.nuclides.pop_back();
  a.covariance.resize(4);
  EXPECT_EQ(computeIndices(a).error, "no result for K-40: the indices need Ra-226, Th-232 and K-40");
  ActivityResult bq = soil();
  bq.nuclides[0].unit = "Bq";
  EXPECT_EQ(computeIndices(bq).error, "the indices need activity concentrations in Bq/kg: give the sample's mass");
}

// From peaks to the index: a noiseless synthetic soil of known concentrations.
TEST(ActivityIndices, FromSyntheticPeaks) {
  const NuclideLibrary lib = testlib::testLibrary();
  const double mass = 0.8;
  // Bq in the sample: Ra-226 and daughters 32, Th-232 chain 24, K-40 400.
  std::vector<EmitterActivityTruth> truth = {{"K-40", 400},   {"Ra-226", 32}, {"Pb-214", 32 * 0.99979},
                                             {"Bi-214", 32 * 0.99979}, {"Ac-228", 24}};
  SyntheticLineOptions so;
  so.liveTimeSeconds = 50000;
  so.noiseless = true;
  CountTiming timing{50000, 50000, testlib::date("2024-05-01T00:00:00")};
  ActivityOptions o;
  o.massKg = mass;
  o.massRelU = 0.002;
  const ActivityResult a =
      computeActivities({timing, syntheticPeaks(lib, truth, testlib::trueCurve(), so), std::nullopt},
                        testlib::trueCurve(), lib, o);
  ASSERT_TRUE(a.ok()) << a.error;
  const IndicesResult r = computeIndices(a);
  ASSERT_TRUE(r.ok()) << r.error;
  // Equilibrium during the count leaves the concentrations at 40, 30 and 500 Bq/kg to 1e-6.
  EXPECT_NEAR(r.find("I")->value, 40 / 300.0 + 30 / 200.0 + 500 / 3000.0, 1e-6);
  EXPECT_NEAR(r.find("Ra_eq")->value, 40 + 1.43 * 30 + 0.077 * 500, 1e-4);
  EXPECT_GT(r.find("I")->u, 0);
}

}  // namespace
}  // namespace ge
