// Pieces every spectrum format reader shares: the caps on what a file may
// make us allocate, a line cursor, strict number parsing, little-endian field
// access, dates, and the checks a stored calibration and stored times must
// pass before they reach a Spectrum.
//
// Everything here treats the file as hostile: numbers are parsed with
// std::from_chars and range-checked, offsets are checked against the size
// before any access, and nothing is allocated from a count the file states
// before that count has been checked against the caps below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/spectrum/spectrum.h"
#include "engine/spectrum/spectrum_read.h"

namespace ge::formats {

// Most channels any format may hold; the program's spectrum array has this size.
inline constexpr int kMaxChannels = 30000;
// Largest file a reader accepts; the callers that read files stop at this size.
inline constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;
// Longest line of a text format.
inline constexpr std::size_t kMaxLineBytes = 65536;
// Longest time a file may state (about 31.7 years): past it the field is garbage.
inline constexpr double kMaxTimeSeconds = 1e9;

// ---- results ----------------------------------------------------------------

ReadProblem problemAt(std::size_t line, std::string problem);
ReadResult failure(std::size_t line, std::string problem);
ReadResult failure(ReadProblem problem);
// The problem of a read that had no format to try.
ReadResult unknownFormat(std::string problem);

// A piece of file text fit for a message: control bytes and broken UTF-8 shown
// as "?", cut at `maxChars` characters, in double quotes.
std::string quoted(std::string_view text, std::size_t maxChars = 40);

// Shortest decimal text that reads back as the same double.
std::string shortestText(double v);

// ---- text -------------------------------------------------------------------

// Blanks and tabs off both ends. Inline: every field of every line passes here.
inline std::string_view trimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}
std::string_view skipBom(std::string_view bytes);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool equalsNoCase(std::string_view a, std::string_view b);

// Walks the lines of a text: LF, CRLF and a lone CR each end a line; the last
// line needs no line end. A UTF-8 byte order mark at the start is skipped.
// Index of the first '\n' or '\r' at or after `i`, or `size`. Eight bytes a
// step: text files are scanned through here byte by byte otherwise.
inline std::size_t lineEnd(const char* base, std::size_t i, std::size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= size; i += 8) {
      uint64_t v = 0;
      std::memcpy(&v, base + i, 8);
      const uint64_t lf = v ^ (kOnes * '\n'), cr = v ^ (kOnes * '\r');
      const uint64_t hit = ((lf - kOnes) & ~lf & kHighs) | ((cr - kOnes) & ~cr & kHighs);
      if (hit) return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
    }
  }
  while (i < size && base[i] != '\n' && base[i] != '\r') ++i;
  return i;
}

class LineCursor {
 public:
  explicit LineCursor(std::string_view bytes);
  // Next line without its line end; false at the end of the text. A line
  // longer than kMaxLineBytes ends the walk: next() returns false and
  // overlong() is true.
  bool next(std::string_view& line) {
    if (overlong_ || pos_ >= bytes_.size()) return false;
    const char* base = bytes_.data();
    const std::size_t size = bytes_.size();
    std::size_t i = lineEnd(base, pos_, size);
    ++line_;
    if (i - pos_ > kMaxLineBytes) {
      overlong_ = true;
      return false;
    }
    line = bytes_.substr(pos_, i - pos_);
    if (i < size && base[i] == '\r' && i + 1 < size && base[i + 1] == '\n') ++i;
    pos_ = i + 1;
    return true;
  }
  std::size_t lineNumber() const { return line_; }  // 1-based number of the last line given
  bool overlong() const { return overlong_; }
  bool atEnd() const { return pos_ >= bytes_.size(); }
  // The problem of an overlong line, at its line.
  ReadProblem overlongProblem() const;

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  bool overlong_ = false;
};

// Splits `text` at runs of blanks and tabs (no empty fields).
std::vector<std::string_view> splitBlanks(std::string_view text);
// The same into `out` (cleared first), for loops that reuse one vector.
void splitBlanks(std::string_view text, std::vector<std::string_view>& out);

// A whole text (blanks around it allowed) that is one decimal number:
// [sign] digits [. digits] [e [sign] digits]. With `decimalComma` a comma
// stands for the point. Infinities, NaN, hexadecimal forms and values out of
// double range give nothing.
std::optional<double> parseNumber(std::string_view text, bool decimalComma = false);
// A whole text that is an integer (optional sign, digits only) fitting int64.
std::optional<int64_t> parseInteger(std::string_view text);

// A channel count read from text: whole non-negative integers up to INT32_MAX;
// a fractional value is rounded (halves to even) and `rounded` set.
enum class CountStatus { Ok, NotNumber, Negative, TooLarge };
CountStatus parseCountTextSlow(std::string_view text, int32_t& value, bool& rounded);
inline CountStatus parseCountText(std::string_view text, int32_t& value, bool& rounded) {
  // Up to nine plain digits are nearly every count: one pass, no overflow possible.
  if (!text.empty() && text.size() <= 9) {
    int32_t v = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
      if (d > 9) break;
      v = v * 10 + static_cast<int32_t>(d);
    }
    if (i == text.size()) {
      value = v;
      return CountStatus::Ok;
    }
  }
  return parseCountTextSlow(text, value, rounded);
}
// The message for a count that did not read, e.g. "count \"x\" is not a number".
std::string countProblem(CountStatus status, std::string_view text);

