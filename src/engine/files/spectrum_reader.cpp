#include "engine/files/spectrum_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/text/shown_text.h"
#include "engine/text/text_reader.h"
#include "engine/text/vbformat.h"

namespace ge {

namespace {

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

ReadResult failure(std::size_t line, std::string problem) {
  ReadResult r;
  r.error = ReadProblem{false, line, std::move(problem)};
  return r;
}

ReadProblem errorAt(std::size_t line, std::string problem) { return ReadProblem{false, line, std::move(problem)}; }

std::optional<ReadProblem> tooLong(const TextReader& r) {
  if (!r.overlong()) return std::nullopt;
  return errorAt(r.fieldLine(), "line is longer than " + std::to_string(kMaxSpectrumLine) + " characters");
}

std::optional<ReadProblem> appendCount(std::string_view text, std::size_t line, std::vector<int32_t>& out) {
  if (out.size() >= static_cast<std::size_t>(kMaxChannels))
    return errorAt(line, "more than " + std::to_string(kMaxChannels) + " channels");
  const CountValue c = parseCount(text);
  if (c.status == NumberStatus::NotNumber) return errorAt(line, "count " + quoted(trimBlanks(text)) + " is not a number");
  if (c.status == NumberStatus::OutOfRange) return errorAt(line, "count " + quoted(trimBlanks(text)) + " is out of range");
  out.push_back(c.value);
  return std::nullopt;
}

// ---- PMCA --------------------------------------------------------------

std::optional<ReadProblem> skipToData(TextReader& r) {
  while (!r.eof()) {
    const std::string_view line = r.readLineView();
    if (auto e = tooLong(r)) return e;
    if (line.starts_with("<<DATA>>")) return std::nullopt;
  }
  return errorAt(0, "no line begins with \"<<DATA>>\"");
}

// The end of the file is no line of its own: these problems name none.
ReadProblem endMissing() { return errorAt(0, "file ends before \"<<END>>\""); }

// One count per field after the first data line L, which is a count itself.
std::optional<ReadProblem> readColumnCounts(TextReader& r, std::string_view first, std::size_t firstLine,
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

// Which spectrum of `spectra` to take: the chooser's answer, or the index
// given in the options.
std::optional<ReadProblem> chooseSpectrum(const ReadOptions& options, int spectra, std::size_t headerLine,
                                          int& chosen) {
  std::optional<int> index = options.spectrumIndex;
  if (options.choose) {
    index = options.choose(spectra);
    if (!index) return errorAt(headerLine, "no spectrum number given");
  }
  if (*index < 0 || *index >= spectra)
    return errorAt(headerLine, "spectrum number " + quoted(std::to_string(static_cast<int64_t>(*index) + 1)) +
                                   " is not a whole number from 1 to " + std::to_string(spectra));
  chosen = *index + 1;
  return std::nullopt;
}

std::optional<ReadProblem> readTableCounts(TextReader& r, std::string_view header, std::size_t headerLine,
                                           const ReadOptions& options, std::vector<int32_t>& out) {
  const auto columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), '\t')) + 1;
  if (columns > static_cast<std::size_t>(kMaxTableColumns))
    return errorAt(headerLine, "table has " + std::to_string(columns) + " columns, at most " +
                                   std::to_string(kMaxTableColumns) + " are allowed");
  const int spectra = static_cast<int>(columns) - 2;
  if (spectra < 1) return errorAt(headerLine, "table has no spectrum column");
  int n = 0;
  if (auto e = chooseSpectrum(options, spectra, headerLine, n)) return e;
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

std::optional<ReadProblem> readChannelCount(TextReader& r, int32_t& n) {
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

std::optional<ReadProblem> readCountList(TextReader& r, int32_t n, std::vector<int32_t>& out) {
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

std::optional<ReadProblem> readAxisValue(TextReader& r, std::string_view what, double& value) {
  const std::string_view text = r.readNumberFieldView();
  if (auto e = tooLong(r)) return e;
  if (r.pastEnd()) return errorAt(0, "file ends before the " + std::string(what));
  const std::optional<double> v = parseDecimal(text);
  if (!v) return errorAt(r.fieldLine(), std::string(what) + " " + quoted(trimBlanks(text)) + " is not a number");
  value = *v;
  return std::nullopt;
}

ReadResult fromError(std::optional<ReadProblem> e) {
  ReadResult r;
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

std::string describeReadError(const ReadProblem& error, std::string_view fileName) {
  if (error.unknownType) return std::string(kUnknownTypeMessage);
  std::string out(fileName);
  if (error.line > 0) out += ": line " + std::to_string(error.line);
  return out + ": " + error.problem;
}

bool looksLikePmca(std::string_view bytes) {
  TextReader r(bytes, kMaxSpectrumLine);
  return r.readFieldView().starts_with("<<PMCA");
}

std::string spectrumQuestion(int spectra) {
  return "There are " + std::to_string(spectra) + "spectra, which one would you like? ";
}

SpectrumChoice parseSpectrumNumber(std::string_view answer, int spectra) {
  const std::string_view a = trimBlanks(answer);
  if (a.empty()) return {std::nullopt, "no spectrum number given"};
  std::optional<double> v = isDecimalSyntax(a) ? decimalValue(a) : std::nullopt;
  if (!v || *v != std::floor(*v) || *v < 1 || *v > spectra)
    return {std::nullopt, "spectrum number " + quoted(a) + " is not a whole number from 1 to " +
                              std::to_string(spectra)};
  return {static_cast<int>(*v) - 1, {}};
}

ReadResult readPmca(std::string_view bytes, const ReadOptions& options) {
  TextReader r(bytes, kMaxSpectrumLine);
  r.readFieldView();  // the header field "<<PMCA ..."
  if (auto e = tooLong(r)) return fromError(e);
  if (auto e = skipToData(r)) return fromError(e);
  if (r.eof()) return fromError(endMissing());
  const std::string_view first = r.readLineView();
  const std::size_t firstLine = r.fieldLine();
  if (auto e = tooLong(r)) return fromError(e);

  ReadResult out;
  out.firstDataLine = std::string(first);
  out.spectrum.format = SpectrumFormat::Pmca;
  std::vector<int32_t>& counts = out.spectrum.counts;
  counts.reserve(std::min<std::size_t>(kMaxChannels, bytes.size() / 2 + 1));
  std::optional<ReadProblem> e = first.starts_with("Channel")
                                     ? readTableCounts(r, first, firstLine, options, counts)
                                     : readColumnCounts(r, first, firstLine, counts);
  if (!e && counts.empty()) e = errorAt(firstLine, "no counts between \"<<DATA>>\" and \"<<END>>\"");
  if (e) {
    // The data line stays with a failed read: the program shows it first.
    ReadResult failed = fromError(e);
    failed.firstDataLine = std::move(out.firstDataLine);
    return failed;
  }
  return out;
}

namespace {

bool powerOfTwo(std::size_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The counts a file holds after the N it announces, up to one more than a
// spectrum can have (enough to tell any reading apart); stops at the end or
// at the first field that is not a count.
std::vector<int32_t> valuesAfter(TextReader& r) {
  std::vector<int32_t> rest;
  while (rest.size() <= static_cast<std::size_t>(kMaxChannels)) {
    const std::string_view text = r.readNumberFieldView();
    if (r.overlong() || r.pastEnd()) break;
    if (trimBlanks(text).empty()) continue;
    const CountValue c = parseCount(text);
    if (c.status != NumberStatus::Ok) break;
    rest.push_back(c.value);
  }
  return rest;
}

// The one-per-line export "real time, live time, counts...": two times in
// seconds, real not below live, and a power-of-two channel count after them.
// Empty when the values are not so.
std::optional<ReadResult> timesAndCounts(std::string_view bytes) {
  TextReader r(bytes, kMaxSpectrumLine);
  const std::string_view realText = r.readNumberFieldView();
  if (r.overlong() || r.pastEnd()) return std::nullopt;
  const std::string_view liveText = r.readNumberFieldView();
  if (r.overlong() || r.pastEnd()) return std::nullopt;
  const std::optional<double> real = parseDecimal(realText), live = parseDecimal(liveText);
  if (!real || !live || !(*live > 0) || !(*real >= *live)) return std::nullopt;
  std::vector<int32_t> counts = valuesAfter(r);
  if (!r.pastEnd() || counts.size() < 64 || counts.size() > static_cast<std::size_t>(kMaxChannels) ||
      !powerOfTwo(counts.size()))
    return std::nullopt;
  ReadResult out;
  out.spectrum.format = SpectrumFormat::Spm;
  out.spectrum.realTimeSeconds = *real;
  out.spectrum.liveTimeSeconds = *live;
  out.spectrum.warnings.push_back("the first value is not the number of counts after it; read as real time " +
                                  std::string(trimBlanks(realText)) + " s, live time " +
                                  std::string(trimBlanks(liveText)) + " s and " + std::to_string(counts.size()) +
                                  " counts");
  out.spectrum.counts = std::move(counts);
  return out;
}

}  // namespace

ReadResult readSpm(std::string_view bytes, const ReadOptions&) {
  TextReader r(bytes, kMaxSpectrumLine);
  ReadResult out;
  out.spectrum.format = SpectrumFormat::Spm;
  int32_t n = 0;
  if (auto e = readChannelCount(r, n)) {
    // A real time of a day is more than a spectrum's channels.
    if (auto t = timesAndCounts(bytes)) return std::move(*t);
    return fromError(e);
  }
  if (auto e = readCountList(r, n, out.spectrum.counts)) {
    // Fewer counts than announced: the announced number may be a real time.
    if (r.pastEnd())
      if (auto t = timesAndCounts(bytes)) return std::move(*t);
    return fromError(e);
  }
  // Values beyond the N announced are not part of an spm file; a file that
  // holds them is another layout read as spm, and cutting it without a word
  // would lose most of a spectrum.
  const std::vector<int32_t> rest = valuesAfter(r);
  if (rest.empty()) return out;
  if (auto t = timesAndCounts(bytes)) return std::move(*t);
  const std::string more = rest.size() > static_cast<std::size_t>(kMaxChannels) ? "more than " : "";
  out.spectrum.warnings.push_back("the channel count is " + std::to_string(n) + " but " + more +
                                  std::to_string(rest.size()) + " more values follow the counts; they were not read");
  return out;
}

ReadResult readXds(std::string_view bytes, const ReadOptions&) {
  TextReader r(bytes, kMaxSpectrumLine);
  ReadResult out;
  Spectrum& sp = out.spectrum;
  sp.format = SpectrumFormat::Xds;
  int32_t n = 0;
  ScanAxis axis;
  if (auto e = readChannelCount(r, n)) return fromError(e);
  if (auto e = readCountList(r, n, sp.counts)) return fromError(e);
  if (auto e = readAxisValue(r, "x value of channel 1", axis.x1)) return fromError(e);
  if (auto e = readAxisValue(r, "step per channel", axis.dx)) return fromError(e);
  // The axis becomes the calibration (bb = x1 - dx): it must give every
  // channel, and channel 0, a finite angle.
  const double last = axis.x1 + (static_cast<double>(n) - 1) * axis.dx;
  if (!std::isfinite(axis.x1 - axis.dx) || !std::isfinite(last))
    return failure(r.fieldLine(), "scan axis from " + quoted(vb::general(axis.x1)) + " in steps of " +
                                      quoted(vb::general(axis.dx)) + " leaves the range of numbers");
  sp.scanAxis = axis;
  return out;
}

}  // namespace ge
