// Activities from peaks: noiseless synthetic samples give their activities
// back exactly (neighbour subtraction, decay, radon ingrowth, background,
// self-attenuation included); noisy ones, each with its own calibration,
// give z-scores with a standard deviation near 1; budgets add up; the
// limits of an absent nuclide keep their false-positive rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "activity_fixture.h"
#include "engine/activity/activity.h"
#include "engine/activity/counting_random.h"
#include "engine/activity/decay.h"

namespace ge {
namespace {

using testlib::kYear;
using testlib::testLibrary;

// A soil sample of 0.5 kg: activities (Bq) at the start of the count of the
// nuclides reported, in equilibrium with their daughters.
struct Sample {
  std::map<std::string, double> activity = {{"K-40", 250}, {"Ra-226", 20},  {"U-235", 0.92},
                                            {"Th-232", 15}, {"Th-228", 15}, {"Cs-137", 2.5}};
  double massKg = 0.5;
  CountTiming timing{80000, 80500, testlib::date("2024-03-01T08:00:00")};
  std::optional<std::int64_t> sealTime;
};

// Emitter -> reported nuclide, as the library's parents say.
const std::map<std::string, std::string> kReportedBy = {
    {"K-40", "K-40"},     {"Ra-226", "Ra-226"}, {"Pb-214", "Ra-226"}, {"Bi-214", "Ra-226"}, {"U-235", "U-235"},
    {"Bi-211", "U-235"},  {"Th-232", "Th-232"}, {"Ac-228", "Th-232"}, {"Pb-212", "Th-228"}, {"Bi-212", "Th-228"},
    {"Tl-208", "Th-228"},
    {"Cs-137", "Cs-137"}};

// Count-averaged activities of every emitter, written out from the physics
// (not from the code under test).
std::vector<EmitterActivityTruth> emitterTruth(const Sample& s, const NuclideLibrary& lib) {
  std::vector<EmitterActivityTruth> out;
  for (const auto& [emitter, reported] : kReportedBy) {
    const Nuclide* r = lib.find(reported);
    double branching = emitter == reported ? 1.0 : lib.find(emitter)->branchingFromParent;
    if (emitter == "Tl-208") branching = 0.3594;
    const double lambdaR = decayConstant(r->halfLifeSeconds);
    double g = -std::expm1(-lambdaR * s.timing.realTimeSeconds) / (lambdaR * s.timing.realTimeSeconds);
    if (s.sealTime && (emitter == "Pb-214" || emitter == "Bi-214")) {
      const double l = std::log(2.0) / (3.8232 * 86400), since = double(*s.timing.start - *s.sealTime);
      const double t = s.timing.realTimeSeconds;
      // Radon grown in since the seal, averaged over the count.
      g = 1 - std::exp(-l * since) * (1 - std::exp(-l * t)) / (l * t);
    }
    out.push_back({emitter, s.activity.at(reported) * branching * g});
  }
  return out;
}

std::vector<SamplePeak> samplePeaks(const Sample& s, const NuclideLibrary& world, const EfficiencyCurve& truth,
                                    std::uint64_t seed, bool noiseless) {
  SyntheticLineOptions o;
  o.liveTimeSeconds = s.timing.liveTimeSeconds;
  o.seed = seed;
  o.noiseless = noiseless;
  return syntheticPeaks(world, emitterTruth(s, world), truth, o);
}

ActivityOptions sampleOptions(const Sample& s) {
  ActivityOptions o;
  o.massKg = s.massKg;
  o.massRelU = 0.001;
  o.sealTime = s.sealTime;
  return o;
}

// The true curve with no uncertainty: noiseless tests compare exactly.
EfficiencyCurve exactCurve() { return testlib::trueCurve(); }

const LineResult* lineAt(const NuclideResult& n, double energyKev) {
  for (const LineResult& l : n.lines)
    if (std::abs(l.energyKev - energyKev) < 0.01) return &l;
  return nullptr;
}

TEST(ActivityChain, NoiselessSampleGivesItsActivitiesBack) {
  const NuclideLibrary lib = testLibrary();
  const Sample s;
  const ActivityResult r =
      computeActivities({s.timing, samplePeaks(s, lib, exactCurve(), 1, true), std::nullopt}, exactCurve(), lib,
                        sampleOptions(s));
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<std::string> names;
  for (const NuclideResult& n : r.nuclides) names.push_back(n.name);
  EXPECT_EQ(names, (std::vector<std::string>{"K-40", "Ra-226", "U-235", "Th-232", "Th-228", "Cs-137"}));
  for (const NuclideResult& n : r.nuclides) {
    const double truth = s.activity.at(n.name);
    EXPECT_EQ(n.unit, "Bq/kg");
    EXPECT_NEAR(n.value / (truth / s.massKg), 1.0, 1e-9) << n.name;
    EXPECT_NEAR(n.activityBq / truth, 1.0, 1e-9) << n.name;
    EXPECT_NEAR(*n.specificActivity, n.value, 0);
    EXPECT_NEAR(n.expandedU, 2 * n.u, 1e-15);
    EXPECT_NEAR(n.chi2, 0.0, 1e-12) << n.name;
    EXPECT_TRUE(n.limits.detected) << n.name;
    for (const LineResult& l : n.lines) {
      if (l.used) {
        EXPECT_NEAR(l.value / n.value, 1.0, 1e-9) << n.name << " " << l.energyKev;
      }
    }
  }
  // Ra-226 from its own line and its daughters', stated.
  const NuclideResult& ra = *r.find("Ra-226");
  EXPECT_EQ(ra.lines.size(), 1u + 3u + 7u);
  EXPECT_EQ(ra.notes, (std::vector<std::string>{
                          "Ra-226 from Pb-214 lines: radioactive equilibrium assumed, branching 0.9998",
                          "Ra-226 from Bi-214 lines: radioactive equilibrium assumed, branching 0.9998"}));
  const NuclideResult& th228 = *r.find("Th-228");
  EXPECT_NE(std::find(th228.notes.begin(), th228.notes.end(),
                      "Th-228 from Tl-208 lines: radioactive equilibrium assumed, branching 0.3594"),
            th228.notes.end());
}

// The unresolved neighbours: each peak is given to one emitter and the
// others' counts are subtracted; leaving the neighbour out biases the result.
TEST(ActivityChain, UnresolvedNeighboursAreSubtracted) {
  const NuclideLibrary lib = testLibrary();
  const Sample s;
  const auto peaks = samplePeaks(s, lib, exactCurve(), 1, true);
  const ActivityResult r = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, sampleOptions(s));
  ASSERT_TRUE(r.ok()) << r.error;
  const double t = s.timing.liveTimeSeconds;
  auto counts = [&](const char* emitter, double e, double p) {
    for (const auto& x : emitterTruth(s, lib))
      if (x.nuclide == emitter) return t * x.meanActivityBq * p * evaluateEfficiency(exactCurve(), e).efficiency;
    return 0.0;
  };
  struct Case {
    const char* nuclide;
    double line;
    const char* neighbour;
    double expected;
  };
  const Case cases[] = {
      {"Ra-226", 186.211, "U-235", counts("U-235", 185.720, 0.570)},
      {"K-40", 1460.822, "Ac-228", counts("Ac-228", 1459.138, 0.0083)},
      {"Ra-226", 351.932, "Bi-211", counts("Bi-211", 351.07, 0.13)},
  };
  for (const Case& c : cases) {
    const LineResult* l = lineAt(*r.find(c.nuclide), c.line);
    ASSERT_NE(l, nullptr) << c.line;
    EXPECT_TRUE(l->used) << c.line;
    EXPECT_EQ(l->neighbours, std::vector<std::string>{c.neighbour}) << c.line;
    EXPECT_NEAR(l->subtractedCounts / c.expected, 1.0, 1e-9) << c.line;
    EXPECT_FALSE(l->note.empty());
  }
  // Bi-214 at 1407.98 keV shares its peak with Eu-152 at 1408.01 keV; Eu-152's
  // far stronger lines have no peak, so it is not there and does not appear.
  EXPECT_EQ(r.find("Eu-152"), nullptr);
  const LineResult* bi1408 = lineAt(*r.find("Ra-226"), 1407.98);
  ASSERT_NE(bi1408, nullptr);
  EXPECT_TRUE(bi1408->used);
  EXPECT_EQ(bi1408->note, "Eu-152 1408.01 keV taken as absent (a stronger line of it has no peak)");
  // Tl-208 at 510.77 keV sits on the annihilation line: not used.
  EXPECT_EQ(lineAt(*r.find("Th-228"), 510.77), nullptr);
  EXPECT_NE(std::find_if(r.notes.begin(), r.notes.end(),
                         [](const std::string& n) { return n.find("given to Annihilation") != std::string::npos; }),
            r.notes.end());
  // Without U-235 among the emitters the whole 186 keV peak is taken for Ra-226.
  ActivityOptions o = sampleOptions(s);
  o.emitters = {"Ra-226", "Pb-214", "Bi-214"};
  const ActivityResult biased = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, o);
  const LineResult* l186 = lineAt(*biased.find("Ra-226"), 186.211);
  ASSERT_NE(l186, nullptr);
  EXPECT_GT(l186->value / (20 / s.massKg), 1.5);
  EXPECT_TRUE(biased.find("Ra-226")->linesDisagree);
}

