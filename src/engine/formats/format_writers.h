// Writers that turn a Spectrum value into the bytes of a file. Each keeps
// what its format can hold, so that reading the bytes back with the matching
// reader gives the same counts, and, where the format holds them, the same
// live and real time, start time, energy calibration and title:
//
//   writeN42  ANSI N42.42-2011 XML: counts (CountedZeroes), times, start,
//             calibration, title (Remark), detector.
//   writeSpe  IAEA/ORTEC SPE: counts, times, start, calibration ($MCA_CAL and
//             $ENER_FIT), title ($SPEC_ID), detector (DETDESC#), regions ($ROI).
//   writeCsv  "channel,energy_keV,counts" (energy only with a calibration),
//             preceded by "# key: value" lines with title, detector, start,
//             times and the calibration coefficients.
//   writeSpm  the channel count, then one count per line: counts only.
//
// Times are written as the shortest decimal that reads back to the same
// double; a time the spectrum lacks is left out (SPE and N42 write 0, which
// reads back as "not recorded"). The peak width is not written.
#pragma once

#include <string>

#include "engine/spectrum/spectrum.h"

namespace ge {

std::string writeN42(const Spectrum& spectrum);
std::string writeSpe(const Spectrum& spectrum);
std::string writeCsv(const Spectrum& spectrum);
std::string writeSpm(const Spectrum& spectrum);

}  // namespace ge
