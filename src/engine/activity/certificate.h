// The certificate of a calibration source and per-line correction factors,
// read from comma-separated files (see csv_table.h for the common rules).
//
// Certificate columns: nuclide,activity_bq,activity_u_bq,reference_date
//   one row per nuclide of the source: its activity (Bq, > 0) and standard
//   uncertainty (Bq, >= 0) on the reference date (YYYY-MM-DD[THH:MM[:SS]]).
// Correction columns: nuclide,energy_kev,factor,factor_u
//   one row per line: the factor by which the effect changes that line's
//   full-energy-peak count rate (observed / without the effect, e.g. a
//   coincidence summing factor of 0.93), with its standard uncertainty.
//
// Every value is checked; the first bad row refuses the whole file with
// "FILE:LINE: problem" and nothing is returned from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/nuclide_library.h"

namespace ge {

inline constexpr std::size_t kCertificateMaxRows = 1000;
inline constexpr std::size_t kCorrectionsMaxRows = 10000;

struct CertificateEntry {
  std::string nuclide;          // as the library names it
  double activityBq = 0;
  double activityUBq = 0;
  std::int64_t referenceTime = 0;  // seconds from 1970-01-01T00:00:00
  std::string referenceDate;       // as written
  int line = 0;
};

struct CertificateRead {
  std::vector<CertificateEntry> entries;  // meaningful when error is empty
  std::string error;
  bool ok() const { return error.empty(); }
};

// Refused: missing columns, bad numbers, activity <= 0, uncertainty < 0, a
// bad date, a nuclide the library does not have or that does not decay
// (half-life 0), a nuclide named twice.
CertificateRead readCertificate(std::string_view text, const std::string& fileName, const NuclideLibrary& library);

struct LineCorrection {
  std::string nuclide;
  double energyKev = 0;  // the library line's energy (the file's is matched to it)
  double factor = 1;
  double factorU = 0;
  int line = 0;
};

struct LineCorrectionsRead {
  std::vector<LineCorrection> corrections;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Refused: missing columns, bad numbers, factor <= 0, factor_u < 0, a
// nuclide not in the library, an energy with no line of that nuclide within
// `toleranceKev`, a line named twice.
LineCorrectionsRead readLineCorrections(std::string_view text, const std::string& fileName,
                                        const NuclideLibrary& library, double toleranceKev = 1.0);

// The correction of the library line (nuclide, energy), or nothing.
const LineCorrection* findCorrection(const std::vector<LineCorrection>& corrections, const std::string& nuclide,
                                     double energyKev);

}  // namespace ge
