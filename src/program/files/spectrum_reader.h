// Parsing of the three spectrum file formats from the bytes of a file:
// PMCA (the Amptek analysers' text format, type "mca"), "spm" (a channel
// count followed by the counts) and "xds" (an angle scan: channel count,
// counts, then the scan axis).
//
// The functions only parse: they take the bytes and return either the
// spectrum or the first problem found with its line. They never touch the
// analysis state; the caller commits a spectrum only after a successful read.
// Nothing is allocated beyond kMaxChannels counts and kMaxSpectrumLine
// characters per line or field, whatever the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/shell/operator.h"
#include "program/state/analysis_state.h"

namespace ge {

// Longest line or field of a spectrum file; a longer one is refused.
inline constexpr std::size_t kMaxSpectrumLine = 65536;
// Most columns a PMCA data table may have (a channel column, one more, 99 spectra).
inline constexpr int kMaxTableColumns = 101;

struct ParsedSpectrum {
  std::vector<int32_t> counts;  // counts[i] is the count of channel i + 1; size <= kMaxChannels
  std::string filetip;          // format read: "mca", "spm" or "xds"
  double x1 = 0;                // "xds" only: x value (degrees) of channel 1
  double dx = 0;                // "xds" only: step per channel (degrees)

  int32_t chancount() const { return static_cast<int32_t>(counts.size()); }
};

struct ReadError {
  bool unknownType = false;  // no PMCA header and `filetip` names no format to try
  std::size_t line = 0;      // 1-based line of the problem; 0 when no single line is to blame
  std::string problem;       // what is wrong, without file name or line
};

struct SpectrumRead {
  ParsedSpectrum spectrum;          // meaningful only when ok()
  std::optional<ReadError> error;   // the first problem found
  bool ok() const { return !error.has_value(); }
};

// Message box text for a failed read: exactly "nem ismert fajltípus" for an
// unknown type, else "<file>: line <n>: <problem>" ("<file>: <problem>" when
// no line is to blame).
std::string describeReadError(const ReadError& error, std::string_view fileName);

// Reads the first field of `bytes` and picks the format: a field beginning
// with "<<PMCA" means PMCA whatever `filetip` says; otherwise `filetip` "spm"
// or "xds" names the format; otherwise the type is unknown.
// `op` shows the PMCA data line and asks the table's spectrum number.
SpectrumRead readSpectrum(std::string_view bytes, std::string_view filetip, Operator& op);

// PMCA: skips to the line beginning with "<<DATA>>", shows the next line in a
// message box, then reads one count per line up to the field "<<END>>". When
// that line begins with "Channel" the data is a tab-separated table and `op`
// is asked which spectrum (column) to take.
SpectrumRead readPmca(std::string_view bytes, Operator& op);

// spm: the channel count N (1..kMaxChannels), then N counts separated by
// commas, blanks or line ends. Nothing after the N-th count is read.
SpectrumRead readSpm(std::string_view bytes);

// xds: as spm, then x1 and dx of the scan axis. The two fields after them are
// ignored and need not be present. An axis whose angles (x1 - dx for channel
// 0 up to x1 + (N - 1) dx) are not all finite numbers is refused.
SpectrumRead readXds(std::string_view bytes);

// Conversion of a count's text to a Long: blanks around it allowed, an empty
// text is 0, a fraction is rounded to the nearest integer with halves to the
// even neighbour. A text that is not entirely one decimal number (sign,
// digits, point, exponent) is NotNumber; one whose rounded value does not fit
// 32 bits is OutOfRange.
enum class NumberStatus { Ok, NotNumber, OutOfRange };
struct CountValue {
  NumberStatus status = NumberStatus::NotNumber;
  int32_t value = 0;
};
CountValue parseCount(std::string_view text);

// A decimal number as a Double, with the same rules as parseCount but no
// rounding; infinities, NaN and values out of Double range are refused.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace ge
