// The energy calibration E(ch) = aa*ch + bb + cc*ch^2 and the width
// calibration sigma(E) = ssa*E + ssb, their conversions, and the `enerfit`
// menu commands that type them in and show them.
#pragma once

#include <optional>

#include "engine/calibration/energy_calibration.h"
#include "program/shell/session.h"
#include "program/state/analysis_state.h"

namespace ge {

// The engine's conversions (engine/calibration/energy_calibration.h) with the
// calibration in force.

// Energy of a (possibly fractional) channel.
double energyOfChannel(const AnalysisState& st, double ch);
// dE/dch at ch: aa + 2*cc*ch.
double localSlope(const AnalysisState& st, double ch);

// Channel of energy E, rounded to Single. With cc = 0: (E - bb)/aa; otherwise
// (aa/2/cc)*(sqrt(1 + 4*cc*(E - bb)/aa/aa) - 1). Empty when aa = 0, the root's
// argument is negative, or the result is not finite: the caller reports it as
// an error of its command and leaves the state unchanged.
std::optional<float> chanofe(const AnalysisState& st, double e);

// Peak sigma in keV at energy E: ssa*E + ssb in Double, rounded to Single,
// at least 0.001.
float sigofe(const AnalysisState& st, double e);

// Message text of a conversion that has no channel (for the command's message box).
extern const char* const kNoChannelMessage;

// Menu commands of `enerfit`.
void linpar(Session& s);   // "lineáris paraméterek megadása "
// "sigma ": asks ssa and ssb; a non-number, or a number beyond the range of
// the Single they are stored in, is refused with a message and changes nothing.
void setssa(Session& s);   // "sigma "
void mutasd(Session& s);   // "mutasd"

}  // namespace ge
