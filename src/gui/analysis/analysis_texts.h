// Texts of the automatic analysis on the desktop (menu item, peak table,
// markers): Hungarian for interface language 1, English for every other, as
// the desktop's other additions. Kept beside the analysis windows so that
// they come and go with them.
#pragma once

#include <QString>

namespace ge::gui {

enum class AnalysisTxt {
  MenuItem,
  WindowTitle,
  ColumnEnergy,
  ColumnArea,
  ColumnAreaError,
  ColumnFwhm,
  ColumnSignificance,
  ColumnNuclide,
  CopyButton,
  Summary,            // %1 peaks, %2 calibration text, %3 nuclides
  CalibrationGiven,   // the spectrum's own calibration
  CalibrationAuto,    // found from the natural lines: %1 keV per channel
  NoNuclides,
  Refused,            // %1 the reason
  NoSpectrum,
  ClickHint,
  Escape,
  DoubleEscape,
  Sum,
  LibraryMenuItem,    // choose a nuclide library file
  LibraryInForce,     // %1 the library's source
  Count_  // keep last
};

QString say(AnalysisTxt t, int nyelv);
bool hasHungarian(AnalysisTxt t);

}  // namespace ge::gui
