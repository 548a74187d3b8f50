// `fitgauss`: the peak solver run over the analysis state's spectrum and its
// shared parameter vectors (the model and the solver are in
// engine/fit/gauss_fit.h).
#pragma once

#include "engine/fit/gauss_fit.h"
#include "program/shell/session.h"
#include "program/state/analysis_state.h"

namespace ge {

// `gaussbg` with the shared vectors of the analysis state.
double gaussbg(AnalysisState& st, double x);

// `fitgauss`: fits channels lo..hi of `spektrum` with the shared vectors of the
// analysis state. lo < 1, hi > kMaxChannels or fewer than 6 channels give
// badRegion and change nothing (the fit drivers never ask for those).
FitSummary fitgauss(AnalysisState& st, int lo, int hi);
// The same, showing the solver's message box (zero pivot or bad region).
FitSummary fitgauss(Session& s, int lo, int hi);

}  // namespace ge
