// Calibrations from known lines: the annihilation line, potassium-40, the
// thorium and uranium series, europium-152 and caesium-137. Each command fits
// the lines in fixed channel windows (given for a 4000-channel spectrum and
// scaled by `csatfaktor`) and solves the energy calibration aa, bb, cc and
// the width line ssa, ssb from the fitted centroids and sigmas (in channels,
// as the fit returns them). The batch run picks one by calibration mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/calibration/energy_calibration.h"
#include "program/shell/session.h"

namespace ge {

// A known line: energy used in the solution, its fit window at csatfaktor 1
// and the region name shown with the fit.
struct CalibrationLine {
  double energy;
  int lo;
  int hi;
  const char* name;
};

namespace lines {
inline constexpr CalibrationLine kAnnihilation{511.0, 490, 525, "annihiláció 511 keV"};
inline constexpr CalibrationLine kPotassium{1460.8, 2050, 2250, "kálium  1460.8 keV"};
inline constexpr CalibrationLine kPotassium3{1460.8, 2050, 2250, "kálium 1460.8 keV"};
inline constexpr CalibrationLine kThorium{2614.53, 3600, 3990, "tórium 2614 keV"};
inline constexpr CalibrationLine kThorium3{2614.53, 3600, 3990, "tórium 2614.5 keV"};
inline constexpr CalibrationLine kUranium609{609.32, 830, 950, "uránsor 609.3 keV"};
inline constexpr CalibrationLine kUranium609Wide{609.32, 820, 950, "uránsor 609.3 keV"};
inline constexpr CalibrationLine kUranium352{351.9, 450, 510, "uránsor 351.9 keV"};
inline constexpr CalibrationLine kEuropium344{344.28, 450, 500, "Eu152 344 keV"};
inline constexpr CalibrationLine kEuropium1408{1408.0, 1950, 2000, "Eu152 1408 keV"};
// Regions of the runs finished in the fit result window.
inline constexpr CalibrationLine kThoriumRegion{2614.53, 3600, 3990, "kalibráció 2614.5 keV"};
inline constexpr CalibrationLine kPotassiumRegion{1460.8, 2050, 2250, "kalibráció 1460.8 keV"};
inline constexpr CalibrationLine kUraniumRegion{609.32, 830, 950, "kalibráció 609.3 keV"};
}  // namespace lines

// Channel `a` of a 4000-channel window on this spectrum: Int(csatfaktor * a),
// computed in Double from the Single factor.
int scaledChannel(float csatfaktor, int a);

// One line fitted for a calibration.
struct LineFit {
  std::string name;
  double energy = 0;
  int lo = 0;              // window asked for (scaled)
  int hi = 0;
  int fitLo = 0;           // region the driver fitted (widened)
  int fitHi = 0;
  bool fitted = false;     // false: the driver refused the bounds
  double area = 0;
  double sigma = 0;        // channels
  double centroid = 0;     // channel
  std::string status;      // end-state text when the fit was shown, else empty
  int endState = 0;        // the solver's end state 2..5; 0 when refused
  double net = 0;          // net area and its uncertainty (counts)
  double netError = 0;
};

struct LineCalibration {
  bool calibrated = false;     // aa, bb, cc, ssa, ssb were replaced
  std::vector<LineFit> lines;  // in the order fitted
  std::string refusal;         // the message shown when not calibrated
};

// A line's fit as the check before a calibration is stored sees it.
struct LineFitCheck {
  std::string name;
  int endState = 0;      // 2..5
  double area = 0;
  double sigma = 0;      // channels
  double centroid = 0;   // channel
  int windowLo = 0;      // the line's window
  int windowHi = 0;
  double net = 0;        // net area and its uncertainty (counts)
  double netError = 0;
};

// Smallest net area of a calibration line, in its own standard uncertainties:
// a "peak" of 2 or 3 sigma is what the continuum of a window without the line
// gives on every few spectra.
inline constexpr double kMinLineSignificance = 5;

// Why a line's fit gives no line position to calibrate from, or nothing.
// The fit must have ended "minden DA<eps" or "chi2 beállt", its area be
// positive, its sigma lie between 0.3 channels and a third of the window,
// its centroid lie inside the window (a line near the window's edge is still
// that line: the windows are wide enough for it), and its net area be at
// least kMinLineSignificance times its uncertainty. A fit in a window that
// holds no such line (another gain, a drifted one) fails one of these rather
// than giving a position.
std::optional<std::string> lineFitProblem(const AnalysisState& st, const LineFitCheck& fit);

// Why a new calibration cannot serve the spectrum, or nothing: the energy
// must increase over channels 1..chancount and the width line ssa*E + ssb
// be positive over their energies. (No bound on the offset bb: the K-511
// windows themselves put 511 and 1460.8 keV on a line that starts near
// 200 keV, so such a bound would refuse every K-511 calibration.)
std::optional<std::string> calibrationProblem(const CalibrationCoefficients& c, int32_t chancount);


// `ecal2p`: fits two lines with `csucsfit` in mode `rajzmod` + 2 (start values
// from the counts, no peak table row) and replaces the calibration by the
// straight line through (c1, ee1), (c2, ee2) with cc = 0 and the width line
// through (ee1, s1), (ee2, s2), ssa and ssb as Single.
// Refused, with a message and the calibration left as it was, when a fit's
// bounds were refused (its result places hold nothing of this spectrum),
// when a fitted centroid lies outside the region fitted (no peak found),
// when a fit fails lineFitProblem in its window xk..xv (the message names
// the line and the reason), when c1 = c2 or ee1 = ee2, when the result is
// not a finite number, or when it fails calibrationProblem.
LineCalibration ecal2p(Session& s, int xk1, int xv1, int xk2, int xv2, double ee1, double ee2,
                       const std::string& cim1, const std::string& cim2);

// Two-line commands: show the whole spectrum, hide the marker lines, then
// ecal2p with the two lines' windows scaled by `csatfaktor`.
LineCalibration annk(Session& s);        // "K-511": 511 and 1460.8 keV
LineCalibration csakuran(Session& s);    // "U": 351.9 and 609.32 keV
LineCalibration europiumst(Session& s);  // "Eu152": 344.28 and 1408 keV
LineCalibration uthcal(Session& s);      // "U-Th": 2614.53 and 609.32 keV
LineCalibration thkvonal(Session& s);    // batch mode 1: 2614.53 and 1460.8 keV

// `uecalb`: shows the whole spectrum, hides the markers, fits thorium,
// potassium and uranium (820..950) and solves the parabola through the three
// points by Cramer's rule on Single determinants (`det3`); the width line
// goes through the thorium and uranium lines. Refused as ecal2p, and for
// D = 0 or equal thorium and uranium energies.
LineCalibration uecalb(Session& s);

// Region-table runs finished by the fit result window's "O.K.": show the
// whole spectrum, hide the markers, fill the regions (start values from the
// counts), set `akttart` = 0, `tartszam` and `kevtilt` (2: "Th-K", 3:
// "U-Th-K") and fit region 1 with `tartfit(1)`. The regions' fitted values
// read NaN until their fit has run, so a finish over a region whose fit was
// refused cannot produce a calibration. When region 1 is refused the run is
// ended here (message, fit window hidden, `kevtilt` 0) and false returned.
bool thkecal(Session& s);
bool uecal(Session& s);

// `cster` ("Cézium"): "Nincs kalibrálva" on the start-up calibration
// (aa = 1 and bb = 0); otherwise fits 661.0 keV as "Cézium 661".
void cster(Session& s);

// The batch run's calibration by mode: 1 thkvonal, 2 uthcal, 3 uecalb,
// 4 annk, 5 europiumst. Any other mode keeps the calibration in force and
// returns true. Returns false when the calibration was refused; `refusal`
// (when given) then holds the message that said why.
bool calibrateByMode(Session& s, int mode, std::string* refusal = nullptr);

// Messages of a refused calibration.
extern const char* const kLineNotFittedMessage;    // + the line's name
extern const char* const kLineOutsideRegionMessage;  // + the line's name
extern const char* const kCalibrationZeroDivisorMessage;
extern const char* const kCalibrationNotFiniteMessage;
extern const char* const kNotCalibratedCaesiumMessage;  // "Nincs kalibrálva"
extern const char* const kLineFitRejectedMessage;    // + the line's name + ": " + why
extern const char* const kCalibrationRejectedMessage;  // + why

}  // namespace ge
