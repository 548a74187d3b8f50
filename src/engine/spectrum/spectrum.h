// The spectrum as a value: what a file holds, independent of any window or
// session. Every reader returns this value (or a located error); the program
// copies what it needs into its own state only after a successful read.
//
// Channels: counts[0] is channel 1 (the program numbers channels from 1
// everywhere). Calibrations stored in files are kept as the files define them,
// as polynomials of the zero-based channel index k = channel - 1; use
// programCalibration() to turn one into the program's E(ch) = aa*ch + bb + cc*ch^2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ge {

// Every format the program can read. The first three are the program's own;
// the file-format table (one row per value) gives patterns, sniffing and readers.
enum class SpectrumFormat : int {
  Spm,   // channel count then counts
  Pmca,  // Amptek PMCA text ("mca")
  Xds,   // angle scan: spm plus the scan axis
  Spe,   // IAEA / ORTEC SPE text
  Chn,   // ORTEC CHN binary
  Spc,   // ORTEC SPC binary record file
  Cnf,   // Canberra CNF binary block file
  N42,   // ANSI N42.42 XML (2006 and 2011/2012)
  Iec,   // IEC 61455 (A004 records)
  Csv,   // CSV / TXT columns
  Tka,   // live time, real time, then counts
};

// Energy (keV) of the zero-based channel index k: sum of coefficients[i] * k^i.
struct EnergyPolynomial {
  std::vector<double> coefficients;
  double operator()(double k) const {
    double e = 0;
    for (std::size_t i = coefficients.size(); i-- > 0;) e = e * k + coefficients[i];
    return e;
  }
};

// The program's calibration E(ch) = aa*ch + bb + cc*ch^2 (ch from 1) that is
// equal to a polynomial of degree <= 2 in k = ch - 1. Empty for a higher degree
// with non-zero terms above 2, or for fewer than two coefficients.
struct ProgramCalibration {
  double aa = 1, bb = 0, cc = 0;
};
inline std::optional<ProgramCalibration> programCalibration(const EnergyPolynomial& p) {
  const auto& c = p.coefficients;
  if (c.size() < 2) return std::nullopt;
  for (std::size_t i = 3; i < c.size(); ++i)
    if (c[i] != 0) return std::nullopt;
  const double c0 = c[0], c1 = c[1], c2 = c.size() > 2 ? c[2] : 0.0;
  // c0 + c1 (ch - 1) + c2 (ch - 1)^2 expanded in ch.
  return ProgramCalibration{c1 - 2 * c2, c0 - c1 + c2, c2};
}

// A region of interest stored in the file, in program channels (from 1), inclusive.
struct RegionOfInterest {
  int32_t first = 0;
  int32_t last = 0;
  std::string label;
};

// The scan axis of an "xds" file: angle (degrees) of channel 1 and step per channel.
struct ScanAxis {
  double x1 = 0;
  double dx = 0;
};

// Short lower-case name of a format ("spm", "mca", "xds", "spe", "chn", "spc",
// "cnf", "n42", "iec", "csv", "tka"): the program's file type word for the first
// three, the usual extension for the others.
const char* formatName(SpectrumFormat f);

struct Spectrum {
  std::vector<int32_t> counts;  // counts[i] is channel i + 1; at most 30000 channels
  SpectrumFormat format = SpectrumFormat::Spm;

  std::optional<ScanAxis> scanAxis;            // xds only
  std::optional<double> liveTimeSeconds;       // absent when the file has none
  std::optional<double> realTimeSeconds;
  std::string startTime;                       // ISO 8601 "YYYY-MM-DDTHH:MM:SS", empty when unknown
  std::optional<EnergyPolynomial> energyCalibration;  // as stored in the file
  // Peak width stored in the file, as FWHM in keV: a polynomial of the
  // zero-based channel index k. No file stores it so: SPE's $SHAPE_CAL, CHN
  // and SPC give FWHM in channels, which the readers multiply by the energy
  // calibration's slope dE/dk; CNF's a + b sqrt(E) and N42's FWHM at listed
  // energies are fitted by a parabola in k. Empty when the file has none, or
  // has no energy calibration to turn it into keV.
  std::vector<double> fwhmCalibration;
  std::string title;          // title / sample description
  std::string detector;       // detector or instrument description
  std::vector<RegionOfInterest> regions;
  std::vector<std::string> warnings;  // read but not understood, or adjusted while reading

  int spectrumIndex = 0;   // which spectrum of the file this is (0 = first)
  int spectrumCount = 1;   // how many spectra the file holds

  int32_t chancount() const { return static_cast<int32_t>(counts.size()); }
};

}  // namespace ge
