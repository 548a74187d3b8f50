// What the activity tests share: a known efficiency curve, a calibration
// source with its certificate, and the truth that synthetic peaks are made from.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "activity_test_library.h"
#include "engine/activity/certificate.h"
#include "engine/activity/counting_random.h"
#include "engine/activity/decay.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/synthetic_lines.h"

namespace ge::testlib {

// ln eps = c0 + c1 x + c2 x^2 + c3 x^3, x = ln(E / 300 keV): a coaxial
// detector's shape, 3 % at 300 keV.
inline EfficiencyCurve trueCurve() {
  EfficiencyCurve c;
  c.referenceEnergyKev = 300;
  c.order = 3;
  c.coefficients = {std::log(0.03), -0.85, -0.12, 0.03};
  c.covariance.assign(16, 0.0);
  c.energyMinKev = 40;
  c.energyMaxKev = 3000;
  return c;
}

inline std::int64_t date(const char* text) { return *parseIsoDate(text); }

struct CalibrationSource {
  std::vector<CertificateEntry> certificate;
  CountTiming timing;
};

inline CalibrationSource calibrationSource() {
  CalibrationSource s;
  const std::int64_t ref = date("2020-01-01T12:00:00");
  s.certificate = {{"Am-241", 3000, 30, ref, "2020-01-01T12:00:00", 2},
                   {"Cs-137", 2000, 20, ref, "2020-01-01T12:00:00", 3},
                   {"Co-60", 1500, 15, ref, "2020-01-01T12:00:00", 4},
                   {"Eu-152", 5000, 50, ref, "2020-01-01T12:00:00", 5}};
  s.timing.liveTimeSeconds = 4000;
  s.timing.realTimeSeconds = 4100;
  s.timing.start = date("2023-06-15T10:00:00");
  return s;
}

// Count-averaged activities of the certificate's nuclides during the count.
inline std::vector<EmitterActivityTruth> calibrationTruth(const CalibrationSource& s, const NuclideLibrary& lib) {
  std::vector<EmitterActivityTruth> out;
  for (const CertificateEntry& e : s.certificate) {
    const double lambda = decayConstant(lib.find(e.nuclide)->halfLifeSeconds);
    const double wait = static_cast<double>(*s.timing.start - e.referenceTime);
    out.push_back({e.nuclide, e.activityBq * decayFactor(lambda, wait) *
                                  countingDecayFactor(lambda, s.timing.realTimeSeconds)});
  }
  return out;
}

// The world as it is, as far as the evaluation can know: emission
// probabilities and certified activities off their stated values by their
// stated uncertainties.
inline NuclideLibrary trueLibrary(const NuclideLibrary& stated, CountingRandom& rng) {
  NuclideLibrary lib = stated;
  for (Nuclide& n : lib.nuclides)
    for (NuclideLine& l : n.lines) l.emissionProbability += l.emissionProbabilityUnc * rng.normal();
  return lib;
}

inline CalibrationSource trueSource(const CalibrationSource& stated, CountingRandom& rng) {
  CalibrationSource s = stated;
  for (CertificateEntry& e : s.certificate) e.activityBq += e.activityUBq * rng.normal();
  return s;
}

// A curve fitted to a synthetic spectrum of the calibration source.
inline EfficiencyCurve fittedCurve(std::uint64_t seed, bool noiseless = false) {
  const NuclideLibrary lib = testLibrary();
  const CalibrationSource s = calibrationSource();
  SyntheticLineOptions o;
  o.liveTimeSeconds = s.timing.liveTimeSeconds;
  o.seed = seed;
  o.noiseless = noiseless;
  CountingRandom rng(seed * 7919 + 1);
  const NuclideLibrary world = noiseless ? lib : trueLibrary(lib, rng);
  const CalibrationSource source = noiseless ? s : trueSource(s, rng);
  const auto peaks = syntheticPeaks(world, calibrationTruth(source, world), trueCurve(), o);
  EfficiencyOptions eo;
  eo.order = 3;
  return calibrateEfficiency(peakAreas(peaks), s.timing, s.certificate, {}, lib, eo).curve;
}

}  // namespace ge::testlib
