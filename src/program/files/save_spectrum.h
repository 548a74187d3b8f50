// The spectrum shown, as a value a writer can save: what "save as" and the
// conversions of the desktop write.
#pragma once

#include "engine/spectrum/spectrum.h"
#include "program/shell/session.h"

namespace ge {

// Counts of channels 1..`chancount`; live and real time, start, title,
// detector and regions of the file last read (`form.shown`); and the energy
// calibration in force, aa*ch + bb + cc*ch^2 as a polynomial of the
// zero-based index k = ch - 1, so that a file written from it and read back
// gives the same keV at every channel. No calibration for the start-up one
// (aa = 1, bb = 0, cc = 0), for an "xds" scan (its axis is in degrees), or
// for one with a non-finite coefficient. Format: that of the file last read.
Spectrum spectrumInForce(const Session& s);

}  // namespace ge
