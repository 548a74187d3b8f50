// Overlays of the gamma lines of the uranium and thorium series on the main
// plot: the two line tables, their loading at start-up, and the three
// commands of the "Csúcslista" menu (and of the buttons Command10, Command19,
// Command20).
#pragma once

#include <span>

#include "program/shell/session.h"
#include "program/state/main_window_state.h"

namespace ge {

// One reference line: energy in keV and emission probability per decay.
struct ReferenceLine {
  double energyKev;
  double intensity;
};

// The line tables in table order: 76 lines of the uranium series, 99 of the
// thorium series.
std::span<const ReferenceLine> uraniumSeriesLines();
std::span<const ReferenceLine> thoriumSeriesLines();

// Fills `refenergia`, `refintenz` (element 1 uranium, 2 thorium) and
// `refdarab` (76, 99, 0). Start-up step; replaces whatever was there.
void loadReferenceTables(MainWindowState& f);

// Refusal of the series commands on an uncalibrated spectrum.
extern const char* const kUncalibratedOverlayMessage;

// `uraniumchain` ("Urán sor") and `thchain` ("Tórium sor"). On a calibrated
// spectrum: sets `chain` to 1 or 2, fills the overlay line list (`vonal*`)
// with the series' lines at their channels, widths from the width calibration
// in channels and heights scaled so the strongest line reaches the last
// `ymax`, builds overlay row 1 (`refgorbe`) and redraws (`rajzolfgv`).
// A line whose channel cannot be computed from the calibration (no channel,
// or a non-positive dispersion there) is left out of the overlay.
// Refusals, each with a message box and nothing changed: an uncalibrated
// spectrum (aa = 1 and bb = 0); a calibration that places no line at all.
void uraniumchain(Session& s);
void thchain(Session& s);

// `nochain` ("Semmi"): on a calibrated spectrum `chain` = 0 and redraw; the
// overlay curve is kept. On an uncalibrated spectrum it does nothing.
void nochain(Session& s);

}  // namespace ge
