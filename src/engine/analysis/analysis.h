// The automatic analysis of one spectrum in one call: peak search, fits of
// the peak regions, width model, energy calibration (given, from the file, or
// found without knowing the gain), nuclide identification. Plain values in and
// out; a refusal is a value with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/identification.h"
#include "engine/analysis/recalibration.h"
#include "engine/analysis/region_fit.h"
#include "engine/library/nuclide_library.h"
#include "engine/spectrum/spectrum.h"

namespace ge {

enum class CalibrationSource : int { None, Given, File, Auto };
const char* calibrationSourceName(CalibrationSource s);  // "none", "given", "file", "auto"

// The width line of the program: sigma(E) = ssa E + ssb keV.
struct WidthLine {
  double ssa = 0.001, ssb = 0;
};

struct AnalysisOptions {
  double thresholdSigma = 3;  // peaks below this many standard deviations are dropped
  // A calibration to use (E(ch) = aa ch + bb + cc ch^2), and where it came from
  // (Given or File). Ignored when autoCalibrate is not empty.
  std::optional<ProgramCalibration> calibration;
  CalibrationSource calibrationSource = CalibrationSource::Given;
  // Find the calibration from these line sets ("natural" or nuclide names).
  std::vector<std::string> autoCalibrate;
  std::optional<WidthLine> widthLine;   // the width to use instead of fitting one
  const NuclideLibrary* library = nullptr;  // the shipped library when null
  std::optional<double> fromKev, toKev;     // report peaks and expect lines only in here
  RegionFitter regionFitter;                // fitRegionMultiplet when empty
  // A given or stored calibration is refined on the sample's own strong
  // lines (gain drift since the calibration); false keeps it as it is.
  bool recalibrate = true;
};

struct AutoCalibrationLine {
  double energyKev = 0, centroid = 0, residualKev = 0;
  std::string nuclide;
};

struct CalibrationReport {
  double aa = 1, bb = 0, cc = 0;
  CalibrationSource source = CalibrationSource::None;
  // Auto only: the lines the calibration was fitted to (also on a refusal
  // for bad residuals, to show why).
  std::vector<AutoCalibrationLine> lines;
  double reducedChiSquare = 0;
  // Given or file only: the refinement on the sample's lines (aa, bb, cc
  // above are after it when it was applied).
  Recalibration recalibration;
  bool recalibrationTried = false;
};

struct FwhmLine {
  double energy = 0;       // keV (channels without a calibration)
  double fwhmKev = 0, fwhmErrKev = 0;
  double residualKev = 0;  // model minus measured
  bool used = true;        // false: left out as an outlier
};

struct FwhmReport {
  double w0 = 0, w1 = 0, w2 = 0;  // FWHM(E) = sqrt(w0 + w1 E + w2 E^2), keV
  // The peaks the model was fitted to, with their residuals; empty when the
  // width was given.
  std::vector<FwhmLine> lines;
  // True when fewer than three peaks could carry the model and a typical
  // germanium width scaled to them was used (a warning says so too).
  bool typical = false;
  // The low-energy tail every region fit carried: fraction of the area and
  // length in sigmas, measured on the strong peaks (0: none was needed).
  double tailFraction = 0, tailSigmas = 0;
};

struct FoundPeak {
  double centroid = 0, centroidErr = 0;  // program channels
  double energy = 0, energyErr = 0;      // keV
  double area = 0, areaErr = 0;          // counts
  double fwhmKev = 0;
  double significance = 0;               // area / its uncertainty
  int32_t regionFirst = 0, regionLast = 0;  // program channels of the fitted region
  bool multiplet = false;                // fitted together with other peaks
  std::vector<Assignment> assigned;
};

struct AnalysisResult {
  bool ok = false;
  std::string refusal;  // why, when not ok
  CalibrationReport calibration;
  FwhmReport fwhm;
  std::vector<FoundPeak> peaks;               // by centroid
  std::vector<IdentifiedNuclide> nuclides;
  std::vector<std::size_t> unassigned;        // indices into peaks
  std::string librarySource;
  std::vector<std::string> warnings;
};

// Analyses `counts` (counts[0] is channel 1; 1 to 30000 channels). Never
// throws for any input; every number in the result is finite.
AnalysisResult analyzeSpectrum(const std::vector<int32_t>& counts, const AnalysisOptions& options);

}  // namespace ge