// U-235's own lines not found: at 186 keV it is taken from U-238 with the
// natural ratio when that is allowed; otherwise the peak measures U-235,
// with Ra-226 (from its daughters) subtracted.
TEST(ActivityChain, UraniumAt186WithoutItsOwnLines) {
  const NuclideLibrary lib = testLibrary();
  Sample s;
  const double u238 = 20;
  const ActivityRatio natural = naturalUraniumRatio();
  EXPECT_NEAR(natural.ratio, 0.04605, 0.00002);
  s.activity["U-235"] = u238 * natural.ratio;
  auto truth = emitterTruth(s, lib);
  truth.push_back({"Th-234", u238 * countingDecayFactor(decayConstant(4.468e9 * kYear), s.timing.realTimeSeconds)});
  SyntheticLineOptions so;
  so.liveTimeSeconds = s.timing.liveTimeSeconds;
  so.noiseless = true;
  std::vector<SamplePeak> peaks;
  for (const SamplePeak& p : syntheticPeaks(lib, truth, exactCurve(), so))
    if (std::abs(p.energyKev - 143.8) > 1 && std::abs(p.energyKev - 163.4) > 1 && std::abs(p.energyKev - 205.3) > 1)
      peaks.push_back(p);
  ActivityOptions o = sampleOptions(s);
  o.ratios = {natural};
  const ActivityResult withRatio = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, o);
  ASSERT_TRUE(withRatio.ok()) << withRatio.error;
  const LineResult* ra186 = lineAt(*withRatio.find("Ra-226"), 186.211);
  ASSERT_NE(ra186, nullptr);
  EXPECT_NE(ra186->note.find("x U-238 (assumed ratio)"), std::string::npos) << ra186->note;
  EXPECT_NEAR(ra186->value / (20 / s.massKg), 1.0, 1e-9);
  EXPECT_NEAR(withRatio.find("U-238")->value / (u238 / s.massKg), 1.0, 1e-9);
  EXPECT_EQ(withRatio.find("U-235"), nullptr);

  o.ratios.clear();
  const ActivityResult without = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, o);
  const NuclideResult* u235 = without.find("U-235");
  ASSERT_NE(u235, nullptr);
  EXPECT_NEAR(u235->value / (s.activity["U-235"] / s.massKg), 1.0, 1e-9);
  const LineResult* u186 = lineAt(*u235, 185.720);
  ASSERT_NE(u186, nullptr);
  EXPECT_EQ(u186->neighbours, std::vector<std::string>{"Ra-226"});
  EXPECT_NE(u186->note.find("(equilibrium with Ra-226)"), std::string::npos) << u186->note;
}

