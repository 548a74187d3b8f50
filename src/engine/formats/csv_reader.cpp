// Column text files (CSV, TXT) and TKA files.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

// An energy column is a calibration only when a polynomial reproduces it this closely (keV).
constexpr double kEnergyColumnTolerance = 1e-3;

enum class Column { Channel, Energy, Counts, Other };

struct CsvLayout {
  char separator = ',';  // ' ' stands for runs of blanks
  std::size_t fields = 0;
  int channel = -1, energy = -1, counts = -1;
  bool header = false;
};

struct CsvRead {
  Spectrum s;
  CsvLayout layout;
  std::vector<double> channels, energies;  // per row, when the columns exist
  std::vector<std::size_t> rowLines;  // of each row, when needsRowLines()
  std::optional<double> live, real;
  std::size_t commentLine = 0;
  std::optional<std::vector<double>> storedCalibration;
  bool rounded = false;
};

char separatorOf(std::string_view line) {
  if (line.find(';') != std::string_view::npos) return ';';
  if (line.find('\t') != std::string_view::npos) return '\t';
  if (line.find(',') != std::string_view::npos) return ',';
  return ' ';
}

void splitFields(std::string_view line, char sep, std::vector<std::string_view>& out) {
  out.clear();
  if (sep == ' ') {
    splitBlanks(line, out);
    return;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(sep, start);
    out.push_back(trimBlanks(line.substr(start, end == std::string_view::npos ? line.npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A separator at the end of the line ("1,2,") leaves no field of its own.
  if (out.size() > 1 && out.back().empty()) out.pop_back();
}

// A number of a data field; where the separator is not a comma, a comma is a decimal comma.
std::optional<double> fieldNumber(std::string_view f, char sep) {
  if (sep != ',' && f.find(',') != std::string_view::npos) return parseNumber(f, true);
  return parseNumber(f);
}

bool isHeader(const std::vector<std::string_view>& fields, char sep) {
  return std::any_of(fields.begin(), fields.end(), [sep](std::string_view f) { return !fieldNumber(f, sep); });
}

Column columnOf(std::string_view name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n.find("count") != std::string::npos || n.find("data") != std::string::npos || n.find("cnt") != std::string::npos)
    return Column::Counts;
  if (n.find("energ") != std::string::npos || n.find("kev") != std::string::npos) return Column::Energy;
  if (n.find("chan") != std::string::npos || n == "ch" || n == "channel" || n == "bin") return Column::Channel;
  return Column::Other;
}

// Which column is which: from the header's names where they tell, else from
// the number of columns (counts last; a channel or energy column before it).
std::optional<ReadProblem> planColumns(const std::vector<std::string_view>& header, std::size_t line, CsvLayout& l) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    const Column c = columnOf(header[i]);
    const int idx = static_cast<int>(i);
    if (c == Column::Counts && l.counts < 0) l.counts = idx;
    if (c == Column::Energy && l.energy < 0) l.energy = idx;
    if (c == Column::Channel && l.channel < 0) l.channel = idx;
  }
  if (l.counts < 0) l.counts = static_cast<int>(l.fields) - 1;
  if (l.fields >= 3 && l.channel < 0 && l.energy < 0 && l.counts == static_cast<int>(l.fields) - 1) l.channel = 0, l.energy = 1;
  if (l.fields == 2 && l.channel < 0 && l.energy < 0) l.energy = l.counts == 0 ? 1 : 0;  // decided later: channel or energy
  if (l.counts >= static_cast<int>(l.fields))
    return problemAt(line, "header names " + std::to_string(header.size()) + " columns, the data has " +
                               std::to_string(l.fields));
  return std::nullopt;
}

// "# key: value" lines carry what this program writes beside the columns.
std::optional<ReadProblem> readComment(std::string_view line, std::size_t number, CsvRead& r) {
  const std::string_view body = trimBlanks(line.substr(1));
  const std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view key = trimBlanks(body.substr(0, colon)), value = trimBlanks(body.substr(colon + 1));
  const auto number_ = [&](std::optional<double>& out, std::string_view what) -> std::optional<ReadProblem> {
    out = parseNumber(value);
    r.commentLine = number;
    if (!out) return problemAt(number, std::string(what) + " " + quoted(value) + " is not a number");
    return std::nullopt;
  };
  if (key == "title") r.s.title = value;
  else if (key == "detector") r.s.detector = value;
  else if (key == "start_time") r.s.startTime = parseDateTime(value);
  else if (key == "live_time_s") return number_(r.live, "live time");
  else if (key == "real_time_s") return number_(r.real, "real time");
  else if (key == "energy_calibration") {
    std::vector<double> c;
    for (std::string_view f : splitBlanks(value)) {
      const auto v = parseNumber(f);
      if (!v) return problemAt(number, "energy calibration " + quoted(value) + " is not a list of numbers");
      if (c.size() < 16) c.push_back(*v);
    }
    r.storedCalibration = c;
  }
  return std::nullopt;
}

// Row lines name the row in the problems of a channel column, which two
// unnamed columns may turn out to be.
bool needsRowLines(const CsvLayout& l) { return l.channel >= 0 || (l.fields == 2 && !l.header); }

std::optional<ReadProblem> readColumnNumber(const std::vector<std::string_view>& f, int column, char sep,
                                            std::size_t line, std::vector<double>& out) {
  if (column < 0) return std::nullopt;
  const std::string_view t = f[static_cast<std::size_t>(column)];
  const auto x = fieldNumber(t, sep);
  if (!x) return problemAt(line, quoted(t) + " is not a number");
  out.push_back(*x);
  return std::nullopt;
}

std::optional<ReadProblem> readRow(const std::vector<std::string_view>& f, std::size_t line, CsvRead& r) {
  const CsvLayout& l = r.layout;
  if (f.size() != l.fields)
    return problemAt(line, "row has " + std::to_string(f.size()) + " columns, the first row " + std::to_string(l.fields));
  if (r.s.counts.size() >= static_cast<std::size_t>(kMaxChannels))
    return problemAt(line, "more than " + std::to_string(kMaxChannels) + " channels");
  const std::string_view countText = f[static_cast<std::size_t>(l.counts)];
  int32_t v = 0;
  CountStatus st = parseCountText(countText, v, r.rounded);
  if (st == CountStatus::NotNumber && l.separator != ',') {
    if (auto d = fieldNumber(countText, l.separator)) st = parseCountText(shortestText(*d), v, r.rounded);
  }
  if (st != CountStatus::Ok) return problemAt(line, countProblem(st, countText));
  r.s.counts.push_back(v);
  if (auto e = readColumnNumber(f, l.channel, l.separator, line, r.channels)) return e;
  if (auto e = readColumnNumber(f, l.energy, l.separator, line, r.energies)) return e;
  if (needsRowLines(l)) r.rowLines.push_back(line);
  return std::nullopt;
}

bool consecutiveIntegers(const std::vector<double>& v) {
  if (v.empty() || (v[0] != 0 && v[0] != 1)) return false;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i] != v[i - 1] + 1) return false;
  return true;
}