// ---- binary -----------------------------------------------------------------

// Little-endian fields of a byte string; every access is checked by has()
// first by the caller (the getters assume it).
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : b_(bytes) {}
  std::size_t size() const { return b_.size(); }
  bool has(std::size_t offset, std::size_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }
  uint8_t u8(std::size_t o) const { return static_cast<uint8_t>(b_[o]); }
  uint16_t u16(std::size_t o) const;
  int16_t i16(std::size_t o) const { return static_cast<int16_t>(u16(o)); }
  uint32_t u32(std::size_t o) const;
  uint64_t u64(std::size_t o) const;
  float f32(std::size_t o) const;
  double f64(std::size_t o) const;
  // `n` bytes as text, cut at the first zero byte, blanks trimmed.
  std::string text(std::size_t o, std::size_t n) const;
  std::string_view view() const { return b_; }

 private:
  std::string_view b_;
};

// Reads `n` little-endian 32-bit counts at `at` (the caller checked they lie
// in the file). Returns the index of the first count above INT32_MAX, if any.
std::optional<std::size_t> readCountBlock(const Bytes& b, std::size_t at, std::size_t n, std::vector<int32_t>& out);

// ---- dates ------------------------------------------------------------------

// "YYYY-MM-DDTHH:MM:SS", or empty when a field is out of its range.
std::string isoDateTime(int year, int month, int day, int hour, int minute, int second);
// Month number 1..12 of an English three-letter abbreviation (any case), else 0.
int monthFromAbbreviation(std::string_view abbrev);
// The date and time `seconds` after 1970-01-01T00:00:00, or empty when out of
// the years 1900..2200.
std::string isoFromUnixSeconds(double seconds);
// Splits a date/time text into its numbers (runs of digits) and tells whether
// it ends in "PM" or "AM" (any case). At most `maxParts` numbers are kept.
struct DateParts {
  std::vector<int> numbers;
  bool pm = false;
  bool am = false;
};
DateParts splitDateParts(std::string_view text, std::size_t maxParts = 8);
// A two-digit year as a four-digit one: 00-69 are 2000-2069, 70-99 1970-1999.
int fullYear(int year);
// A date and time as files write them, to "YYYY-MM-DDTHH:MM:SS" (empty when
// not understood): year first when the first number has four digits, else
// day.month.year with dots, month/day/year with slashes (day/month/year when
// the first number cannot be a month); two-digit years as fullYear; seconds
// optional, fractions of a second dropped, "AM"/"PM" honoured.
std::string parseDateTime(std::string_view text);

// ---- times and calibrations ----------------------------------------------------

// Puts live and real time (seconds) into `s`. A time of zero means the file
// recorded none. Negative, non-finite or absurdly long times are refused at
// `line` (0 for binary files, whose messages name the place in `where`, e.g.
// " at byte 8"); live time above real time is kept with a warning.
std::optional<ReadProblem> setTimes(Spectrum& s, std::optional<double> live, std::optional<double> real,
                                    std::size_t line, std::string_view where = {});

// The stored energy calibration, if it is one: finite coefficients, trailing
// zero terms dropped (at least offset and slope kept), energies that increase
// over the channels 0..channels-1. Otherwise nothing, with a warning in `s`
// naming why (a file's calibration that cannot be used is no reason to refuse
// its counts).
void setEnergyCalibration(Spectrum& s, std::vector<double> coefficients, std::string_view source);

inline constexpr int kMaxFitDegree = 6;

// Least-squares polynomial (degree 1 for two points, `maxDegree` (at most kMaxFitDegree) for more)
// through (k, E) points, k the zero-based channel index. Nothing when the
// points do not fix one (fewer than two distinct channels, non-finite).
std::optional<std::vector<double>> fitPolynomial(const std::vector<std::pair<double, double>>& points,
                                                 int maxDegree = 2);

// The same for values given at k = 0, 1, 2, ... (an energy column).
std::optional<std::vector<double>> fitChannelValues(const std::vector<double>& values, int maxDegree = 2);
double largestChannelResidual(const std::vector<double>& coefficients, const std::vector<double>& values);

// Largest |E(k) - E_i| over the points.
double largestResidual(const std::vector<double>& coefficients,
                       const std::vector<std::pair<double, double>>& points);

// Chooses which of `count` spectra to read from `options`: the choose
// callback (asked only when the file holds more than one), else spectrumIndex.
std::optional<ReadProblem> pickSpectrum(int count, const ReadOptions& options, int& index);

// A file that holds one spectrum refuses any other index than 0.
std::optional<ReadProblem> requireSingleSpectrum(const ReadOptions& options);

// FWHM in keV at the zero-based index k from a width in channels at k and the
// slope of the energy calibration: (w0 + w1 k + w2 k^2) * dE/dk, as a polynomial of k.
std::vector<double> fwhmChannelsToKev(const std::vector<double>& widthChannels, const std::vector<double>& energy);

}  // namespace ge::formats
