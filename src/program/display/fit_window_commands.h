// Buttons of the fit result window (`Dialog1`, "Illesztés eredménye"): move
// an end of the fitted region by 10 channels and fit again, accept the fit
// ("O.K.", which also finishes a two- or three-line calibration run), and
// append the result to the spectrum's peak list file ("Listába").
// They act on region `tart(akttart + 1)`, the one the window shows.
#pragma once

#include <string>
#include <string_view>

#include "program/shell/session.h"

namespace ge {

// The six end buttons. "Keep" steps refit without letting the start-value
// routine widen the region again.
enum class RegionMove {
  LowerLeft,       // Command2 "<- 10": xk - 10 when xk > 15, refit 1
  LowerRight,      // Command4 "10 >":  xk + 10 when xk + 10 < xv - 10, refit 1
  LowerRightKeep,  // Command6 "10-->": as "10 >", refit 0
  UpperLeft,       // Command5 "< 10":  xv - 10 when xv - 10 > xk + 10, refit 1
  UpperLeftKeep,   // Command7 "<--10": as "< 10", refit 0
  UpperRight,      // Command3 "10 ->": xv + 10 when xv < chancount - 15, refit 1
};

// Moves one end of the region and refits it with `tartfit`. Returns false,
// with nothing changed and nothing shown, when the button's condition fails
// (or no region is open).
bool moveRegion(Session& s, RegionMove move);

// "O.K." (Command1): `akttart` + 1; after the last region of the run hides
// the window and, for `kevtilt` 2 or 3, computes the energy calibration and
// the width line from the fitted centroids and sigmas of regions 1..2 or
// 1..3; otherwise fits the next region with `tartfit(1)`.
// A calibration with a zero divisor (equal centroids or energies, D = 0) or a
// result that is not finite shows kZeroDivisorCalibrationMessage and keeps
// the calibration in force; the run still ends. A region of the run whose fit
// was refused (no centroid) shows kLineNotFittedMessage (line calibrations)
// with its name instead, and also keeps the calibration; so does a region
// whose fit fails lineFitProblem in its region xk..xv
// (kLineFitRejectedMessage) and a calibration that fails calibrationProblem
// (kCalibrationRejectedMessage).
// While the window holds no fit (`noValidFit`, after a refused fit or a new
// spectrum) it still goes on (or closes the window after the last region),
// taking nothing of the region: a calibration run whose regions are not all
// fitted on this spectrum (`fitStatus` 0) then shows kLineNotFittedMessage
// with the region's name and keeps the calibration. Returns true.
bool acceptFit(Session& s);

// "Listába" (Command8): appends the result of region `akttart` + 1 to the
// peak list file `Text1` + "csucsok_" + stem (see peakListStem), with the
// two header lines when it is the first entry for this stem, then acts as
// "O.K.". Returns false when the file cannot be opened or written: a message
// (kPeakListWriteMessage + path) is shown, the file keeps its earlier entries,
// and `sorszam`, `elozofile` and the window stay as they were. The message
// also says why when the name is a symbolic link (never followed) or not a
// regular file. Names from the main window's text boxes are written with
// control characters as "?" and bytes that are not UTF-8 as Windows-1250. The
// entry is appended under the file's lock. While the window holds no fit it
// refuses as acceptFit does and writes nothing.
bool appendToPeakList(Session& s);

// Runs the button named `control` ("Command1".."Command8"); false for an
// unknown name or a refused step.
bool clickFitWindowButton(Session& s, std::string_view control);

// Stem of the peak list file of spectrum file name `text2`: the name without
// its last three characters, then "txt" ("a.mca" -> "a.txt").
std::string peakListStem(std::string_view text2);

extern const char* const kZeroDivisorCalibrationMessage;
extern const char* const kPeakListWriteMessage;
// "O.K." or "Listába" pressed while the window holds no fit.
extern const char* const kNoValidFitMessage;

}  // namespace ge
