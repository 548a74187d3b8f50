// Refining a given energy calibration on the sample's own lines: a detector's
// gain drifts between the calibration source and the sample, and a line a
// few tenths of a keV off falls outside the identification's window. The
// strong peaks are matched to library lines under every small shift and gain
// change two of them suggest; the change that most lines agree on is fitted
// to them (linear, with a curvature when many lines ask for it).
#pragma once

#include <string>
#include <vector>

#include "engine/library/nuclide_library.h"

namespace ge {

struct RecalibrationPeak {
  double energy = 0;     // keV, under the calibration to refine
  double energyErr = 0;  // keV
  double fwhmKev = 0;
  double significance = 0;
};

struct RecalibrationLine {
  double peakEnergy = 0;  // under the calibration to refine, keV
  double lineEnergy = 0;  // library, keV
  double residualKev = 0; // refined peak energy minus the line
  std::string nuclide;
};

struct Recalibration {
  bool applied = false;
  bool refused = false;  // a change beyond the limit was found (not applied)
  std::string note;      // what was done or why not, in words
  // E_new = c0 + c1 E + c2 E^2 with E the energy under the calibration refined.
  double c0 = 0, c1 = 1, c2 = 0;
  double largestChangeKev = 0;  // over the spectrum's range
  std::vector<RecalibrationLine> lines;
};

struct RecalibrationLimits {
  // Largest accepted change anywhere in the range: max(kev, fraction * E).
  double kev = 2.0;
  double fraction = 0.004;
  std::size_t minLines = 3;
};

// Refines the energies of `peaks` between `fromKev` and `toKev` (the
// spectrum's range) on the library's gamma lines of at least 1 % emission,
// looked for within 3 keV + 1 % of each peak of 10 standard deviations or more.
// Applied only when at least half of those peaks (and minLines) agree on one
// change; a change beyond the limit refuses the calibration only when five
// lines and six in ten of the peaks agree on it. Not applied (with a note)
// when fewer than minLines strong peaks agree on one change; refused when the
// change they agree on exceeds the limit somewhere in the range.
Recalibration recalibrateOnLines(const std::vector<RecalibrationPeak>& peaks, const NuclideLibrary& library,
                                 double fromKev, double toKev, const RecalibrationLimits& limits = {});

}  // namespace ge
