// Start-up of the main window and the end of the program.
#pragma once

#include "program/shell/session.h"

namespace ge {

// The main window's load: declares every control and menu item of `Form1`
// with its design-time caption (the language switch is not run, so these
// stand until the operator picks a language), then puts the analysis state
// into its start values (AnalysisState::setStartValues) and the view state
// into its own: `yfaktor`, `betoltve`, the picture's coordinate system
// (channels 0..4096, counts 0..100), the markers at 10 and 4000, cleared
// channels 1..4096, `csatfaktor`, the file chooser's first load, `nyelv` = 1.
// Notifies the main window.
void startup(Session& s);

// `progvege`: asks row 30 of the current language's table ("Valóban vége?")
// with Yes and No. Returns true when the operator answers Yes and the
// program is to end; No changes nothing.
bool progvege(Session& s);

}  // namespace ge