std::optional<ReadProblem> checkChannels(CsvRead& r) {
  const std::vector<double>& c = r.channels;
  if (c.empty()) return std::nullopt;
  if (c[0] != 0 && c[0] != 1)
    return problemAt(r.rowLines[0], "channel column starts at " + shortestText(c[0]) + "; 0 or 1 was expected");
  for (std::size_t i = 1; i < c.size(); ++i)
    if (c[i] != c[i - 1] + 1)
      return problemAt(r.rowLines[i], "channel " + shortestText(c[i]) + " follows channel " + shortestText(c[i - 1]));
  return std::nullopt;
}

// An energy column becomes the calibration when a line, or failing that a
// parabola, reproduces it; a column of other values is only a warning.
void calibrationFromEnergies(CsvRead& r) {
  for (int degree : {1, 2}) {
    const auto fit = fitChannelValues(r.energies, degree);
    if (fit && largestChannelResidual(*fit, r.energies) <= kEnergyColumnTolerance) {
      setEnergyCalibration(r.s, *fit, "energy column");
      return;
    }
  }
  r.s.warnings.push_back("energy column is no polynomial of degree 2 or less; no calibration taken");
}

std::optional<ReadProblem> finishCsv(CsvRead& r) {
  if (r.s.counts.empty()) return problemAt(0, "file holds no rows of counts");
  // Two columns without names: consecutive integers from 0 or 1 are channel numbers.
  if (r.layout.fields == 2 && !r.layout.header && consecutiveIntegers(r.energies) && r.energies.size() > 1) {
    r.channels = std::move(r.energies);
    r.energies.clear();
  }
  if (auto e = checkChannels(r)) return e;
  if (auto e = setTimes(r.s, r.live, r.real, r.commentLine)) return e;
  if (r.storedCalibration) setEnergyCalibration(r.s, *r.storedCalibration, "energy_calibration");
  else if (!r.energies.empty()) calibrationFromEnergies(r);
  if (r.rounded) r.s.warnings.push_back("fractional counts rounded to whole counts");
  return std::nullopt;
}