TEST(ActivityChain, DecayToTheReferenceDateAndRadonIngrowth) {
  const NuclideLibrary lib = testLibrary();
  Sample s;
  s.sealTime = *s.timing.start - 2 * 86400;  // sealed two days before the count: radon half grown
  const auto peaks = samplePeaks(s, lib, exactCurve(), 1, true);
  ActivityOptions o = sampleOptions(s);
  o.referenceTime = testlib::date("2023-03-01T08:00:00");
  const ActivityResult r = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, o);
  ASSERT_TRUE(r.ok()) << r.error;
  // Cs-137 on the reference date: more than at the count.
  const double years = double(*s.timing.start - *o.referenceTime) / kYear;
  EXPECT_NEAR(r.find("Cs-137")->value / (2.5 / s.massKg), std::pow(2.0, years / 30.05), 1e-9);
  // Ra-226 from daughters that are still growing in.
  const NuclideResult& ra = *r.find("Ra-226");
  EXPECT_NEAR(ra.value / (20 / s.massKg), std::pow(2.0, years / 1600), 1e-9);
  EXPECT_NE(ra.notes[0].find("radon ingrowth since sealing, factor 0.3"), std::string::npos) << ra.notes[0];
  // Without the seal date the daughters would be read as equilibrium.
  o.sealTime.reset();
  const ActivityResult eq = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, o);
  EXPECT_LT(lineAt(*eq.find("Ra-226"), 609.312)->value / ra.value, 0.5);
  // A date without a start is refused.
  ActivityInput noStart{s.timing, peaks, std::nullopt};
  noStart.timing.start.reset();
  EXPECT_EQ(computeActivities(noStart, exactCurve(), lib, o).error,
            "the start of the measurement is not known, so no date can be used; give it");
}

