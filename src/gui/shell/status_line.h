// The main window's status bar: which file is shown, as what format, its
// channels and live time, and the calibration in force with the channel
// scale factor of the one-click calibrations.
#pragma once

#include <QString>

#include "program/shell/session.h"

namespace ge::gui {

struct StatusParts {
  QString file;         // file name, or "No spectrum"
  QString format;       // "SPM", "MCA", "XDS"; empty without a spectrum
  QString channels;     // "8192 channels"
  QString liveTime;     // "live time 1200 s, real time 1210 s" or that the file has no live time
  QString calibration;  // "E = 0.3363·ch + 0.12 keV · csatfaktor 1.6"
};

StatusParts statusParts(const Session& s);

// The calibration in force as one short text: the energy polynomial with the
// terms that are not 0 ("uncalibrated" for the start-up one), the width line,
// and `csatfaktor`.
QString calibrationText(const Session& s);

}  // namespace ge::gui