// The usual row in one pass: at most three plain fields, whole counts,
// numbers with a decimal point. Anything else (and every row past the cap)
// is left to readRow, which also words the problems.
bool readPlainRow(std::string_view t, std::size_t line, CsvRead& r) {
  const CsvLayout& l = r.layout;
  if (l.fields > 3 || l.separator == ' ' || r.s.counts.size() >= static_cast<std::size_t>(kMaxChannels)) return false;
  double numbers[3] = {0, 0, 0};
  int32_t count = 0;
  for (std::size_t i = 0; i < l.fields; ++i) {
    const std::size_t end = std::min(t.find(l.separator), t.size());
    const std::string_view field = trimBlanks(t.substr(0, end));
    t.remove_prefix(std::min(end + 1, t.size()));
    bool rounded = false;
    if (static_cast<int>(i) == l.counts) {
      if (parseCountText(field, count, rounded) != CountStatus::Ok || rounded) return false;
    } else if (static_cast<int>(i) == l.channel || static_cast<int>(i) == l.energy) {
      const std::optional<double> v = parseNumber(field);
      if (!v) return false;
      numbers[i] = *v;
    }
  }
  if (!trimBlanks(t).empty()) return false;
  r.s.counts.push_back(count);
  if (l.channel >= 0) r.channels.push_back(numbers[l.channel]);
  if (l.energy >= 0) r.energies.push_back(numbers[l.energy]);
  if (needsRowLines(l)) r.rowLines.push_back(line);
  return true;
}

std::optional<ReadProblem> readCsvLines(LineCursor& in, CsvRead& r) {
  std::string_view line;
  std::vector<std::string_view> fields;
  bool planned = false;
  std::vector<std::string_view> header;
  std::string headerCopy;
  std::size_t headerLine = 0;
  while (in.next(line)) {
    const std::string_view t = trimBlanks(line);
    if (t.empty()) continue;
    if (t.front() == '#') {
      if (auto e = readComment(t, in.lineNumber(), r)) return e;
      continue;
    }
    if (!planned) {
      r.layout.separator = separatorOf(t);
      splitFields(t, r.layout.separator, fields);
      if (!r.layout.header && headerLine == 0 && isHeader(fields, r.layout.separator)) {
        headerCopy.assign(t);
        headerLine = in.lineNumber();
        r.layout.header = true;
        continue;
      }
      if (r.layout.header) splitFields(headerCopy, separatorOf(headerCopy), header);
      r.layout.fields = fields.size();
      if (auto e = planColumns(header, r.layout.header ? headerLine : in.lineNumber(), r.layout)) return e;
      planned = true;
    } else {
      if (readPlainRow(t, in.lineNumber(), r)) continue;
      splitFields(t, r.layout.separator, fields);
    }
    if (auto e = readRow(fields, in.lineNumber(), r)) return e;
  }
  if (in.overlong()) return in.overlongProblem();
  return std::nullopt;
}

}  // namespace

ReadResult readCsv(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  LineCursor in(bytes);
  CsvRead r;
  r.s.format = SpectrumFormat::Csv;
  if (auto e = readCsvLines(in, r)) return failure(*e);
  if (auto e = finishCsv(r)) return failure(*e);
  ReadResult out;
  out.spectrum = std::move(r.s);
  return out;
}

ReadResult readTka(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  LineCursor in(bytes);
  ReadResult out;
  Spectrum& s = out.spectrum;
  s.format = SpectrumFormat::Tka;
  std::optional<double> times[2];
  std::size_t timesLine = 0;
  int timesRead = 0;
  bool rounded = false;
  std::string_view line;
  while (in.next(line)) {
    const std::string_view t = trimBlanks(line);
    if (t.empty()) continue;
    if (timesRead < 2) {
      times[timesRead] = parseNumber(t);
      timesLine = in.lineNumber();
      if (!times[timesRead])
        return failure(timesLine, std::string(timesRead == 0 ? "live" : "real") + " time " + quoted(t) + " is not a number");
      ++timesRead;
      continue;
    }
    if (s.counts.size() >= static_cast<std::size_t>(kMaxChannels))
      return failure(in.lineNumber(), "more than " + std::to_string(kMaxChannels) + " channels");
    int32_t v = 0;
    const CountStatus st = parseCountText(t, v, rounded);
    if (st != CountStatus::Ok) return failure(in.lineNumber(), countProblem(st, t));
    s.counts.push_back(v);
  }
  if (in.overlong()) return failure(in.overlongProblem());
  if (s.counts.empty()) return failure(0, "file holds no counts after live and real time");
  if (auto e = setTimes(s, times[0], times[1], timesLine)) return failure(*e);
  if (rounded) s.warnings.push_back("fractional counts rounded to whole counts");
  return out;
}

}  // namespace ge
