// The automatic analysis (peak search, fits, calibration, identification)
// of the spectrum the main window shows, and the short label of a found peak
// that the plot and the peak table show.
#pragma once

#include <QString>

#include "engine/analysis/analysis.h"
#include "program/shell/session.h"

namespace ge::gui {

// Analyses channels 1..chancount of the session's spectrum. The calibration
// in force is used when there is one (not the start-up aa = 1, bb = 0);
// otherwise the calibration is found from the natural lines. Reads the
// session and changes nothing; a refusal comes back as the result's reason.
AnalysisResult analyseShownSpectrum(const Session& s);

// "K-40", "Tl-208 escape", "Co-60 sum", "Annihilation"; empty for a peak
// nothing explains.
QString peakLabel(const FoundPeak& p, int nyelv);

}  // namespace ge::gui
