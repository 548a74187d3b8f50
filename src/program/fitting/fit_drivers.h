// Fit drivers: turn a channel region into a finished peak result (start
// values, widened region, bound check, solver run, net area, width in keV),
// store it and show it in the fit result window.
#pragma once

#include <array>
#include <string>

#include "engine/fit/peak_estimates.h"
#include "engine/fit/peak_region.h"
#include "program/fitting/gaussfit.h"
#include "program/shell/session.h"

namespace ge {

// Shown when `csucsfit` would append a row past the last row of `csucstab`.
extern const char* const kPeakTableFullMessage;
// Shown when `tartfit` is asked for a record past the last one of `tart`.
extern const char* const kRegionTableFullMessage;
// The stop question of `csucsfit` in modes 1 and 3 (OK/Cancel).
extern const char* const kStopQuestion;  // "ok = Illesztés vége, cancel=egész ana-nak vége"
// `Label8` of the fit result window after a refused fit: the labels hold no fit.
extern const char* const kNoValidFitText;

// What one driver run did, for callers that want more than the stored fields.
struct FitOutcome {
  bool fitted = false;              // false: refused before the solver ran
  int lo = 0;                       // region fitted (after widening)
  int hi = 0;
  std::array<double, 6> start{};    // fitpar 1..5 the solver started from
  double area = 0;                  // fitted fitpar 1..3, set when fitted
  double sigma = 0;
  double centroid = 0;
  FitSummary summary;
  NetArea net;
  double sigmaKev = 0;              // s * (aa + cc*(2c + s))
  double energy = 0;                // E(c)
};

// True when the fit gave a result: the solver converged ("minden DA<eps") or
// settled ("chi2 beállt") and the net area could be summed. Any other end
// leaves a net area of 0 that is no measurement.
bool isResult(const FitOutcome& out);

// Why an outcome is no result, as the program names it: the zero-pivot
// message, "fitgauss hatarai hibasak" for a net-area window outside the
// spectrum, else the solver's end-state text. Empty for a result.
std::string whyNoResult(const AnalysisState& st, const FitOutcome& out);

// Start values from the counts (`startadat`): centroid at the first highest
// channel of lo..hi (left in `ymax`; if no count is above 0 the previous
// `ymax` is the centroid), background the mean of the two end counts, sigma
// from the half-maximum width / 2.65 (at least 1), area from height and
// sigma, slope 0.0001. widen = 1 grows lo/hi to +-5 sigma; any region is
// then widened to at least 9 channels. The half-maximum walks stop at
// channel 1 and at `chancount`, so they never leave the spectrum.
// Writes fitpar 1..5, `ymax`, lo and hi.
void startadat(AnalysisState& st, int& lo, int& hi, int widen);

// Start values from the calibration (`startkal`): as `startadat`, but sigma
// = sigofe(E(c)) / (aa + 2*cc*c) and the region always grown to +-7 sigma.
// Returns false, changing nothing, when that slope is 0 (or so near 0 that
// the width or the area does not fit a Single); the caller shows
// kZeroSlopeMessage.
bool startkal(AnalysisState& st, int& lo, int& hi);

// Net area (engine/fit/peak_estimates.h) for a fit that ended with `status`,
// from fitpar and `spektrum`. States 3 and 5 give all zeros. A window that
// leaves channels 1..chancount gives zeros with `outside` set (the driver
// reports it like bad bounds).
NetArea netArea(const AnalysisState& st, int status);

// Peak sigma in keV from the fitted sigma and centroid: E(c + s) - E(c).
double sigmaKevOf(const AnalysisState& st);

// Both drivers: a fit whose net area, its uncertainty or sigma in keV would
// not fit the Single fields they are stored in ends as state 3 with
// kZeroPivotMessage, net area 0 and sigma in keV 0.
//
// Fits region `tart(akttart + 1)`. mode is the widening switch passed to
// `startadat` (1 = widen to +-5 sigma). Writes the record's xk/xv (also when
// the bound check fails), its results and `fitStatus`, fitpar/fiterr/ymax,
// draws and shows the fit result window. Bad bounds: message "fitgauss
// hatarai hibasak", and fitpar, ymax and the record's results stay as they
// were. A refused fit (bad bounds, a flat calibration, a full region table)
// leaves the window open without a fit: its drawing is cleared, `Label8`
// reads kNoValidFitText, the value labels are empty and `noValidFit` is set
// until a fit is shown again; the record's `fitStatus` becomes 0.
FitOutcome tartfit(Session& s, int mode);

// Fits lo..hi, widened by the start-value routine, and returns what it did:
// `fitted` with the fitted area, sigma and centroid, and `lo`/`hi` the
// region after widening (as given when the start values were refused).
// mode: 0/1 start values from the calibration, 2/3 from the counts; < 2
// appends a `csucstab` row; 1 and 3 show the fit and ask the stop question
// (Cancel sets `leallit` = 1). Bounds are bad when lo < 1, hi > 9000 or
// hi > chancount. A refused fit (fitted false) leaves fitpar as it was; its
// summary says `badRegion` when the bounds were the reason.
FitOutcome csucsfit(Session& s, int lo, int hi, const std::string& name, int mode);

// A new spectrum was read: the fit result window (when loaded) shows no fit,
// as after a refused fit (`noValidFit`, labels and drawing cleared), and the
// regions of the run in `tart` hold no fit of this spectrum (`fitStatus` 0),
// so neither "Listába" nor the end of a calibration run can take a fit of the
// spectrum read before.
void forgetFitsOfOldSpectrum(Session& s);

// Empties the peak result table and sets `csucsszam` to 0.
void csucstorol(AnalysisState& st);

}  // namespace ge
