// The fit result window (`Dialog1`): loading it, showing and hiding it, and
// drawing one region fit into its picture (`fitrajz`). The fitted values in
// its labels are written by the fit drivers.
#pragma once

#include "program/shell/session.h"

namespace ge {

// Shows the fit result window. The first call loads it: every control gets
// its design caption and the main window's `List1` gets "fitres " followed
// by the language number. Notifies Window::FitResult.
void openFitWindow(Session& s);

// Hides the fit result window (kept loaded). Notifies Window::FitResult.
void closeFitWindow(Session& s);

// Draws channels xmin..xmax into the window's picture: `ymax` = highest count
// / yfac rounded down, at least 1 (also shown in `Label6` with "#####0"),
// xmin/xmax in `Label1`/`Label2`, the model `gaussbg` with `fitpar` at every
// channel, the net-area window floor(c - 3s) - 2 .. floor(c + 3s) + 2 with
// the background line between, and a circle of radius (xmax - xmin)/50 per
// count. Writes `ymax`, `dyda` (and fitpar(2) = 1 if it was 0, as every
// model evaluation does) and `s.fitwin.drawing`. Counts are read only inside
// the spectrum array; the callers pass a fitted region, xmin < xmax.
void fitrajz(Session& s, double xmin, double xmax, double yfac);

}  // namespace ge
