#include "engine/activity/synthetic_sample.h"

#include "engine/analysis/synthetic_spectrum.h"

#include <cmath>
#include <cstdio>

#include "engine/activity/decay.h"
#include "engine/activity/iso_date.h"
#include "engine/library/library_reader.h"

namespace ge {
namespace {

constexpr double kYearSeconds = 365.25 * 86400;
constexpr int kMaxChainDepth = 16;

// Reported in its own right (as the activity evaluation reports by default):
// long-lived, or the head of its chain.
bool ownResult(const Nuclide& n) { return n.halfLifeSeconds >= kYearSeconds || n.parent.empty(); }

// The branching from `head` down to `n`, or 0 when n's chain reaches another
// nuclide with a result of its own first.
double branchingFrom(const NuclideLibrary& lib, const Nuclide& n, const std::string& head) {
  double b = 1;
  const Nuclide* cur = &n;
  for (int depth = 0; depth < kMaxChainDepth && cur; ++depth) {
    if (cur->name == head) return b;
    if (ownResult(*cur) || cur->parent.empty()) return 0;
    b *= cur->branchingFromParent;
    cur = lib.find(cur->parent);
  }
  return 0;
}

}  // namespace

EfficiencyCurve exampleDetectorCurve() {
  EfficiencyCurve c;
  c.referenceEnergyKev = 300;
  c.order = 3;
  c.coefficients = {std::log(0.03), -0.85, -0.12, 0.03};
  c.covariance.assign(16, 0.0);
  c.energyMinKev = 40;
  c.energyMaxKev = 3000;
  return c;
}

std::vector<EmitterActivityTruth> emitterActivities(const NuclideLibrary& library,
                                                    const std::vector<ActivityTruth>& activities,
                                                    double realTimeSeconds) {
  std::vector<EmitterActivityTruth> out;
  for (const ActivityTruth& a : activities) {
    const Nuclide* head = library.find(a.nuclide);
    if (!head) continue;
    const double g = countingDecayFactor(decayConstant(head->halfLifeSeconds), realTimeSeconds);
    for (const Nuclide& n : library.nuclides) {
      if (n.halfLifeSeconds <= 0) continue;
      const double b = n.name == head->name ? 1.0 : branchingFrom(library, n, head->name);
      if (b > 0) out.push_back({n.name, a.activityBq * b * g});
    }
  }
  return out;
}

Spectrum syntheticMeasurement(const NuclideLibrary& library, const SyntheticSetup& setup,
                              const SyntheticMeasurement& m) {
  const double live = m.liveTimeSeconds;
  const double real = m.realTimeSeconds > 0 ? m.realTimeSeconds : live * 1.01;
  SyntheticSpectrumRecipe r;
  r.channels = setup.channels;
  r.gainKevPerChannel = setup.gainKevPerChannel;
  r.offsetKev = setup.offsetKev;
  r.fwhmW0 = setup.fwhmW0;
  r.fwhmW1 = setup.fwhmW1;
  r.fwhmW2 = 0;
  r.continuumFlatPerKev = setup.continuumFlatPerKev * live;
  r.continuumExpPerKev = setup.continuumExpPerKev * live;
  r.continuumExpScaleKev = setup.continuumExpScaleKev;
  r.comptonPerPeakCount = setup.comptonPerPeakCount;
  r.seed = m.seed;
  const double top = setup.offsetKev + setup.gainKevPerChannel * setup.channels;
  auto addLines = [&](const std::vector<EmitterActivityTruth>& emitters) {
    for (const EmitterActivityTruth& e : emitters) {
      const Nuclide* n = library.find(e.nuclide);
      if (!n) continue;
      for (const NuclideLine& l : n->lines) {
        if (l.kind != LineKind::Gamma || l.energyKev >= top - 5) continue;
        const double area = live * e.meanActivityBq * l.emissionProbability *
                            evaluateEfficiency(setup.efficiency, l.energyKev).efficiency;
        if (area > 0) r.lines.push_back({l.energyKev, area, 1});
      }
    }
  };
  addLines(emitterActivities(library, m.activities, real));
  if (m.withBackground) addLines(emitterActivities(library, setup.background, real));

  Spectrum s;
  s.counts = syntheticSpectrum(r);
  s.format = SpectrumFormat::Spe;
  s.liveTimeSeconds = live;
  s.realTimeSeconds = real;
  s.startTime = m.start;
  // The file's calibration is in the zero-based index k = ch - 1.
  s.energyCalibration = EnergyPolynomial{{setup.offsetKev + setup.gainKevPerChannel, setup.gainKevPerChannel}};
  s.title = m.title;
  s.detector = "synthetic HPGe, 8192 channels";
  return s;
}

std::vector<ActivityTruth> decayedActivities(const NuclideLibrary& library, const std::vector<ActivityTruth>& certified,
                                             std::int64_t referenceTime, std::int64_t start) {
  std::vector<ActivityTruth> out;
  for (const ActivityTruth& a : certified) {
    const Nuclide* n = library.find(a.nuclide);
    const double lambda = n ? decayConstant(n->halfLifeSeconds) : 0.0;
    out.push_back({a.nuclide, a.activityBq * decayFactor(lambda, static_cast<double>(start - referenceTime))});
  }
  return out;
}

ActivityExample activityExample(std::uint64_t seed) {
  ActivityExample x;
  x.setup.efficiency = exampleDetectorCurve();
  // The shield's own activity, as seen from the sample position.
  x.setup.background = {{"K-40", 3.0}, {"Ra-226", 0.5}, {"Th-232", 0.3}, {"Th-228", 0.3}};
  x.referenceDate = "2024-01-01T12:00:00";
  x.certified = {{"Am-241", 3000}, {"Cs-137", 2000}, {"Co-60", 1500}, {"Eu-152", 5000}};

  x.calibration.liveTimeSeconds = 4000;
  x.calibration.start = "2026-06-15T10:00:00";
  x.calibration.activities = decayedActivities(shippedNuclideLibrary(), x.certified, *parseIsoDate(x.referenceDate),
                                               *parseIsoDate(x.calibration.start));
  x.calibration.withBackground = false;
  x.calibration.seed = seed;
  x.calibration.title = "mixed calibration source, 500 ml Marinelli";

  x.background.liveTimeSeconds = 250000;
  x.background.start = "2026-06-20T08:00:00";
  x.background.seed = seed + 1;
  x.background.title = "empty shield, 500 ml Marinelli";

  ExampleSample soil;
  soil.file = "soil.spe";
  soil.massKg = 0.5;
  soil.measurement.liveTimeSeconds = 80000;
  soil.measurement.start = "2026-11-02T09:00:00";
  soil.measurement.activities = {{"K-40", 250},   {"Ra-226", 20}, {"U-238", 20},  {"U-235", 0.92},
                                 {"Th-232", 15},  {"Th-228", 15}, {"Cs-137", 2.5}};
  soil.measurement.seed = seed + 2;
  soil.measurement.title = "soil, 0.5 kg";
  ExampleSample brick;
  brick.file = "brick.spe";
  brick.massKg = 1.2;
  brick.measurement.liveTimeSeconds = 60000;
  brick.measurement.start = "2026-11-03T09:00:00";
  brick.measurement.activities = {{"K-40", 700},  {"Ra-226", 60}, {"U-238", 50},
                                  {"U-235", 2.3}, {"Th-232", 50}, {"Th-228", 48}};
  brick.measurement.seed = seed + 3;
  brick.measurement.title = "brick, 1.2 kg";
  x.samples = {soil, brick};
  return x;
}

std::string exampleCertificateCsv(const ActivityExample& example) {
  std::string out = "nuclide,activity_bq,activity_u_bq,reference_date\n";
  for (const ActivityTruth& a : example.certified) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s,%.6g,%.6g,%s\n", a.nuclide.c_str(), a.activityBq, a.activityBq * 0.01,
                  example.referenceDate.c_str());
    out += buf;
  }
  return out;
}

}  // namespace ge
