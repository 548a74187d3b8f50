// Scaling and drawing of the main plot (`Picture1` of the main window).
// The drawing is recorded in `form.plot` and painted by the window; the
// spectrum and overlay polylines are read from `spektrum` and `gorbe1`.
#pragma once

#include <cstdint>

#include "program/shell/session.h"

namespace ge {

// Sets the coordinate system for counts 0..ym and channels x11..x22 with
// 2.5 % margins on every side (y grows upwards), clears the picture and draws
// the orange zero line. Writes only `plot` (scale, drawn = false).
void pic1scale(PlotFrame& plot, double ym, double x11, double x22);

// Full redraw: finds `ymax` over x1..x2 (highest count / yfac, rounded down,
// at least 1), shows it in `Label6` ("#####0"), sets the scale, records the
// spectrum and overlay ranges and moves both marker lines to their channels.
// Callers keep 0 <= x1 < x2 <= kMaxChannels and yfac != 0; a range outside
// that is clamped to the array so nothing is read past it.
void rajzpic1(Session& s, double yfac, double x1, double x2);

// Redraw with the current view: rajzpic1(yfaktor, xkezd, xveg).
void rajzolfgv(Session& s);

// Builds overlay row 1 (`gorbe1`) from the overlay line list (`vonal*`):
// Gaussian peaks cut at +-5 sigma, clipped to channels 1..nchan.
void refgorbe(Session& s);

}  // namespace ge