TEST(ActivityChain, BackgroundAndSelfAttenuation) {
  const NuclideLibrary lib = testLibrary();
  const Sample s;
  // The shield holds K-40 and Bi-214 too: 0.05 and 0.01 counts/s in their peaks.
  BackgroundSpectrum bg{200000, {{1460.8, 10000, 100}, {609.3, 2000, 45}}};
  auto peaks = samplePeaks(s, lib, exactCurve(), 1, true);
  for (SamplePeak& p : peaks)
    for (const BackgroundPeak& b : bg.peaks)
      if (std::abs(p.energyKev - b.energyKev) < 1) p.netCounts += b.netCounts / bg.liveTimeSeconds * s.timing.liveTimeSeconds;
  const ActivityResult r = computeActivities({s.timing, peaks, bg}, exactCurve(), lib, sampleOptions(s));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_NEAR(r.find("K-40")->value / (250 / s.massKg), 1.0, 1e-9);
  EXPECT_NEAR(lineAt(*r.find("Ra-226"), 609.312)->value / (20 / s.massKg), 1.0, 1e-9);
  const auto& budget = r.find("K-40")->budget;
  EXPECT_NE(std::find_if(budget.begin(), budget.end(), [](const BudgetEntry& b) { return b.name == "background"; }),
            budget.end());

  // A denser sample than the calibration source: mu 0.2 /cm against 0.1 /cm, 5 cm high.
  SelfAttenuation att{5, 0, {{100, 0.2, 0.1}, {3000, 0.2, 0.1}}, 0.02};
  const double f = (1 - std::exp(-1.0)) / ((1 - std::exp(-0.5)) / 0.5);
  EXPECT_NEAR(selfAttenuationFactor(att, 662), f, 1e-12);
  // Energy-dependent mu, interpolated in log-log.
  SelfAttenuation slope{5, 4, {{100, 0.4, 0.2}, {1000, 0.1, 0.05}}, 0};
  const double mu316s = std::sqrt(0.4 * 0.1), mu316c = std::sqrt(0.2 * 0.05);
  EXPECT_NEAR(selfAttenuationFactor(slope, std::sqrt(100.0 * 1000.0)),
              (-std::expm1(-mu316s * 5) / (mu316s * 5)) / (-std::expm1(-mu316c * 4) / (mu316c * 4)), 1e-12);
  Sample dense = s;
  SyntheticLineOptions so;
  so.liveTimeSeconds = s.timing.liveTimeSeconds;
  so.noiseless = true;
  auto truth = emitterTruth(s, lib);
  for (auto& x : truth) x.meanActivityBq *= f;  // every line loses the same fraction
  ActivityOptions o = sampleOptions(dense);
  o.selfAttenuation = att;
  const ActivityResult ra =
      computeActivities({s.timing, syntheticPeaks(lib, truth, exactCurve(), so), std::nullopt}, exactCurve(), lib, o);
  ASSERT_TRUE(ra.ok()) << ra.error;
  for (const NuclideResult& n : ra.nuclides) EXPECT_NEAR(n.value / (s.activity.at(n.name) / s.massKg), 1.0, 1e-9);
  const auto& kb = ra.find("K-40")->budget;
  const auto sa = std::find_if(kb.begin(), kb.end(), [](const BudgetEntry& b) { return b.name == "self-attenuation"; });
  ASSERT_NE(sa, kb.end());
  EXPECT_NEAR(sa->variance, std::pow(ra.find("K-40")->value * 0.02, 2), 1e-9 * sa->variance);
}

