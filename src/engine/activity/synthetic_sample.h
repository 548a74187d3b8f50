// Whole synthetic spectra of known activities: a calibration source with its
// certificate, a laboratory background and samples, each a channel spectrum
// with an energy calibration, times and a start date, as a detector would
// have recorded them. The example folder and the tests of the whole chain
// (analysis, efficiency, activities, limits) are made from these.
//
// A gamma line of emitter X gives, in the live time t, the expected count
//   t A_X p eps(E)
// with A_X the emitter's activity averaged over the count, p the library's
// emission probability and eps the given efficiency curve; the laboratory
// background adds its own lines at their rates. Noise is Poisson from the
// seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/activity/efficiency.h"
#include "engine/activity/synthetic_lines.h"
#include "engine/library/nuclide_library.h"
#include "engine/spectrum/spectrum.h"

namespace ge {

// Activities (Bq) of nuclides at the start of a count. A nuclide that the
// library gives daughters (Ra-226: Pb-214, Bi-214) brings them along in
// equilibrium, each times its branching.
struct ActivityTruth {
  std::string nuclide;
  double activityBq = 0;
};

struct SyntheticMeasurement {
  double liveTimeSeconds = 3600;
  double realTimeSeconds = 0;  // 0: live time * 1.01
  std::string start;           // "YYYY-MM-DDTHH:MM:SS"
  std::vector<ActivityTruth> activities;
  // The laboratory background as emitter count rates seen by the detector
  // (Bq-equivalent in the sample position): added to every measurement made
  // with `withBackground`.
  bool withBackground = true;
  std::uint64_t seed = 1;
  std::string title;
};

struct SyntheticSetup {
  EfficiencyCurve efficiency;   // the detector's true curve
  std::int32_t channels = 8192;
  double gainKevPerChannel = 0.4;
  double offsetKev = 0.5;
  double fwhmW0 = 0.8, fwhmW1 = 1.2e-3;  // FWHM^2 = w0 + w1 E keV^2
  double continuumFlatPerKev = 0.02;     // per second of live time
  double continuumExpPerKev = 0.6;
  double continuumExpScaleKev = 250;
  double comptonPerPeakCount = 2.0;
  std::vector<ActivityTruth> background;  // Bq-equivalent
};

// The efficiency curve of a coaxial detector with a smooth maximum near
// 100 keV: ln eps = sum c_i ln(E / 300 keV)^i.
EfficiencyCurve exampleDetectorCurve();

// The emitters and their count-averaged activities of a measurement (chain
// members in equilibrium).
std::vector<EmitterActivityTruth> emitterActivities(const NuclideLibrary& library,
                                                    const std::vector<ActivityTruth>& activities,
                                                    double realTimeSeconds);

// The spectrum of one measurement: counts, times, start and the energy
// calibration E(k) = offset + gain k (k from 0) stored as the file would.
Spectrum syntheticMeasurement(const NuclideLibrary& library, const SyntheticSetup& setup,
                              const SyntheticMeasurement& m);

// The example of the activity chain: a mixed calibration source with its
// certificate, a background count of the empty shield and two samples (a
// soil with Cs-137, a brick without), all counted on one detector whose true
// efficiency is exampleDetectorCurve(). The calibration source is counted
// without the background (it is thousands of times stronger).
struct ExampleSample {
  std::string file;
  double massKg = 0;
  SyntheticMeasurement measurement;
};

struct ActivityExample {
  SyntheticSetup setup;
  std::string referenceDate;             // of the certificate
  std::vector<ActivityTruth> certified;  // on the reference date, with 1 % uncertainty
  SyntheticMeasurement calibration;
  SyntheticMeasurement background;
  std::vector<ExampleSample> samples;
};

// Spectrum k of the example is drawn with seed + k.
ActivityExample activityExample(std::uint64_t seed);

// The certificate file of the example ("nuclide,activity_bq,activity_u_bq,reference_date").
std::string exampleCertificateCsv(const ActivityExample& example);

// The activities of the calibration source at `start` (seconds from 1970),
// decayed from the reference date.
std::vector<ActivityTruth> decayedActivities(const NuclideLibrary& library, const std::vector<ActivityTruth>& certified,
                                             std::int64_t referenceTime, std::int64_t start);

}  // namespace ge
