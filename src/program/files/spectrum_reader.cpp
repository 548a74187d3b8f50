#include "program/files/spectrum_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/text/shown_text.h"
#include "engine/text/text_reader.h"
#include "engine/text/vbformat.h"

namespace ge {

namespace {

constexpr std::string_view kUnknownType = "nem ismert fajltípus";
constexpr std::string_view kEndMark = "<<END>>";

std::string_view trimBlanks(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

// The offending text in a message: binary bytes shown as "?" and cut at 40
// characters, so a hostile field can neither flood the box nor put escapes
// on a terminal.
std::string quoted(std::string_view t) { return "\"" + shownExcerpt(t) + "\""; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole text is one decimal number: [sign] digits [. digits] [e [sign] digits],
// with at least one digit before the exponent. Checked by hand because
// from_chars also takes "inf", "nan" and hexadecimal forms.
bool isDecimalSyntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

// Value of a text already known to be decimal syntax; nullopt when it does not
// fit a Double.
std::optional<double> decimalValue(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);  // from_chars takes no '+'
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

SpectrumRead failure(std::size_t line, std::string problem) {
  SpectrumRead r;
  r.error = ReadError{false, line, std::move(problem)};
  return r;
}

ReadError errorAt(std::size_t line, std::string problem) { return ReadError{false, line, std::move(problem)}; }

std::optional<ReadError> tooLong(const TextReader& r) {
  if (!r.overlong()) return std::nullopt;
  return errorAt(r.fieldLine(), "line is longer than " + std::to_string(kMaxSpectrumLine) + " characters");
}

std::optional<ReadError> appendCount(std::string_view text, std::size_t line, std::vector<int32_t>& out) {
  if (out.size() >= static_cast<std::size_t>(kMaxChannels))
    return errorAt(line, "more than " + std::to_string(kMaxChannels) + " channels");
  const CountValue c = parseCount(text);
  if (c.status == NumberStatus::NotNumber) return errorAt(line, "count " + quoted(trimBlanks(text)) + " is not a number");
  if (c.status == NumberStatus::OutOfRange) return errorAt(line, "count " + quoted(trimBlanks(text)) + " is out of range");
  out.push_back(c.value);
  return std::nullopt;
}

// ---- PMCA --------------------------------------------------------------

std::optional<ReadError> skipToData(TextReader& r) {
  while (!r.eof()) {
    const std::string_view line = r.readLineView();
    if (auto e = tooLong(r)) return e;
    if (line.starts_with("<<DATA>>")) return std::nullopt;
  }
  return errorAt(0, "no line begins with \"<<DATA>>\"");
}

// The end of the file is no line of its own: these problems name none.
ReadError endMissing() { return errorAt(0, "file ends before \"<<END>>\""); }

// One count per field after the first data line L, which is a count itself.
std::optional<ReadError> readColumnCounts(TextReader& r, std::string_view first, std::size_t firstLine,
                                          std::vector<int32_t>& out) {
  std::string_view field = trimBlanks(first);
  std::size_t line = firstLine;
  for (;;) {
    if (field == kEndMark) return std::nullopt;
    const CountValue c = parseCount(field);
    if (c.status != NumberStatus::Ok || out.size() >= static_cast<std::size_t>(kMaxChannels))
      return appendCount(field, line, out);  // gives the message
    out.push_back(c.value);
    if (r.eof()) return endMissing();
    field = trimBlanks(r.readFieldView());
    line = r.fieldLine();
    if (r.overlong()) return tooLong(r);
  }
}

// Column `index` (0-based) of a tab-separated row, or nullopt with the number
// of columns the row has.
std::optional<std::string_view> tableCell(std::string_view row, int index, int& columns) {
  columns = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = row.find('\t', start);
    if (columns - 1 == index) return row.substr(start, tab == std::string_view::npos ? row.npos : tab - start);
    if (tab == std::string_view::npos) return std::nullopt;
    start = tab + 1;
    ++columns;
  }
}

std::optional<ReadError> askSpectrumNumber(Operator& op, int spectra, std::size_t headerLine, int& chosen) {
  const std::string prompt =
      "There are " + std::to_string(spectra) + "spectra, which one would you like? ";
  const std::string answer = op.input(prompt);
  const std::string_view a = trimBlanks(answer);
  if (a.empty()) return errorAt(headerLine, "no spectrum number given");
  std::optional<double> v = isDecimalSyntax(a) ? decimalValue(a) : std::nullopt;
  if (!v || *v != std::floor(*v) || *v < 1 || *v > spectra)
    return errorAt(headerLine, "spectrum number " + quoted(a) + " is not a whole number from 1 to " +
                                   std::to_string(spectra));
  chosen = static_cast<int>(*v);
  return std::nullopt;
}

std::optional<ReadError> readTableCounts(TextReader& r, std::string_view header, std::size_t headerLine,
                                         Operator& op, std::vector<int32_t>& out) {
  const auto columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), '\t')) + 1;
  if (columns > static_cast<std::size_t>(kMaxTableColumns))
    return errorAt(headerLine, "table has " + std::to_string(columns) + " columns, at most " +
                                   std::to_string(kMaxTableColumns) + " are allowed");
  const int spectra = static_cast<int>(columns) - 2;
  if (spectra < 1) return errorAt(headerLine, "table has no spectrum column");
  int n = 0;
  if (auto e = askSpectrumNumber(op, spectra, headerLine, n)) return e;
  // The first two columns (channel and one more) are not spectra.
  const int index = n + 1;
  for (;;) {
    if (r.eof()) return endMissing();
    const std::string_view row = r.readFieldView();
    const std::size_t line = r.fieldLine();
    if (auto e = tooLong(r)) return e;
    if (trimBlanks(row) == kEndMark) return std::nullopt;
    int found = 0;
    const auto cell = tableCell(row, index, found);
    if (!cell)
      return errorAt(line, "table row has " + std::to_string(found) + " columns, spectrum " + std::to_string(n) +
                               " is column " + std::to_string(index + 1));
    if (auto e = appendCount(*cell, line, out)) return e;
  }
}

