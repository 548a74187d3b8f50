// The report of one sample's activities, as a laboratory signs it: sample
// and measurement data, the calibrations used, the spectrum with the lines
// used marked, per-nuclide results with their expanded uncertainty (k = 2)
// and characteristic limits, the uncertainty budgets, the lines, the indices
// for building materials with the conformity statement, the source of the
// nuclear data and the program version. The same content as one HTML page
// and as an A4 PDF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/activity/activity.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/indices.h"

namespace ge {

struct ActivityReportInput {
  std::string title = "Gamma-spectrometric activity report";
  std::string sample;            // sample name or description
  std::string spectrumFile;
  std::string measurementStart;  // as the file gives it; empty when unknown
  double liveTimeSeconds = 0;
  double realTimeSeconds = 0;
  std::string referenceDate;     // empty: the start of the count
  std::string sealDate;          // empty: equilibrium assumed
  double massKg = 0;             // 0: no mass, results in Bq
  std::string backgroundFile;    // empty: none
  double backgroundLiveTimeSeconds = 0;
  // The energy calibration used: E(ch) = aa ch + bb + cc ch^2, ch from 1.
  double aa = 1, bb = 0, cc = 0;
  std::string calibrationSource;  // "file", "given", "auto"
  std::string efficiencyFile;
  std::string efficiencySpectrum;     // the calibration source's spectrum
  std::string efficiencyCertificate;
  const EfficiencyCurve* efficiency = nullptr;
  std::vector<std::int32_t> counts;  // the sample spectrum, counts[0] = channel 1
  const ActivityResult* activities = nullptr;
  const IndicesResult* indices = nullptr;  // null or with an error: no indices section
  std::vector<std::string> notes;          // further notes of the evaluation
  LimitSettings limits;
  std::string programVersion;
  std::string createdOn;  // shown and written into the PDF; empty keeps the output byte-identical
};

// "12.3 +- 1.4" with the expanded uncertainty rounded to two significant
// digits and the value to the same place; "< 0.52" (the detection limit,
// two significant digits) for a result below its decision threshold.
std::string reportedResult(const NuclideResult& n);

// A number with `digits` significant digits, without exponent for 1e-4 <= |v| < 1e6.
std::string significant(double v, int digits = 3);

std::string activityReportHtml(const ActivityReportInput& in);
std::string activityReportPdf(const ActivityReportInput& in);

}  // namespace ge
