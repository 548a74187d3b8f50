// Peak fits started by the operator: at a typed energy ("Manual-cal"), over a
// typed channel range ("Manual-csatona"), by a double-click on the spectrum,
// or for a prepared list of line energies. Each only sets up the region table
// `tart` and hands it to the region fit driver `tartfit`, which fits, draws
// and shows the result.
#pragma once

#include <optional>
#include <string>

#include "program/fitting/fit_drivers.h"
#include "program/shell/session.h"

namespace ge {

// Fit window of a line at a known energy: centre ch0 = Int(chanofe(E)),
// half-width ten expected sigmas converted to channels with the local slope
// at ch0 (sc = sigofe(E) / (aa + 2*cc*ch0)); lo = Int(ch0 - 10*sc),
// hi = Int(ch0 + 10*sc), Int rounding down. Bounds beyond the 16-bit channel
// range are clamped to it (they lie outside every spectrum either way).
struct EnergyWindow {
  int lo = 0;
  int hi = 0;
};

// Why an energy has no fit window.
enum class EnergyWindowError {
  NoChannel,   // chanofe has no channel: aa = 0 or a negative root
  ZeroSlope,   // the calibration is flat at ch0, so no width in channels
};

struct EnergyWindowResult {
  std::optional<EnergyWindow> window;
  EnergyWindowError error = EnergyWindowError::NoChannel;
};

EnergyWindowResult energyWindow(const AnalysisState& st, double energy);

// Message text of a window that cannot be had.
std::string energyWindowMessage(EnergyWindowError error, double energy);

// `egycsucsatenergy`: fits one peak at `energia` keV as region 1 named `fejl`
// (start values of type `rajzmod`), with `akttart` = 0, `kevtilt` = 0 and
// `tartszam` = 1, then `tartfit(1)`, whose outcome is returned. When the
// energy has no fit window a message is shown, nothing changes and the
// outcome is not `fitted`.
FitOutcome egycsucsatenergy(Session& s, float energia, const std::string& fejl);

// `tobbcsucsjob`: places regions 1..`tartszam` (at most 100) from their
// stored `energia`, names them "Manual-" + i with type `rajzmod`, then runs
// `tartfit(1)` once. `akttart` and `kevtilt` are left to the caller. When one
// energy has no window, a message names it and no region changes; returns
// false then, and also when no region is prepared (`tartszam` < 1).
bool tobbcsucsjob(Session& s);

// Menu `egygausfit` ("Manual-cal"): "nincs kalibrálva" while aa = 1;
// otherwise asks "energia" and fits there (manualEnergyFit).
// An empty answer (Cancel) ends the command quietly; an answer that is not a
// number ends it with a message. Nothing changes in either case.
void egygausfit(Session& s);

// What "Manual-cal" does with an energy: "nincs kalibrálva" (nothing fitted)
// while aa = 1, otherwise egycsucsatenergy(E, "Manual - " + Int(E)).
FitOutcome manualEnergyFit(Session& s, float energy);

// Menu `egygausnocal` ("Manual-csatona"): asks "alsó határ" and "felső
// határ", fits that range as region "Manual" with start values from the
// counts (type 3). Cancel or a non-number ends it as in egygausfit.
void egygausnocal(Session& s);

// Double-click on the spectrum (`Picture1`): fits `egercsat` +- 10 channels
// (+- 100 for an "xds" scan) as region "klikk-" + the channel, type 3.
void plotDoubleClicked(Session& s);

// Shown when an input box answer is not a number: this text + the answer.
extern const char* const kNotANumberMessage;
// `egygausfit` while the spectrum is uncalibrated.
extern const char* const kNotCalibratedMessage;  // "nincs kalibrálva"

}  // namespace ge