// ---- spm and xds -----------------------------------------------------------

std::optional<ReadError> readChannelCount(TextReader& r, int32_t& n) {
  const std::string_view text = r.readNumberFieldView();
  const std::size_t line = r.fieldLine();
  if (auto e = tooLong(r)) return e;
  if (r.pastEnd()) return errorAt(0, "file holds no channel count");
  const CountValue c = parseCount(text);
  if (c.status == NumberStatus::NotNumber)
    return errorAt(line, "channel count " + quoted(trimBlanks(text)) + " is not a number");
  if (c.status == NumberStatus::OutOfRange || c.value < 1 || c.value > kMaxChannels)
    return errorAt(line, "channel count " + quoted(trimBlanks(text)) + " is not between 1 and " +
                             std::to_string(kMaxChannels));
  n = c.value;
  return std::nullopt;
}

std::optional<ReadError> readCountList(TextReader& r, int32_t n, std::vector<int32_t>& out) {
  out.reserve(static_cast<std::size_t>(n));  // n <= kMaxChannels, checked by the caller
  for (int32_t i = 0; i < n; ++i) {
    const std::string_view text = r.readNumberFieldView();
    // The usual count costs only these three checks.
    if (r.overlong()) return tooLong(r);
    if (r.pastEnd())
      return errorAt(0, "file ends after " + std::to_string(i) + " of " + std::to_string(n) + " counts");
    const CountValue c = parseCount(text);
    if (c.status != NumberStatus::Ok) return appendCount(text, r.fieldLine(), out);  // gives its message
    out.push_back(c.value);
  }
  return std::nullopt;
}

std::optional<ReadError> readAxisValue(TextReader& r, std::string_view what, double& value) {
  const std::string_view text = r.readNumberFieldView();
  if (auto e = tooLong(r)) return e;
  if (r.pastEnd()) return errorAt(0, "file ends before the " + std::string(what));
  const std::optional<double> v = parseDecimal(text);
  if (!v) return errorAt(r.fieldLine(), std::string(what) + " " + quoted(trimBlanks(text)) + " is not a number");
  value = *v;
  return std::nullopt;
}

SpectrumRead fromError(std::optional<ReadError> e) {
  SpectrumRead r;
  r.error = std::move(e);
  return r;
}

}  // namespace

