// The peak-based calibration window (`ecalbox`, title "Form2"): the operator
// types the energies and channel positions of one, two or three peaks and
// "O.K." puts the energy calibration exactly through them (a line through the
// origin, a straight line, or a parabola). The width calibration is only
// shown. The window lives in `s.ecal`; the Qt window copies its controls.
#pragma once

#include <string>
#include <string_view>

#include "program/shell/session.h"

namespace ge {

inline constexpr const char* kCalibrationWindowTitle = "Form2";

// Menu item `alt2` ("általános 1-2-3 csúcsra"): shows the window, loading it
// on first use. Loading sets the design captions, fills `List1` with the
// three reference texts, writes `Label6` ("energia = " cc " * #^2 + " aa
// " * # + " bb) and `Label8` ("sigma = " ssa "*# + " ssb) in the general
// number format, sets one peak (Text3..Text6 disabled) and appends "ecal " +
// `nyelv` to the main window's `List1`. Notifies Window::Calibration.
void alt2(Session& s);

// `Option1(index)` clicked, index 0..2: index + 1 peaks are used; their text
// boxes are enabled and the others disabled. Other indexes are ignored.
void setPeakCount(Session& s, int index);

// "O.K." (`Command1`): reads the energies (`Text1`, `Text3`, `Text5`) and
// channels (`Text2`, `Text4`, `Text6`) of the peaks in use; with two or three
// peaks in use, peaks 1 and 2 are swapped when E2 != 0 and E2 < E1. Then:
// 1 peak aa = E1/c1, bb = 0; 2 peaks the straight line; 3 peaks the parabola;
// cc = 0 unless three peaks. `Label6` and `Label8` are rewritten (see
// calibrationFormula and widthFormula). Returns false, with a message and the
// calibration and both labels unchanged, when a box in use does not hold a
// number, for a zero channel (1 peak), two equal channels (2 peaks; with
// 3 peaks that is D = 0), or a result that is not finite or has aa = 0.
bool ecalOk(Session& s);

// "Bezár" (`Command2`), also the window's close box: hides the window.
void ecalClose(Session& s);

// Runs the control named `control` ("Command1", "Command2", "Option1_0" ..
// "Option1_2"); false for any other name.
bool clickCalibrationWindowControl(Session& s, std::string_view control);

// `Label6` after "O.K.": "energia = " + slope piece + constant piece +
// quadratic piece, each empty when its coefficient is 0: aa with "#.###"
// and " * # " (then " + " when bb != 0); bb with "#.###"; cc with "#e+###"
// and " * #^2 ".
std::string calibrationFormula(double aa, double bb, double cc);
// `Label8` after "O.K.": "sigma = " + ssa + "*# + " + ssb with "#.####".
std::string widthFormula(float ssa, float ssb);

// Reference texts of `List1`.
inline constexpr const char* kReferencePeaks[] = {"40K 1461 keV", "238U 609 keV",
                                                  "232Th 2614 keV"};

// Messages of a refused "O.K.".
extern const char* const kPeakNotANumberMessage;  // + "(row, column): " + text
extern const char* const kPeakZeroChannelMessage;
extern const char* const kPeakSameChannelMessage;
extern const char* const kPeakBadResultMessage;   // aa = 0 or not finite

}  // namespace ge
