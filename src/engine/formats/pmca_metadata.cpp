// What a PMCA file says about its counts, read beside the counts reader.
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

enum class PmcaSection { Header, Calibration, Regions, Data, Other };

PmcaSection sectionOf(std::string_view line) {
  if (line.starts_with("<<PMCA")) return PmcaSection::Header;
  if (line.starts_with("<<CALIBRATION>>")) return PmcaSection::Calibration;
  if (line.starts_with("<<ROI>>")) return PmcaSection::Regions;
  if (line.starts_with("<<DATA>>")) return PmcaSection::Data;
  return PmcaSection::Other;
}

std::string at(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// Header values are written with a decimal point or, by some software, a decimal comma.
std::optional<double> headerNumber(std::string_view v) {
  if (auto d = parseNumber(v)) return d;
  return parseNumber(v, true);
}

struct PmcaRead {
  std::optional<double> live, real;
  std::size_t timesLine = 0;
  std::vector<std::pair<double, double>> points;
  std::size_t calibrationLine = 0;
};

void readHeaderLine(std::string_view line, std::size_t number, Spectrum& s, PmcaRead& r) {
  const std::size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return;
  const std::string_view key = trimBlanks(line.substr(0, dash)), value = trimBlanks(line.substr(dash + 3));
  if (key == "LIVE_TIME" || key == "REAL_TIME") {
    const std::optional<double> v = headerNumber(value);
    if (!v) {
      s.warnings.push_back(at(number) + std::string(key) + " " + quoted(value) + " is not a number");
      return;
    }
    (key == "LIVE_TIME" ? r.live : r.real) = v;
    r.timesLine = number;
  } else if (key == "START_TIME") {
    s.startTime = parseDateTime(value);
    if (s.startTime.empty() && !value.empty()) s.warnings.push_back(at(number) + "START_TIME " + quoted(value) + " not understood");
  } else if (key == "DESCRIPTION") {
    s.title = value;
  }
}

void readCalibrationLine(std::string_view line, std::size_t number, Spectrum& s, PmcaRead& r) {
  if (line.starts_with("LABEL")) return;
  const std::vector<std::string_view> f = splitBlanks(line);
  const std::optional<double> ch = f.size() == 2 ? headerNumber(f[0]) : std::nullopt;
  const std::optional<double> e = f.size() == 2 ? headerNumber(f[1]) : std::nullopt;
  if (!ch || !e) {
    s.warnings.push_back(at(number) + "calibration point " + quoted(line) + " is not a channel and an energy");
    return;
  }
  if (r.points.size() < static_cast<std::size_t>(kMaxChannels)) r.points.emplace_back(*ch, *e);
  r.calibrationLine = number;
}

void readRegionLine(std::string_view line, std::size_t number, Spectrum& s) {
  const std::vector<std::string_view> f = splitBlanks(line);
  const std::optional<int64_t> a = f.size() == 2 ? parseInteger(f[0]) : std::nullopt;
  const std::optional<int64_t> b = f.size() == 2 ? parseInteger(f[1]) : std::nullopt;
  if (!a || !b || *a < 0 || *b < *a || *b >= kMaxChannels) {
    s.warnings.push_back(at(number) + "region " + quoted(line) + " is not two channels from 0 to " +
                         std::to_string(kMaxChannels - 1));
    return;
  }
  if (s.regions.size() < static_cast<std::size_t>(kMaxChannels))
    s.regions.push_back({static_cast<int32_t>(*a + 1), static_cast<int32_t>(*b + 1), {}});
}

void finishPmca(const PmcaRead& r, Spectrum& s) {
  Spectrum timed;
  if (auto e = setTimes(timed, r.live, r.real, r.timesLine)) {
    s.warnings.push_back(at(e->line) + e->problem + "; times not taken");
  } else {
    s.liveTimeSeconds = timed.liveTimeSeconds;
    s.realTimeSeconds = timed.realTimeSeconds;
    for (std::string& w : timed.warnings) s.warnings.push_back(std::move(w));
  }
  if (r.points.empty()) return;
  if (auto fit = fitPolynomial(r.points, 2)) setEnergyCalibration(s, *fit, "<<CALIBRATION>> table");
  else s.warnings.push_back(at(r.calibrationLine) + "<<CALIBRATION>> table needs two points of different channels");
}

}  // namespace

void readPmcaMetadata(std::string_view bytes, Spectrum& spectrum) {
  LineCursor in(bytes);
  PmcaRead r;
  PmcaSection section = PmcaSection::Other;
  std::string_view line;
  while (in.next(line)) {
    const std::string_view t = trimBlanks(line);
    if (t.starts_with("<<")) {
      section = t.starts_with("<<END>>") ? PmcaSection::Other : sectionOf(t);
      continue;
    }
    if (t.empty()) continue;
    switch (section) {
      case PmcaSection::Header: readHeaderLine(t, in.lineNumber(), spectrum, r); break;
      case PmcaSection::Calibration: readCalibrationLine(t, in.lineNumber(), spectrum, r); break;
      case PmcaSection::Regions: readRegionLine(t, in.lineNumber(), spectrum); break;
      case PmcaSection::Data:
      case PmcaSection::Other: break;
    }
  }
  if (in.overlong()) spectrum.warnings.push_back(at(in.lineNumber()) + "line too long; the rest of the file not read");
  finishPmca(r, spectrum);
}

}  // namespace ge