// Every budget's shares add up to 1 and its variances to u^2; the nuclides'
// covariance matrix is a covariance matrix.
TEST(ActivityChain, BudgetsAddUpAndCovarianceIsConsistent) {
  const NuclideLibrary lib = testLibrary();
  const Sample s;
  const EfficiencyCurve curve = testlib::fittedCurve(3);
  ActivityOptions o = sampleOptions(s);
  o.massRelU = 0.01;
  o.liveTimeRelU = 0.001;
  o.corrections = {{"Bi-214", 609.312, 0.95, 0.02, 1}};
  auto peaks = samplePeaks(s, lib, testlib::trueCurve(), 5, false);
  const ActivityResult r = computeActivities({s.timing, peaks, std::nullopt}, curve, lib, o);
  ASSERT_TRUE(r.ok()) << r.error;
  for (const NuclideResult& n : r.nuclides) {
    double share = 0, var = 0;
    for (const BudgetEntry& b : n.budget) {
      share += b.share;
      var += b.variance;
      EXPECT_GE(b.variance, 0) << n.name << " " << b.name;
    }
    EXPECT_NEAR(share, 1.0, 1e-12) << n.name;
    EXPECT_NEAR(var, n.u * n.u, 1e-9 * n.u * n.u) << n.name;
    for (const char* must : {"counting", "continuum", "efficiency", "emission probability", "mass", "live time"})
      EXPECT_NE(std::find_if(n.budget.begin(), n.budget.end(), [must](const BudgetEntry& b) { return b.name == must; }),
                n.budget.end())
          << n.name << " " << must;
    for (const LineResult& l : n.lines) {
      double ls = 0;
      for (const BudgetEntry& b : l.budget) ls += b.share;
      EXPECT_NEAR(ls, 1.0, 1e-12) << n.name << " " << l.energyKev;
    }
    // Without the mass: the same activity in becquerels, a smaller uncertainty.
    EXPECT_NEAR(n.activityBq, n.value * s.massKg, 1e-9 * n.activityBq);
    EXPECT_LT(n.activityBqU, n.u * s.massKg);
  }
  const auto& ra = r.find("Ra-226")->budget;
  EXPECT_NE(std::find_if(ra.begin(), ra.end(),
                         [](const BudgetEntry& b) { return b.name == "correction Bi-214 609.31 keV"; }),
            ra.end());
  const std::size_t m = r.nuclides.size();
  ASSERT_EQ(r.covariance.size(), m * m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      EXPECT_DOUBLE_EQ(r.covarianceOf(i, j), r.covarianceOf(j, i));
      const double corr = r.covarianceOf(i, j) / (r.nuclides[i].u * r.nuclides[j].u);
      if (i == j) EXPECT_NEAR(corr, 1.0, 1e-12);
      else {
        // The shared mass (1 %) and efficiency curve correlate every pair positively.
        EXPECT_GT(corr, 0.0) << r.nuclides[i].name << " " << r.nuclides[j].name;
        EXPECT_LT(corr, 1.0);
      }
    }
}

