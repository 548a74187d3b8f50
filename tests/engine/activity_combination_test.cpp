// Which peak holds which line, and how a nuclide's lines make one result:
// - neighbour pairs of the shipped library, resolved into two peaks or
//   left as one, give each nuclide its activity back, each line used once;
// - lines that agree, disagree high or low, or have strongly correlated
//   efficiencies combine inside the range of their own values, with the
//   hand-worked value where the shared part must cancel;
// - the Birge ratio widens the decision threshold with the uncertainty;
// - every nuclide asked for gets a row, with the reason when it has no value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/activity/activity.h"
#include "engine/activity/counting_random.h"
#include "engine/activity/decay.h"
#include "engine/activity/indices.h"
#include "engine/library/library_reader.h"

namespace ge {
namespace {

// ln eps = ln 0.01 + 0 x, x = ln(E / e0): flat at 1 %, with the given
// coefficient covariance (row-major, (order + 1)^2).
EfficiencyCurve flatCurve(double e0, std::vector<double> covariance) {
  EfficiencyCurve c;
  c.referenceEnergyKev = e0;
  c.order = covariance.size() == 1 ? 0 : 1;
  c.coefficients.assign(static_cast<std::size_t>(c.order) + 1, 0.0);
  c.coefficients[0] = std::log(0.01);
  c.covariance = std::move(covariance);
  c.energyMinKev = 30;
  c.energyMaxKev = 3000;
  return c;
}

// ---------------------------------------------------------------------------
// Neighbour pairs of the shipped library.

double lineEnergy(const NuclideLibrary& lib, const std::string& nuclide, double nearKev) {
  const NuclideLine* best = nullptr;
  for (const NuclideLine& l : lib.find(nuclide)->lines)
    if (!best || std::abs(l.energyKev - nearKev) < std::abs(best->energyKev - nearKev)) best = &l;
  return best->energyKev;
}

// Product of the branchings from `emitter` up to `reported`.
double branchingTo(const NuclideLibrary& lib, const std::string& emitter, const std::string& reported) {
  double b = 1;
  for (const Nuclide* n = lib.find(emitter); n && n->name != reported; n = lib.find(n->parent))
    b *= n->branchingFromParent;
  return b;
}

struct PairCase {
  const char* label;
  const char* emitterA;
  const char* reportedA;
  double lineA;
  const char* emitterB;
  const char* reportedB;
  double lineB;
  std::vector<std::string> emitters;  // looked for
  bool resolved;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.label; }

class NeighbourPairs : public ::testing::TestWithParam<PairCase> {};

// Every gamma line (of at least 0.2 %) of the emitters as one peak with its
// exact expected counts; the pair's two lines as two peaks (resolved, each
// within the other's FWHM, the case where a line could be taken twice) or as
// one peak that holds both.
TEST_P(NeighbourPairs, EachNuclideGetsItsActivityAndEachLineOnePeak) {
  const PairCase& pc = GetParam();
  const NuclideLibrary& lib = shippedNuclideLibrary();
  const double eA = lineEnergy(lib, pc.emitterA, pc.lineA), eB = lineEnergy(lib, pc.emitterB, pc.lineB);
  const double separation = std::abs(eA - eB);
  const double fwhm = 1.1 * separation;
  const CountTiming timing{20000, 20000, std::nullopt};
  const EfficiencyCurve eff = flatCurve(300, {0.0});
  std::map<std::string, double> truth;  // reported nuclide -> Bq
  for (const std::string& e : pc.emitters) {
    const Nuclide* n = lib.find(e);
    const Nuclide* r = n;
    while (r->halfLifeSeconds < 365.25 * 86400 && !r->parent.empty()) r = lib.find(r->parent);
    truth[r->name] = r->name == pc.reportedA ? 100 : r->name == pc.reportedB ? 60 : 40;
  }
  std::vector<SamplePeak> peaks;
  std::vector<std::pair<double, double>> weak;  // energy, counts of lines below 0.2 %
  SamplePeak merged;
  merged.fwhmKev = 2.5 * separation;  // lines 0.4 FWHM apart: one peak
  for (const std::string& e : pc.emitters) {
    const Nuclide* n = lib.find(e);
    const Nuclide* r = n;
    while (r->halfLifeSeconds < 365.25 * 86400 && !r->parent.empty()) r = lib.find(r->parent);
    const double g = countingDecayFactor(decayConstant(r->halfLifeSeconds), timing.liveTimeSeconds);
    const double a = truth[r->name] * branchingTo(lib, e, r->name) * g;
    for (const NuclideLine& l : n->lines) {
      if (l.kind != LineKind::Gamma) continue;
      const double counts = timing.liveTimeSeconds * a * l.emissionProbability * 0.01;
      if (l.emissionProbability < 0.002) {
        weak.push_back({l.energyKev, counts});
        continue;
      }
      const bool inPair = (e == pc.emitterA && l.energyKev == eA) || (e == pc.emitterB && l.energyKev == eB);
      if (inPair && !pc.resolved) {
        merged.energyKev += l.energyKev * counts;
        merged.netCounts += counts;
        continue;
      }
      peaks.push_back({l.energyKev, inPair ? fwhm : 1.0, counts, std::sqrt(counts), std::nullopt, std::nullopt});
    }
  }
  if (!pc.resolved) {
    merged.energyKev /= merged.netCounts;
    peaks.push_back(merged);
  }
  // A weak line's counts are in the peak that covers it, or lost in the continuum.
  for (const auto& [energy, counts] : weak) {
    SamplePeak* cover = nullptr;
    for (SamplePeak& p : peaks)
      if (std::abs(p.energyKev - energy) <= std::max(1.0, p.fwhmKev) &&
          (!cover || std::abs(p.energyKev - energy) < std::abs(cover->energyKev - energy)))
        cover = &p;
    if (cover) cover->netCounts += counts;
  }
  for (SamplePeak& p : peaks) p.netCountsU = std::sqrt(p.netCounts);
  ActivityOptions o;
  o.emitters = pc.emitters;
  const ActivityResult r = computeActivities({timing, peaks, std::nullopt}, eff, lib, o);
  ASSERT_TRUE(r.ok()) << r.error;
  for (const auto& [name, bq] : truth) {
    const NuclideResult* n = r.find(name);
    ASSERT_NE(n, nullptr) << name;
    EXPECT_NEAR(n->value / bq, 1.0, 1e-6) << name;
    EXPECT_LE(std::abs(n->value - bq), n->u) << name;
  }
  // No line is used from two peaks, and no peak serves two lines of one emitter twice.
  std::vector<std::pair<std::string, double>> seen;
  for (const NuclideResult& n : r.nuclides)
    for (const LineResult& l : n.lines) {
      const std::pair<std::string, double> key{l.emitter, l.energyKev};
      EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << l.emitter << " " << l.energyKev;
      seen.push_back(key);
    }
  // Resolved: neither of the pair is subtracted from the other's peak.
  // One peak: exactly one of the two lines holds the other's counts
  // subtracted, on that peak. (Weak lines of other emitters under a peak are
  // subtracted wherever they are.)
  int pairSubtractions = 0;
  for (const NuclideResult& n : r.nuclides)
    for (const LineResult& l : n.lines) {
      // A line of the pair, or (on the one peak) the pair emitter's lines there merged into one.
      const bool isA = l.emitter == pc.emitterA && std::abs(l.energyKev - eA) < 0.3 * separation;
      const bool isB = l.emitter == pc.emitterB && std::abs(l.energyKev - eB) < 0.3 * separation;
      if (!isA && !isB) continue;
      const std::string partner = isA ? pc.emitterB : pc.emitterA;
      if (std::find(l.neighbours.begin(), l.neighbours.end(), partner) == l.neighbours.end()) continue;
      ++pairSubtractions;
      EXPECT_FALSE(pc.resolved) << l.emitter << " " << l.energyKev;
      EXPECT_NEAR(l.peakEnergyKev, merged.energyKev, 1e-9) << l.emitter;
    }
  EXPECT_EQ(pairSubtractions, pc.resolved ? 0 : 1);
}

std::vector<PairCase> pairCases() {
  const std::vector<std::string> raTh = {"Pb-214", "Bi-214", "Pb-212", "Ra-224"};
  const std::vector<std::string> uRa = {"Pa-234m", "Bi-214", "Pb-214"};
  const std::vector<std::string> thK = {"Ac-228", "K-40"};
  const std::vector<std::string> u5Ra = {"Bi-211", "U-235", "Pb-214", "Bi-214"};
  std::vector<PairCase> out;
  for (bool resolved : {true, false}) {
    out.push_back({resolved ? "Ra224_Pb214_resolved" : "Ra224_Pb214_one_peak", "Ra-224", "Th-228", 240.99, "Pb-214",
                   "Ra-226", 242.00, raTh, resolved});
    out.push_back({resolved ? "Pa234m_Bi214_resolved" : "Pa234m_Bi214_one_peak", "Pa-234m", "U-238", 766.38,
                   "Bi-214", "Ra-226", 768.36, uRa, resolved});
    out.push_back({resolved ? "Ac228_K40_resolved" : "Ac228_K40_one_peak", "Ac-228", "Th-232", 1459.1, "K-40", "K-40",
                   1460.8, thK, resolved});
    out.push_back({resolved ? "Bi211_Pb214_resolved" : "Bi211_Pb214_one_peak", "Bi-211", "U-235", 351.07, "Pb-214",
                   "Ra-226", 351.93, u5Ra, resolved});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(ShippedLibrary, NeighbourPairs, ::testing::ValuesIn(pairCases()),
                         [](const auto& param) { return std::string(param.param.label); });

// ---------------------------------------------------------------------------
// Combination of one nuclide's lines.

NuclideLibrary oneNuclide(const std::vector<double>& energies) {
  NuclideLibrary lib;
  lib.source = "test";
  Nuclide n;
  n.name = "Xx-1";
  n.halfLifeSeconds = 1e9 * 365.25 * 86400;
  for (double e : energies) {
    NuclideLine l;
    l.energyKev = e;
    l.emissionProbability = 0.5;
    n.lines.push_back(l);
  }
  lib.nuclides.push_back(n);
  return lib;
}

// Peaks that give each line the value z_i with the standard uncertainty
// rel_i z_i of its own (T = 1000 s, eps p T = 5).
std::vector<SamplePeak> linePeaks(const std::vector<double>& energies, const std::vector<double>& values,
                                  const std::vector<double>& ownU) {
  std::vector<SamplePeak> out;
  for (std::size_t i = 0; i < energies.size(); ++i)
    out.push_back({energies[i], 1.0, values[i] * 5, ownU[i] * 5, std::nullopt, std::nullopt});
  return out;
}

const CountTiming kTiming{1000, 1000, std::nullopt};

// Two lines of 10000 +- 100 and 15000 +- 150 Bq with a shared efficiency
// level of 20 %. The shared part cannot tell the lines apart, so the mean is
// the weighted mean of their own uncertainties,
//   z^ = (10000/100^2 + 15000/150^2) / (1/100^2 + 1/150^2) = 11538.46,
// and u^2 = 1 / (1/100^2 + 1/150^2) + (0.2 z^)^2 = 2309.19^2,
// chi2 = 1538.46^2/100^2 + 3461.54^2/150^2 = 769.23. Scaling the shared part
// by each line's own value instead gives 8824, below both lines.
TEST(ActivityCombination, SharedLevelIsTakenAtTheCombinedValue) {
  const std::vector<double> e{500, 1000};
  const NuclideLibrary lib = oneNuclide(e);
  const ActivityResult r = computeActivities({kTiming, linePeaks(e, {10000, 15000}, {100, 150}), std::nullopt},
                                             flatCurve(1, {0.04}), lib);
  ASSERT_TRUE(r.ok()) << r.error;
  const NuclideResult& n = r.nuclides.at(0);
  EXPECT_NEAR(n.value, 11538.461538461539, 1e-6);
  EXPECT_NEAR(n.u, 2309.191820508926, 1e-6);
  EXPECT_NEAR(n.chi2, 769.2307692307693, 1e-6);
  // p is far below 0.001: no value is given, each line is named.
  EXPECT_EQ(n.status, ResultStatus::LinesDisagree);
  EXPECT_TRUE(n.linesDisagree);
  ASSERT_EQ(n.outlyingLines.size(), 2u);
  EXPECT_EQ(n.outlyingLines[0].rfind("Xx-1 ", 0), 0u);
  EXPECT_NE(n.reason.find("p(chi2) below 0.001"), std::string::npos) << n.reason;
}

struct CombinationCase {
  const char* label;
  std::vector<double> energies, values, ownU;
  EfficiencyCurve curve;
  double independentMean;  // hand-worked where the shared part cancels; 0: not pinned
  ResultStatus status;
  bool fallback;           // the GLS weights were negative
};

void PrintTo(const CombinationCase& c, std::ostream* os) { *os << c.label; }

class LineCombination : public ::testing::TestWithParam<CombinationCase> {};

TEST_P(LineCombination, InsideItsLinesAndAsHandWorked) {
  const CombinationCase& cc = GetParam();
  const NuclideLibrary lib = oneNuclide(cc.energies);
  const ActivityResult r =
      computeActivities({kTiming, linePeaks(cc.energies, cc.values, cc.ownU), std::nullopt}, cc.curve, lib);
  ASSERT_TRUE(r.ok()) << r.error;
  const NuclideResult& n = r.nuclides.at(0);
  const auto [lo, hi] = std::minmax_element(cc.values.begin(), cc.values.end());
  EXPECT_GE(n.value, *lo);
  EXPECT_LE(n.value, *hi);
  if (cc.independentMean > 0) {
    EXPECT_NEAR(n.value, cc.independentMean, 1e-9 * cc.independentMean);
  }
  EXPECT_EQ(n.status, cc.status);
  const bool noted = std::any_of(n.notes.begin(), n.notes.end(), [](const std::string& s) {
    return s.find("negative weights") != std::string::npos;
  });
  EXPECT_EQ(noted, cc.fallback);
}

std::vector<CombinationCase> combinationCases() {
  // Lines at x = ln(E / 100 keV) = 0.1 and 0.5 with the slope's variance
  // alone: the far line's efficiency varies 25 times as much and correlates
  // more with the near one than the near one varies, so GLS gives it a
  // negative weight.
  const EfficiencyCurve slope = flatCurve(100, {0, 0, 0, 0.04});
  const double e1 = 100 * std::exp(0.1), e2 = 100 * std::exp(0.5);
  // 1/V_ii weights at z^ itself: V11 = 1^2 + 0.0004 z^2, V22 = 1.01^2 + 0.01 z^2.
  double fixedPoint = 100;
  for (int i = 0; i < 50; ++i) {
    const double w1 = 1 / (1 + 0.0004 * fixedPoint * fixedPoint);
    const double w2 = 1 / (1.01 * 1.01 + 0.01 * fixedPoint * fixedPoint);
    fixedPoint = (w1 * 100 + w2 * 101) / (w1 + w2);
  }
  auto mean = [](std::vector<double> z, std::vector<double> u) {
    double s = 0, w = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
      s += z[i] / (u[i] * u[i]);
      w += 1 / (u[i] * u[i]);
    }
    return s / w;
  };
  return {
      {"consistent", {350, 610, 1120}, {100, 101, 99}, {1, 1, 1}, flatCurve(1, {0.0025}),
       mean({100, 101, 99}, {1, 1, 1}), ResultStatus::Value, false},
      {"one_low", {350, 610, 1120}, {100, 60, 100}, {2, 1.2, 2}, flatCurve(1, {0.01}),
       mean({100, 60, 100}, {2, 1.2, 2}), ResultStatus::LinesDisagree, false},
      {"one_high", {350, 610, 1120}, {100, 140, 100}, {2, 2.8, 2}, flatCurve(1, {0.01}),
       mean({100, 140, 100}, {2, 2.8, 2}), ResultStatus::LinesDisagree, false},
      {"correlated_efficiencies", {e1, e2}, {100, 101}, {1, 1.01}, slope, fixedPoint,
       ResultStatus::Value, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Lines, LineCombination, ::testing::ValuesIn(combinationCases()),
                         [](const auto& param) { return std::string(param.param.label); });

// Two lines of 30 and 10 Bq on a continuum of 400 counts each (eps p T = 5):
// z^ = 19.0, u = 3.15, chi2 = 10 for 1 degree of freedom (Birge 3.16,
// p = 0.0016). u~(0) = sqrt(800)/5/sqrt(2) = 4.0, so y* = 6.58 and the plain
// result is "detected"; widened by the Birge ratio, y* = 20.8 and it is not.
TEST(ActivityCombination, BirgeRatioWidensTheDecisionThresholdToo) {
  const std::vector<double> e{500, 1000};
  const NuclideLibrary lib = oneNuclide(e);
  std::vector<SamplePeak> peaks = linePeaks(e, {30, 10}, {0, 0});
  for (SamplePeak& p : peaks) {
    p.continuumCounts = 400;
    p.continuumVariance = 400;
    p.netCountsU = std::sqrt(p.netCounts + 400);
  }
  ActivityOptions plain;
  const ActivityResult a = computeActivities({kTiming, peaks, std::nullopt}, flatCurve(1, {0.0}), lib, plain);
  ActivityOptions widened;
  widened.inflateByBirge = true;
  const ActivityResult b = computeActivities({kTiming, peaks, std::nullopt}, flatCurve(1, {0.0}), lib, widened);
  const NuclideResult &p = a.nuclides.at(0), &w = b.nuclides.at(0);
  EXPECT_NEAR(p.value, 19.0, 1e-9);
  EXPECT_NEAR(p.chi2, 10.0, 1e-9);
  EXPECT_NEAR(p.limits.decisionThreshold, 1.645 * 4.0, 1e-9);
  EXPECT_TRUE(p.limits.detected);
  EXPECT_EQ(w.status, ResultStatus::Value);
  EXPECT_NEAR(w.u, p.u * p.birge, 1e-9);
  EXPECT_NEAR(w.limits.decisionThreshold, p.limits.decisionThreshold * p.birge, 1e-9);
  EXPECT_FALSE(w.limits.detected);
  ASSERT_TRUE(w.limits.detectionLimit && p.limits.detectionLimit);
  EXPECT_GT(*w.limits.detectionLimit, *p.limits.detectionLimit * 2);
}

// ---------------------------------------------------------------------------
// A row for every nuclide asked.

TEST(ActivityRows, EveryNuclideAskedHasARowWithTheReason) {
  const NuclideLibrary& lib = shippedNuclideLibrary();
  EfficiencyCurve curve = flatCurve(300, {0.0});
  curve.energyMinKev = 59.54;
  curve.energyMaxKev = 834.85;  // ends at Mn-54: K-40 at 1460.8 keV is far beyond it
  const CountTiming timing{20000, 20000, std::nullopt};
  // Cs-137 found; K-40's peak is there but has no efficiency; Ra-226 has no
  // peak at all; "Qq-999" is not a nuclide.
  const std::vector<SamplePeak> peaks = {{661.657, 1.2, 5000, 80, std::nullopt, std::nullopt},
                                         {1460.822, 1.6, 3000, 60, std::nullopt, std::nullopt}};
  ActivityOptions o;
  o.emitters = {"Cs-137", "K-40", "Ra-226", "Pb-214", "Bi-214"};
  o.requiredNuclides = {"K-40", "Ra-226", "Cs-137", "Qq-999"};
  const ActivityResult r = computeActivities({timing, peaks, std::nullopt}, curve, lib, o);
  ASSERT_TRUE(r.ok()) << r.error;
  struct Row {
    const char* name;
    ResultStatus status;
    const char* reasonHas;
  };
  const Row rows[] = {
      {"Cs-137", ResultStatus::Value, ""},
      {"K-40", ResultStatus::NotDetermined, "no efficiency at this energy"},
      {"Ra-226", ResultStatus::NotDetermined, "no peak and no window measurement at its lines"},
      {"Qq-999", ResultStatus::NotDetermined, "not in the nuclide library"},
  };
  for (const Row& row : rows) {
    const NuclideResult* n = r.find(row.name);
    ASSERT_NE(n, nullptr) << row.name;
    EXPECT_EQ(n->status, row.status) << row.name;
    EXPECT_NE(n->reason.find(row.reasonHas), std::string::npos) << row.name << ": " << n->reason;
  }
  EXPECT_EQ(r.covariance.size(), r.nuclides.size() * r.nuclides.size());
  // Allowed, the far line is used and marked.
  o.allowExtrapolation = true;
  const ActivityResult x = computeActivities({timing, peaks, std::nullopt}, curve, lib, o);
  const NuclideResult* k = x.find("K-40");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->status, ResultStatus::Value);
  EXPECT_TRUE(k->extrapolated);
  EXPECT_TRUE(k->lines.at(0).efficiencyExtrapolated);
}

// Within 5 % beyond the curve's end a line is used (and marked); beyond, it
// is not unless extrapolation is allowed; refused, not even within.
TEST(ActivityRows, ExtrapolationMargin) {
  const NuclideLibrary& lib = shippedNuclideLibrary();
  const CountTiming timing{20000, 20000, std::nullopt};
  const std::vector<SamplePeak> peaks = {{1460.822, 1.6, 3000, 60, std::nullopt, std::nullopt}};
  struct Case {
    double curveEndKev;
    bool allow, refuse, used;
  };
  const Case cases[] = {{1408.01, false, false, true},  // 3.8 % beyond
                        {1332.49, false, false, false},  // 9.6 % beyond
                        {1332.49, true, false, true},
                        {1408.01, false, true, false}};
  for (const Case& c : cases) {
    EfficiencyCurve curve = flatCurve(300, {0.0});
    curve.energyMinKev = 59.54;
    curve.energyMaxKev = c.curveEndKev;
    ActivityOptions o;
    o.emitters = {"K-40"};
    o.allowExtrapolation = c.allow;
    o.refuseExtrapolation = c.refuse;
    const ActivityResult r = computeActivities({timing, peaks, std::nullopt}, curve, lib, o);
    ASSERT_TRUE(r.ok());
    const NuclideResult* k = r.find("K-40");
    if (!c.used) {
      EXPECT_EQ(k, nullptr) << c.curveEndKev;
      continue;
    }
    ASSERT_NE(k, nullptr) << c.curveEndKev;
    EXPECT_TRUE(k->extrapolated);
    EXPECT_TRUE(k->lines.at(0).used);
  }
}

// The indices say which nuclide they miss instead of vanishing.
TEST(ActivityRows, IndicesNameTheMissingNuclide) {
  const NuclideLibrary& lib = shippedNuclideLibrary();
  EfficiencyCurve curve = flatCurve(300, {0.0});
  curve.energyMinKev = 59.54;
  curve.energyMaxKev = 1000;
  const CountTiming timing{20000, 20000, std::nullopt};
  const std::vector<SamplePeak> peaks = {{351.932, 1.2, 5000, 80, std::nullopt, std::nullopt},
                                         {911.204, 1.4, 4000, 70, std::nullopt, std::nullopt},
                                         {1460.822, 1.6, 3000, 60, std::nullopt, std::nullopt}};
  ActivityOptions o;
  o.emitters = {"K-40", "Pb-214", "Ac-228"};
  o.requiredNuclides = {"K-40", "Ra-226", "Th-232"};
  o.massKg = 1;
  const ActivityResult r = computeActivities({timing, peaks, std::nullopt}, curve, lib, o);
  ASSERT_TRUE(r.ok());
  const IndicesResult ix = computeIndices(r);
  EXPECT_FALSE(ix.ok());
  EXPECT_EQ(ix.error.rfind("K-40 not determined (", 0), 0u) << ix.error;
}

}  // namespace
}  // namespace ge