CountValue parseCount(std::string_view text) {
  // Plain digit strings of up to 9 digits are nearly every count: one pass,
  // no Double, cannot overflow.
  if (!text.empty() && text.size() <= 9) {
    int32_t v = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
      if (d > 9) break;
      v = v * 10 + static_cast<int32_t>(d);
    }
    if (i == text.size()) return {NumberStatus::Ok, v};
  }
  const std::string_view t = trimBlanks(text);
  if (t.empty()) return {NumberStatus::Ok, 0};  // an empty field reads as 0
  if (!isDecimalSyntax(t)) return {NumberStatus::NotNumber, 0};
  const std::optional<double> v = decimalValue(t);
  if (!v) return {NumberStatus::OutOfRange, 0};
  // Halves go to the even neighbour, as the runtime's conversion to Long does.
  const double r = std::nearbyint(*v);
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    return {NumberStatus::OutOfRange, 0};
  return {NumberStatus::Ok, static_cast<int32_t>(r)};
}

std::optional<double> parseDecimal(std::string_view text) {
  const std::string_view t = trimBlanks(text);
  if (t.empty()) return 0.0;
  if (!isDecimalSyntax(t)) return std::nullopt;
  return decimalValue(t);
}

std::string describeReadError(const ReadError& error, std::string_view fileName) {
  if (error.unknownType) return std::string(kUnknownType);
  std::string out(fileName);
  if (error.line > 0) out += ": line " + std::to_string(error.line);
  return out + ": " + error.problem;
}

SpectrumRead readSpectrum(std::string_view bytes, std::string_view filetip, Operator& op) {
  TextReader r(bytes, kMaxSpectrumLine);
  const std::string_view first = r.readFieldView();
  if (first.starts_with("<<PMCA")) return readPmca(bytes, op);
  if (filetip == "spm") return readSpm(bytes);
  if (filetip == "xds") return readXds(bytes);
  SpectrumRead out;
  out.error = ReadError{true, 0, std::string(kUnknownType)};
  return out;
}

SpectrumRead readPmca(std::string_view bytes, Operator& op) {
  TextReader r(bytes, kMaxSpectrumLine);
  r.readFieldView();  // the header field "<<PMCA ..."
  if (auto e = tooLong(r)) return fromError(e);
  if (auto e = skipToData(r)) return fromError(e);
  if (r.eof()) return fromError(endMissing());
  const std::string_view first = r.readLineView();
  const std::size_t firstLine = r.fieldLine();
  if (auto e = tooLong(r)) return fromError(e);
  op.message(first);

  SpectrumRead out;
  out.spectrum.filetip = "mca";
  std::vector<int32_t>& counts = out.spectrum.counts;
  counts.reserve(std::min<std::size_t>(kMaxChannels, bytes.size() / 2 + 1));
  std::optional<ReadError> e = first.starts_with("Channel")
                                   ? readTableCounts(r, first, firstLine, op, counts)
                                   : readColumnCounts(r, first, firstLine, counts);
  if (e) return fromError(e);
  if (counts.empty()) return failure(firstLine, "no counts between \"<<DATA>>\" and \"<<END>>\"");
  return out;
}

SpectrumRead readSpm(std::string_view bytes) {
  TextReader r(bytes, kMaxSpectrumLine);
  SpectrumRead out;
  out.spectrum.filetip = "spm";
  int32_t n = 0;
  if (auto e = readChannelCount(r, n)) return fromError(e);
  if (auto e = readCountList(r, n, out.spectrum.counts)) return fromError(e);
  return out;
}

SpectrumRead readXds(std::string_view bytes) {
  TextReader r(bytes, kMaxSpectrumLine);
  SpectrumRead out;
  ParsedSpectrum& sp = out.spectrum;
  sp.filetip = "xds";
  int32_t n = 0;
  if (auto e = readChannelCount(r, n)) return fromError(e);
  if (auto e = readCountList(r, n, sp.counts)) return fromError(e);
  if (auto e = readAxisValue(r, "x value of channel 1", sp.x1)) return fromError(e);
  if (auto e = readAxisValue(r, "step per channel", sp.dx)) return fromError(e);
  // The axis becomes the calibration (bb = x1 - dx): it must give every
  // channel, and channel 0, a finite angle.
  const double last = sp.x1 + (static_cast<double>(n) - 1) * sp.dx;
  if (!std::isfinite(sp.x1 - sp.dx) || !std::isfinite(last))
    return failure(r.fieldLine(), "scan axis from " + quoted(vb::general(sp.x1)) + " in steps of " +
                                      quoted(vb::general(sp.dx)) + " leaves the range of numbers");
  return out;
}

}  // namespace ge