// The whole chain against the truth: each seed draws its own world
// (emission probabilities and certified activities off by their
// uncertainties), calibration spectrum and sample spectrum.
TEST(ActivityChain, ZScoresOverManySamplesHaveUnitSpread) {
  const NuclideLibrary stated = testLibrary();
  const Sample s;
  const testlib::CalibrationSource source = testlib::calibrationSource();
  std::map<std::string, std::vector<double>> z;
  for (std::uint64_t seed = 1; seed <= 250; ++seed) {
    CountingRandom rng(seed * 104729 + 17);
    const NuclideLibrary world = testlib::trueLibrary(stated, rng);
    const testlib::CalibrationSource trueSource = testlib::trueSource(source, rng);
    SyntheticLineOptions co;
    co.liveTimeSeconds = source.timing.liveTimeSeconds;
    co.seed = seed;
    const auto calPeaks =
        syntheticPeaks(world, testlib::calibrationTruth(trueSource, world), testlib::trueCurve(), co);
    const EfficiencyResult eff = calibrateEfficiency(peakAreas(calPeaks), source.timing, source.certificate, {}, stated);
    ASSERT_TRUE(eff.ok()) << eff.error;
    const auto peaks = samplePeaks(s, world, testlib::trueCurve(), seed + 100000, false);
    const ActivityResult r = computeActivities({s.timing, peaks, std::nullopt}, eff.curve, stated, sampleOptions(s));
    ASSERT_TRUE(r.ok()) << r.error;
    for (const NuclideResult& n : r.nuclides) z[n.name].push_back((n.value - s.activity.at(n.name) / s.massKg) / n.u);
  }
  for (const auto& [name, zs] : z) {
    ASSERT_EQ(zs.size(), 250u) << name;
    double mean = 0, sd = 0;
    for (double v : zs) mean += v;
    mean /= zs.size();
    for (double v : zs) sd += (v - mean) * (v - mean);
    sd = std::sqrt(sd / (zs.size() - 1));
    std::printf("%-7s z mean %+.3f sd %.3f\n", name.c_str(), mean, sd);
    EXPECT_NEAR(mean, 0.0, 0.25) << name;
    EXPECT_NEAR(sd, 1.0, 0.2) << name;
  }
}

// Lines that do not agree are flagged; lines that do are not.
TEST(ActivityChain, DisagreeingLinesAreFlagged) {
  const NuclideLibrary lib = testLibrary();
  const Sample s;
  auto peaks = samplePeaks(s, lib, exactCurve(), 7, false);
  const ActivityResult fine = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, sampleOptions(s));
  for (SamplePeak& p : peaks)
    if (std::abs(p.energyKev - 609.3) < 1) p.netCounts *= 1.3;  // a summing-out loss taken for a gain
  const ActivityResult bad = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, sampleOptions(s));
  EXPECT_FALSE(fine.find("Ra-226")->linesDisagree);
  const NuclideResult& ra = *bad.find("Ra-226");
  EXPECT_TRUE(ra.linesDisagree);
  EXPECT_LT(ra.pValue, 0.05);
  EXPECT_GT(ra.birge, 2.0);
  EXPECT_EQ(ra.notes.back().rfind("the lines disagree: chi2 ", 0), 0u) << ra.notes.back();
  // Widened by the scatter when asked.
  ActivityOptions o = sampleOptions(s);
  o.inflateByBirge = true;
  const ActivityResult widened = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, o);
  const NuclideResult& wide = *widened.find("Ra-226");
  EXPECT_NEAR(wide.u, ra.u * ra.birge, 1e-9 * wide.u);
  EXPECT_EQ(wide.budget.front().name, "line scatter");
}

