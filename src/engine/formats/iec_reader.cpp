// IEC 61455 (IEC 1455): records of up to 70 characters, each starting "A004".
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

constexpr std::size_t kFirstCountRecord = 59;

struct IecRead {
  Spectrum s;
  std::optional<int64_t> channels;
  std::vector<std::pair<double, double>> pairs;  // (channel index, energy)
  std::vector<double> coefficients;
  std::size_t ignoredPastEnd = 0;
  bool rounded = false;
  std::vector<std::string_view> fields;  // of the count record being read, reused
};

// Numbers of a record, also where one is glued to the next ("8.0E-01-2.9E-08"):
// each is the longest decimal number starting at its position.
std::optional<std::vector<double>> scanNumbers(std::string_view t) {
  std::vector<double> out;
  std::size_t i = 0;
  const auto digits = [&t, &i] {
    const std::size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    return i - start;
  };
  while (true) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= t.size()) return out;
    const std::size_t start = i;
    if (t[i] == '+' || t[i] == '-') ++i;
    std::size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') ++i, mantissa += digits();
    if (mantissa == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      if (digits() == 0) return std::nullopt;
    }
    const std::optional<double> v = parseNumber(t.substr(start, i - start));
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
}

void readSystem(std::string_view text, IecRead& r) {
  for (std::string_view f : splitBlanks(text))
    if (!parseNumber(f)) r.s.detector += (r.s.detector.empty() ? "" : " ") + std::string(f);
}

std::optional<ReadProblem> readTimesRecord(std::string_view text, std::size_t line, IecRead& r) {
  const auto v = scanNumbers(text);
  if (!v || v->size() != 3)
    return problemAt(line, "record 2 " + quoted(trimBlanks(text)) + " is not live time, real time and channel count");
  const double n = (*v)[2];
  if (n < 1 || n > kMaxChannels || n != std::floor(n))
    return problemAt(line, "channel count " + shortestText(n) + " is not between 1 and " + std::to_string(kMaxChannels));
  r.channels = static_cast<int64_t>(n);
  return setTimes(r.s, (*v)[0], (*v)[1], line);
}

void readStartRecord(std::string_view text, IecRead& r) {
  const std::vector<std::string_view> f = splitBlanks(text);
  if (f.size() < 2) return;
  r.s.startTime = parseDateTime(std::string(f[0]) + " " + std::string(f[1]));
  if (r.s.startTime.empty()) r.s.warnings.push_back("start time " + quoted(trimBlanks(text)) + " not understood");
}

void readCoefficientRecord(std::string_view text, std::size_t record, IecRead& r) {
  const auto v = scanNumbers(text);
  if (!v) {
    r.s.warnings.push_back("record " + std::to_string(record) + " " + quoted(trimBlanks(text)) + " not understood");
    return;
  }
  if (record == 4) r.coefficients = *v;
  else if (std::any_of(v->begin(), v->end(), [](double x) { return x != 0; }))
    r.s.warnings.push_back("FWHM coefficients of record 5 not used");
}

void readPairRecord(std::string_view text, IecRead& r) {
  const auto v = scanNumbers(text);
  if (!v) return;
  for (std::size_t i = 0; i + 1 < v->size(); i += 2)
    if ((*v)[i] != 0 || (*v)[i + 1] != 0) r.pairs.emplace_back((*v)[i + 1], (*v)[i]);
}

// "channel c1 c2 c3 c4 c5": the channel index of the first count, then counts.
std::optional<ReadProblem> readCountRecord(std::string_view text, std::size_t line, IecRead& r) {
  std::vector<std::string_view>& f = r.fields;
  splitBlanks(text, f);
  if (f.empty()) return std::nullopt;
  const std::optional<int64_t> channel = parseInteger(f[0]);
  const std::size_t have = r.s.counts.size();
  if (!channel || *channel != static_cast<int64_t>(have) + static_cast<int64_t>(r.ignoredPastEnd))
    return problemAt(line, "count record starts at channel " + quoted(f[0]) + ", expected " +
                               std::to_string(have + r.ignoredPastEnd));
  for (std::size_t i = 1; i < f.size(); ++i) {
    int32_t v = 0;
    const CountStatus st = parseCountText(f[i], v, r.rounded);
    if (st != CountStatus::Ok) return problemAt(line, countProblem(st, f[i]));
    if (r.s.counts.size() < static_cast<std::size_t>(*r.channels)) {
      r.s.counts.push_back(v);
    } else {
      if (v != 0 && r.ignoredPastEnd == 0) r.s.warnings.push_back("counts past the last channel ignored");
      ++r.ignoredPastEnd;
    }
  }
  return std::nullopt;
}

std::optional<ReadProblem> readRecord(std::size_t record, std::string_view text, std::size_t line, IecRead& r) {
  if (record == 1) readSystem(text, r);
  else if (record == 2) return readTimesRecord(text, line, r);
  else if (record == 3) readStartRecord(text, r);
  else if (record == 4 || record == 5) readCoefficientRecord(text, record, r);
  else if (record >= 6 && record <= 9) {
    const std::string_view t = trimBlanks(text);
    if (!t.empty()) r.s.title += (r.s.title.empty() ? "" : " ") + std::string(t);
  } else if (record >= 11 && record <= 22) readPairRecord(text, r);
  else if (record >= kFirstCountRecord) return readCountRecord(text, line, r);
  return std::nullopt;
}

void finishIecCalibration(IecRead& r) {
  if (std::any_of(r.coefficients.begin(), r.coefficients.end(), [](double v) { return v != 0; })) {
    setEnergyCalibration(r.s, r.coefficients, "energy coefficients of record 4");
    return;
  }
  if (r.pairs.size() < 2) return;
  if (auto fit = fitPolynomial(r.pairs, 2)) setEnergyCalibration(r.s, *fit, "energy/channel pairs");
}

}  // namespace

ReadResult readIec(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  LineCursor in(bytes);
  IecRead r;
  r.s.format = SpectrumFormat::Iec;
  std::string_view line;
  std::size_t record = 0;
  while (in.next(line)) {
    if (trimBlanks(line).empty()) continue;
    if (!line.starts_with("A004")) return failure(in.lineNumber(), quoted(line) + " is no \"A004\" record");
    ++record;
    if (record >= kFirstCountRecord && !r.channels) return failure(in.lineNumber(), "counts before record 2 gave the channel count");
    if (auto e = readRecord(record, line.substr(4), in.lineNumber(), r)) return failure(*e);
  }
  if (in.overlong()) return failure(in.overlongProblem());
  if (!r.channels) return failure(0, "file ends before record 2 (times and channel count)");
  if (r.s.counts.size() < static_cast<std::size_t>(*r.channels))
    return failure(0, "file ends after " + std::to_string(r.s.counts.size()) + " of " + std::to_string(*r.channels) + " counts");
  finishIecCalibration(r);
  if (r.rounded) r.s.warnings.push_back("fractional counts rounded to whole counts");
  ReadResult out;
  out.spectrum = std::move(r.s);
  return out;
}

}  // namespace ge
