// Nuclide identification: peaks are assigned to library lines within an
// energy tolerance; a nuclide is reported when its strongest expected lines in
// range are found with intensity ratios that agree with the emission
// probabilities (after a smooth efficiency shape). The annihilation peak,
// single and double escape peaks of strong lines above 1022 keV and sum peaks
// of strong lines of one nuclide are recognised so they are not taken for
// nuclides of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/nuclide_library.h"

namespace ge {

struct IdentificationPeak {
  double energyKev = 0, energyErrKev = 0;
  double area = 0, areaErr = 0;
  double fwhmKev = 0;
  double significance = 0;
};

// What a peak was assigned to. `kind` is one of "gamma", "xray",
// "annihilation", "single_escape", "double_escape", "sum".
struct Assignment {
  std::string nuclide;
  double energyKev = 0;   // the library line (for escapes and sums: the line that made it)
  std::string kind;
};

struct IdentifiedNuclide {
  std::string name;
  int linesFound = 0;
  int linesExpected = 0;
};

struct Identification {
  std::vector<std::vector<Assignment>> assigned;  // per input peak, same order
  std::vector<IdentifiedNuclide> nuclides;         // reported nuclides, strongest evidence first
  std::vector<std::size_t> unassigned;             // indices of peaks with no assignment
};

struct IdentificationOptions {
  double fromKev = 0, toKev = 1e9;   // lines outside are not expected
  // Smallest peak area (counts) that would be found at energy E: lines whose
  // expected area is below it are not counted as expected.
  std::function<double(double energyKev)> detectionLimit;
  // Tolerance in FWHM of the peak (combined with 3 energy uncertainties).
  double toleranceFwhm = 0.5;
};

Identification identifyNuclides(const std::vector<IdentificationPeak>& peaks, const NuclideLibrary& library,
                                const IdentificationOptions& options);

}  // namespace ge