// A nuclide that is not there: its limits are given, and it is found in
// about alpha of the samples, as the decision threshold promises.
TEST(ActivityChain, AbsentNuclideFalsePositives) {
  const NuclideLibrary lib = testLibrary();
  Sample s;
  s.activity["Cs-137"] = 0;
  int detected = 0;
  const int trials = 600;
  for (int seed = 1; seed <= trials; ++seed) {
    const auto peaks = samplePeaks(s, lib, exactCurve(), static_cast<std::uint64_t>(seed), false);
    const ActivityResult r = computeActivities({s.timing, peaks, std::nullopt}, exactCurve(), lib, sampleOptions(s));
    const NuclideResult& cs = *r.find("Cs-137");
    detected += cs.limits.detected;
    ASSERT_TRUE(cs.limits.detectionLimit.has_value());
    EXPECT_GT(*cs.limits.detectionLimit, cs.limits.decisionThreshold);
    EXPECT_GE(cs.limits.bestEstimate, 0);
    EXPECT_GE(cs.limits.coverageLow, 0);
  }
  std::printf("Cs-137 absent: detected in %.3f of the samples\n", static_cast<double>(detected) / trials);
  EXPECT_NEAR(static_cast<double>(detected) / trials, 0.05, 0.03);
}

// A sample of the calibration source's own nuclide in the same geometry:
// its coincidence summing loss is in the calibration point too, so the
// nuclide-specific efficiency cancels it where the smooth curve cannot.
TEST(ActivityChain, NuclideSpecificEfficiencyCancelsSumming) {
  const NuclideLibrary lib = testLibrary();
  const testlib::CalibrationSource s = testlib::calibrationSource();
  const std::vector<LineCorrection> summing = {{"Co-60", 1173.228, 0.90, 0.01, 1}, {"Co-60", 1332.492, 0.88, 0.01, 2}};
  SyntheticLineOptions co;
  co.liveTimeSeconds = s.timing.liveTimeSeconds;
  co.noiseless = true;
  co.corrections = summing;  // in the spectrum, but not told to the calibration
  const EfficiencyCurve curve =
      calibrateEfficiency(peakAreas(syntheticPeaks(lib, testlib::calibrationTruth(s, lib), testlib::trueCurve(), co)),
                          s.timing, s.certificate, {}, lib)
          .curve;
  SyntheticLineOptions so = co;
  so.liveTimeSeconds = 20000;
  const CountTiming timing{20000, 20000, testlib::date("2024-03-01T08:00:00")};
  const auto peaks = syntheticPeaks(lib, {{"Co-60", 40}, {"Cs-137", 25}}, testlib::trueCurve(), so);
  ActivityOptions o;
  o.emitters = {"Co-60", "Cs-137"};
  o.nuclideSpecificEfficiency = true;
  const ActivityResult specific = computeActivities({timing, peaks, std::nullopt}, curve, lib, o);
  ASSERT_TRUE(specific.ok()) << specific.error;
  const double g = countingDecayFactor(decayConstant(5.2711 * kYear), 20000);
  EXPECT_NEAR(specific.find("Co-60")->value / (40 / g), 1.0, 1e-9);
  for (const LineResult& l : specific.find("Co-60")->lines) EXPECT_TRUE(l.nuclideSpecificEfficiency);
  o.nuclideSpecificEfficiency = false;
  const ActivityResult smooth = computeActivities({timing, peaks, std::nullopt}, curve, lib, o);
  EXPECT_LT(smooth.find("Co-60")->value / (40 / g), 0.97);
}

