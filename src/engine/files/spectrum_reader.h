// Parsing of the three spectrum file formats from the bytes of a file:
// PMCA (the Amptek analysers' text format, type "mca"), "spm" (a channel
// count followed by the counts) and "xds" (an angle scan: channel count,
// counts, then the scan axis).
//
// The functions only parse: they take the bytes and return either the
// spectrum or the first problem found with its line. They keep no state and
// ask no one; the caller commits a spectrum only after a successful read.
// The format table (format_table.h) picks among them.
// Nothing is allocated beyond kMaxChannels counts and kMaxSpectrumLine
// characters per line or field, whatever the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/limits.h"
#include "engine/spectrum/spectrum_read.h"

namespace ge {

// The problem text of bytes that are no format the reader knows.
inline constexpr std::string_view kUnknownTypeMessage = "nem ismert fajltípus";

// Longest line or field of a spectrum file; a longer one is refused.
inline constexpr std::size_t kMaxSpectrumLine = 65536;
// Most columns a PMCA data table may have (a channel column, one more, 99 spectra).
inline constexpr int kMaxTableColumns = 101;

// Message box text for a failed read: exactly "nem ismert fajltípus" for an
// unknown type, else "<file>: line <n>: <problem>" ("<file>: <problem>" when
// no line is to blame).
std::string describeReadError(const ReadProblem& error, std::string_view fileName);

// PMCA: skips to the line beginning with "<<DATA>>", keeps the next line in
// `firstDataLine` of the result (also when the read fails after it), then
// reads one count per line up to the field "<<END>>". When that line begins
// with "Channel" the data is a tab-separated table: spectrum k (from 1) is
// column k + 2. `options.choose`, when set, is asked with the number of
// spectra (a nothing answer refuses the read with "no spectrum number
// given" on the header line); otherwise `options.spectrumIndex` is taken.
ReadResult readPmca(std::string_view bytes, const ReadOptions& options = {});

// spm: the channel count N (1..kMaxChannels), then N counts separated by
// commas, blanks or line ends. Counts after the N-th are not part of the
// spectrum: when more count values follow, the read keeps the N and says so
// in a warning. One other layout is recognised where the N does not match
// the values (more values follow, or the file ends before N counts): the
// one-per-line export "real time, live time, counts". It is taken when the
// whole file is numbers, the first is not below the second, the second is
// above 0, and the values after the first two number a power of two from 64
// to 16384; the read then gives those counts, the two times in seconds, and
// a warning that says how it was read.
ReadResult readSpm(std::string_view bytes, const ReadOptions& options = {});

// xds: as spm, then x1 and dx of the scan axis (`scanAxis`). The two fields
// after them are ignored and need not be present. An axis whose angles
// (x1 - dx for channel 0 up to x1 + (N - 1) dx) are not all finite numbers
// is refused.
ReadResult readXds(std::string_view bytes, const ReadOptions& options = {});

// True when the first field of `bytes` begins with "<<PMCA": a PMCA file
// whatever type was chosen.
bool looksLikePmca(std::string_view bytes);

// The question a PMCA table asks, e.g. "There are 3spectra, which one would
// you like? " (the count runs into the word, as the program has always shown it).
std::string spectrumQuestion(int spectra);

// An answer to spectrumQuestion: the 0-based index of the spectrum, or the
// problem with the answer ("no spectrum number given", or "spectrum number
// "<answer>" is not a whole number from 1 to <spectra>").
struct SpectrumChoice {
  std::optional<int> index;
  std::string problem;
};
SpectrumChoice parseSpectrumNumber(std::string_view answer, int spectra);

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
