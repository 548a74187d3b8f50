// The main plot and the fit result window's plot as SVG documents, without a
// window: the same drawing data the windows paint (the last `rajzpic1` or
// `fitrajz`), with axes, tick labels and, for a fit, the result texts.
//
// Each polyline carries its page points and, in `data-points`, the
// (channel, counts) pairs as the program computed them, so a reader of the
// file sees the values and not only their picture.
#pragma once

#include <string>

#include "program/shell/session.h"

namespace ge {

struct SvgOptions {
  int width = 1200;          // page size in pixels
  int height = 700;
  bool logCounts = false;    // vertical axis log10(1 + counts) instead of counts
  std::string title;         // line above the plot; empty for none
};

// The main plot as the last redraw recorded it in `form.plot`: spectrum
// (`spektrum` over x1..x2, id "spectrum"), the overlay when it was drawn
// (`gorbe1` / `gorbeoszto(1)`, id "overlay", red or blue), the orange zero
// line (id "zero"), the visible marker lines (ids "marker1", "marker2"),
// clipped to the visible band. Before the first redraw only the axes.
std::string mainPlotSvg(const Session& s, const SvgOptions& options);

// The fit result window's picture as the last `fitrajz` recorded it in
// `fitwin.drawing`: counts as dark-red circles (id "counts"), fitted curve
// (id "model"), net-area window (id "netwindow"), zero line, and the window's
// labels beside the plot in the order the window shows them.
std::string fitPlotSvg(const Session& s, const SvgOptions& options);

}  // namespace ge