TEST(ActivityChain, UnusableInputsAreRefused) {
  const NuclideLibrary lib = testLibrary();
  const Sample s;
  struct Case {
    ActivityInput in;
    ActivityOptions o;
    std::string error;
  };
  ActivityInput ok{s.timing, {}, std::nullopt};
  ActivityInput noLive = ok;
  noLive.timing.liveTimeSeconds = 0;
  ActivityInput bgNoLive = ok;
  bgNoLive.background = BackgroundSpectrum{0, {}};
  ActivityOptions negMass;
  negMass.massKg = -1;
  ActivityOptions badK;
  badK.limits.kAlpha = -1;
  ActivityOptions lateSeal;
  lateSeal.sealTime = *s.timing.start + 60;
  const Case cases[] = {
      {noLive, {}, "the live time must be > 0"},
      {bgNoLive, {}, "the background's live time must be > 0"},
      {ok, negMass, "the mass and the relative uncertainties must be >= 0"},
      {ok, badK, "k_alpha must be a positive number"},
      {ok, lateSeal, "the seal date is after the start of the count"},
  };
  for (const Case& c : cases) EXPECT_EQ(computeActivities(c.in, exactCurve(), lib, c.o).error, c.error);
  // A peak with no uncertainty at all cannot be weighed: named, not computed.
  const ActivityResult zero = computeActivities({s.timing, {{661.66, 0, 0, 0, 0.0, 0.0}}, std::nullopt},
                                                exactCurve(), lib, sampleOptions(s));
  ASSERT_TRUE(zero.ok());
  EXPECT_TRUE(zero.nuclides.empty());
  EXPECT_EQ(zero.notes, std::vector<std::string>{
                            "Cs-137: the lines' uncertainties leave their combination undetermined; no result"});
  // Extrapolated efficiencies are flagged when allowed, refused by default
  // beyond the margin, and refused within it when asked.
  const EfficiencyCurve narrow = testlib::fittedCurve(1, true);
  const auto peaks = samplePeaks(s, lib, exactCurve(), 1, true);
  ActivityOptions allow = sampleOptions(s);
  allow.allowExtrapolation = true;
  const ActivityResult flagged = computeActivities({s.timing, peaks, std::nullopt}, narrow, lib, allow);
  EXPECT_TRUE(lineAt(*flagged.find("Th-228"), 2614.511)->efficiencyExtrapolated);
  EXPECT_TRUE(lineAt(*flagged.find("Th-228"), 2614.511)->used);
  ActivityOptions refuse = sampleOptions(s);
  refuse.refuseExtrapolation = true;
  const ActivityResult refused = computeActivities({s.timing, peaks, std::nullopt}, narrow, lib, refuse);
  const LineResult* tl = lineAt(*refused.find("Th-228"), 2614.511);
  EXPECT_FALSE(tl->used);
  EXPECT_EQ(tl->note,
            "no efficiency at this energy: outside the calibrated range 59.54 keV to 1408.01 keV (extrapolation not "
            "allowed); not used");
  const ActivityResult byDefault = computeActivities({s.timing, peaks, std::nullopt}, narrow, lib, sampleOptions(s));
  EXPECT_FALSE(lineAt(*byDefault.find("Th-228"), 2614.511)->used);
  // K-40 at 1460.8 keV lies 3.8 % beyond 1408 keV: within the margin, used and marked.
  EXPECT_TRUE(lineAt(*byDefault.find("K-40"), 1460.822)->used);
  EXPECT_TRUE(byDefault.find("K-40")->extrapolated);
}

}  // namespace
}  // namespace ge
