// Fit drivers: turn a channel region into a finished peak result (start
// values, widened region, bound check, solver run, net area, width in keV),
// store it and show it in the fit result window.
#pragma once

#include <string>

#include "shell/session.h"

namespace ge {

// Fits region `tart(akttart + 1)`. mode is the widening switch passed to
// `startadat` (1 = widen to +-5 sigma). Writes the record's xk/xv (also when
// the bound check fails), its results, fitpar/fiterr/ymax, draws and shows
// the fit result window. Bad bounds: message "fitgauss hatarai hibasak".
void tartfit(Session& s, int mode);

// Fits lo..hi (widened in place by the start-value routine) and returns the
// fitted area, sigma and centroid. mode: 0/1 start values from the
// calibration, 2/3 from the counts; < 2 appends a `csucstab` row; 1 and 3
// show the fit and ask the stop question (Cancel sets `leallit` = 1).
// Returns false when the bounds were refused (outputs untouched).
bool csucsfit(Session& s, int& lo, int& hi, double& area, double& sigma,
              double& centroid, const std::string& name, int mode);

// Empties the peak result table and sets `csucsszam` to 0.
void csucstorol(AnalysisState& st);

// 3x3 determinant of the rows (a1 a2 a3), (a4 a5 a6), (a7 a8 a9), rounded to Single.
float det3(double a1, double a2, double a3, double a4, double a5, double a6,
           double a7, double a8, double a9);

}  // namespace ge
