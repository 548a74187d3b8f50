// `csatfaktor`, the channel scale factor of the one-click line calibrations:
// they look for each line in a channel window laid out for 4000 channels and
// multiplied by it. The program sets it from the first file read (and a
// batch's "vonal" and "erosit" records set it); here the operator sees it and
// can set it to suit the spectrum shown.
#pragma once

#include <QString>

#include "program/shell/session.h"

class QWidget;

namespace ge::gui {

// Smallest and largest factor offered: windows for 40 to 30000 channels.
inline constexpr double kMinScaleFactor = 0.01;
inline constexpr double kMaxScaleFactor = 7.5;

// channels / 4000 for the spectrum shown (1 without one), within the limits above.
double suggestedScaleFactor(const AnalysisState& st);

// Asks for a new factor (the current one shown, the suggestion explained) in
// a dialog named "scaleFactorDialog"; OK stores it as `csatfaktor`. Returns
// whether it was changed.
bool askScaleFactor(QWidget* parent, Session& s);

}  // namespace ge::gui
