// Energy calibration without knowing the gain: found peaks are matched to the
// lines of natural background or of named sources by gain and offset
// hypotheses made from pairs of strong peaks and pairs of strong lines; the
// hypothesis that explains the most lines is refined by a weighted fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/width_model.h"
#include "engine/library/nuclide_library.h"
#include "engine/spectrum/spectrum.h"

namespace ge {

// Relative full-energy efficiency shape used where absolute efficiencies are
// unknown: rising to a maximum near 120 keV, then falling as E^-0.85, typical
// of germanium and large scintillation detectors. Only ratios of it are used.
double relativeEfficiencyShape(double energyKev);

struct CalibrationReferenceLine {
  double energyKev = 0;
  double energyUncKev = 0;
  double strength = 0;   // emission per decay of the chain head times the efficiency shape
  std::string nuclide;
  std::string family;    // the set it came with: the chain head ("K-40", "U-238", ...) or the source named
};

struct ReferenceLines {
  std::vector<CalibrationReferenceLine> lines;     // sorted by energy
  std::optional<std::string> error;     // an unknown name
  // Energies (keV) that explain a peak without being calibration lines: the
  // annihilation line and fluorescence X-rays of the library (entries that
  // are no nuclide). A strong peak at none of these nor at a line counts
  // against a calibration.
  std::vector<double> alsoExplained;
  bool natural = false;  // "natural" was among the names
};

// The gamma lines of the named sets: "natural" (K-40 and the U-238, U-235 and
// Th-232 series), or nuclide names, each bringing the nuclides that descend
// from it in the library (so "Th-228" brings Pb-212, Bi-212 and Tl-208 with
// the 0.3594 branching). Lines below 0.5 % emission are left out.
ReferenceLines calibrationLines(const NuclideLibrary& library, const std::vector<std::string>& names);

struct CalibrationPeak {
  double centroid = 0;     // program channel
  double centroidErr = 0;
  double significance = 0;
};

struct MatchedLine {
  double energyKev = 0;
  double centroid = 0;
  double residualKev = 0;  // peak energy from the calibration minus the line energy
  std::string nuclide;
};

struct AutoCalibration {
  bool ok = false;
  std::string refusal;             // why, when not ok
  ProgramCalibration calibration;  // E(ch) = aa ch + bb + cc ch^2
  std::vector<MatchedLine> lines;  // the lines the fit used
  double reducedChiSquare = 0;  // of the residuals against their uncertainties and the systematic term
};

// `fwhmChannels` sizes the match tolerance; `channels` is the spectrum length.
// Works for gains of about 0.05 to 5 keV per channel and offsets within 2 % of
// the range (at least 20 keV). Refuses when fewer than three lines match, when
// fewer than half of the (up to 8) strongest lines in range of the families
// the spectrum shows (a family shows when two of its lines match: a uranium
// ore need not hold thorium) match a peak, when the residuals are not
// consistent with the centroid uncertainties and a systematic term (0.05 keV
// plus 2 % of the FWHM: the nuclear data, the ADC's non-linearity, peak
// shapes), or, for the natural lines, when fewer than 6 of the 10 most
// significant peaks in range sit at a reference line or at an energy in
// `alsoExplained` (a spectrum of calibration sources, or a gain that fits
// natural lines by chance).
AutoCalibration autoCalibrate(const std::vector<CalibrationPeak>& peaks, const ReferenceLines& reference,
                              const WidthModel& fwhmChannels, int32_t channels);

}  // namespace ge
