// ORTEC SPC in both of its layouts: the binary file of 128-byte records, and
// the text file of "Key : value" lines followed by the counts, which uses the
// same extension.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

// ---- binary records -------------------------------------------------------------

constexpr std::size_t kRecord = 128;
// 1979-01-01T00:00:00 in seconds since 1970: the origin of the SPC day count.
constexpr double kDayCountOrigin = 283996800.0;

struct SpcHeader {
  int acquisitionRecord = 0, sampleRecord = 0, detectorRecord = 0, calibrationRecord = 0;
  int spectrumRecord = 0, spectrumRecords = 0;
  int channels = 0;
  bool realCounts = false;  // file type 5: counts stored as floats
  double dayCount = 0;      // start as days since 1979-01-01
  float realTime = 0, liveTime = 0;
};

std::string recordName(int record) { return "record " + std::to_string(record); }

std::optional<ReadProblem> readSpcHeader(const Bytes& b, SpcHeader& h) {
  if (!b.has(0, kRecord))
    return problemAt(0, "file of " + std::to_string(b.size()) + " bytes ends inside the 128-byte SPC header record");
  if (b.i16(0) != 1 || (b.i16(2) != 1 && b.i16(2) != 5))
    return problemAt(0, "first words " + std::to_string(b.i16(0)) + ", " + std::to_string(b.i16(2)) +
                            " are not an SPC header (1, then 1 or 5)");
  h.realCounts = b.i16(2) == 5;
  h.acquisitionRecord = b.i16(8);
  h.sampleRecord = b.i16(10);
  h.detectorRecord = b.i16(12);
  h.calibrationRecord = b.i16(34);
  h.spectrumRecord = b.i16(60);
  h.spectrumRecords = b.i16(62);
  h.channels = b.u16(64);
  h.dayCount = b.f64(72);
  h.realTime = b.f32(90);
  h.liveTime = b.f32(94);
  if (h.channels < 1 || h.channels > kMaxChannels)
    return problemAt(0, "channel count " + std::to_string(h.channels) + " at byte 64 is not between 1 and " +
                            std::to_string(kMaxChannels));
  if (h.spectrumRecord < 2 || h.spectrumRecords < 1 || 32 * h.spectrumRecords < h.channels)
    return problemAt(0, "spectrum pointer " + std::to_string(h.spectrumRecord) + " with " +
                            std::to_string(h.spectrumRecords) + " records at byte 60 cannot hold " +
                            std::to_string(h.channels) + " channels");
  return std::nullopt;
}

// Byte offset of a 1-based record that exists whole in the file, else nothing.
std::optional<std::size_t> recordAt(const Bytes& b, int record) {
  if (record < 1) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(record - 1) * kRecord;
  if (!b.has(at, kRecord)) return std::nullopt;
  return at;
}

std::optional<ReadProblem> readSpcCounts(const Bytes& b, const SpcHeader& h, Spectrum& s) {
  const std::size_t at = static_cast<std::size_t>(h.spectrumRecord - 1) * kRecord;
  const std::size_t n = static_cast<std::size_t>(h.channels);
  if (!b.has(at, 4 * n))
    return problemAt(0, "file of " + std::to_string(b.size()) + " bytes ends before the last of " +
                            std::to_string(n) + " counts starting in " + recordName(h.spectrumRecord));
  if (!h.realCounts) {
    if (const auto bad = readCountBlock(b, at, n, s.counts)) {
      const std::size_t o = at + 4 * *bad;
      return problemAt(0, "count " + std::to_string(b.u32(o)) + " of channel " + std::to_string(*bad + 1) +
                              " at byte " + std::to_string(o) + " is larger than 2147483647");
    }
    return std::nullopt;
  }
  s.counts.resize(n);
  bool rounded = false;
  // File type 5 stores the counts as floats.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t o = at + 4 * i;
    const double v = b.f32(o);
    const double r = std::nearbyint(v);
    if (!std::isfinite(v) || r < 0 || r > 2147483647.0)
      return problemAt(0, "count " + shortestText(v) + " of channel " + std::to_string(i + 1) + " at byte " +
                              std::to_string(o) + " is not a count");
    rounded = rounded || r != v;
    s.counts[i] = static_cast<int32_t>(r);
  }
  if (rounded) s.warnings.push_back("fractional counts rounded to whole counts");
  return std::nullopt;
}

// Acquisition record: file name (16), date "dd-MMM-yy" and a century flag
// ('1' = 2000s) (12), time "hh:mm:ss" (10), live and real time as text.
void readSpcStart(const Bytes& b, const SpcHeader& h, Spectrum& s) {
  if (const auto at = recordAt(b, h.acquisitionRecord)) {
    const std::string date = b.text(*at + 16, 12), time = b.text(*at + 28, 10);
    const DateParts t = splitDateParts(time, 3);
    if (date.size() >= 10 && date[2] == '-' && date[6] == '-' && t.numbers.size() == 3) {
      const std::optional<int64_t> day = parseInteger(date.substr(0, 2)), year = parseInteger(date.substr(7, 2));
      const int century = date[9] == '1' ? 2000 : 1900;
      if (day && year)
        s.startTime = isoDateTime(century + static_cast<int>(*year), monthFromAbbreviation(date.substr(3, 3)),
                                  static_cast<int>(*day), t.numbers[0], t.numbers[1], t.numbers[2]);
    }
  }
  if (s.startTime.empty() && h.dayCount > 0) s.startTime = isoFromUnixSeconds(kDayCountOrigin + h.dayCount * 86400.0);
}

// Calibration record: energy offset, slope, quadratic term at bytes 20, 24,
// 28; FWHM (channels) offset, slope, quadratic term at 32, 36, 40.
void readSpcCalibration(const Bytes& b, const SpcHeader& h, Spectrum& s) {
  const auto at = recordAt(b, h.calibrationRecord);
  if (!at) {
    if (h.calibrationRecord != 0)
      s.warnings.push_back("calibration " + recordName(h.calibrationRecord) + " lies past the end of the file");
    return;
  }
  const std::vector<double> energy = {b.f32(*at + 20), b.f32(*at + 24), b.f32(*at + 28)};
  std::vector<double> width = {b.f32(*at + 32), b.f32(*at + 36), b.f32(*at + 40)};
  if (energy[0] == 0 && energy[1] == 0 && energy[2] == 0) return;
  setEnergyCalibration(s, energy, "energy calibration in " + recordName(h.calibrationRecord));
  while (!width.empty() && width.back() == 0) width.pop_back();
  if (s.energyCalibration && !width.empty()) s.fwhmCalibration = fwhmChannelsToKev(width, s.energyCalibration->coefficients);
}

std::string descriptionRecord(const Bytes& b, int record) {
  const auto at = recordAt(b, record);
  return at ? b.text(*at, kRecord) : std::string();
}

ReadResult readBinarySpc(std::string_view bytes) {
  const Bytes b(bytes);
  SpcHeader h;
  if (auto e = readSpcHeader(b, h)) return failure(*e);
  ReadResult out;
  Spectrum& s = out.spectrum;
  s.format = SpectrumFormat::Spc;
  if (auto e = readSpcCounts(b, h, s)) return failure(*e);
  if (auto e = setTimes(s, static_cast<double>(h.liveTime), static_cast<double>(h.realTime), 0, " at byte 90"))
    return failure(*e);
  readSpcStart(b, h, s);
  readSpcCalibration(b, h, s);
  s.title = descriptionRecord(b, h.sampleRecord);
  s.detector = descriptionRecord(b, h.detectorRecord);
  return out;
}

// ---- text layout --------------------------------------------------------------------

struct SpcText {
  Spectrum s;
  std::optional<int64_t> length;
  std::size_t lengthLine = 0;
  std::optional<double> live, real;
  std::size_t timesLine = 0;
  std::string name, comment;
  std::vector<std::string> unknownKeys;
};

// "a=... b=... c=... d=..." of E = a k^3 + b k^2 + c k + d, as [d, c, b, a].
std::optional<std::vector<double>> cubicTerms(std::string_view value) {
  std::vector<double> abcd(4, 0.0);
  for (std::string_view f : splitBlanks(value)) {
    if (f.size() < 3 || f[1] != '=' || f[0] < 'a' || f[0] > 'd') return std::nullopt;
    const std::optional<double> v = parseNumber(f.substr(2));
    if (!v) return std::nullopt;
    abcd[static_cast<std::size_t>(f[0] - 'a')] = *v;
  }
  return std::vector<double>{abcd[3], abcd[2], abcd[1], abcd[0]};
}

std::optional<ReadProblem> readSpcNumber(std::string_view value, std::size_t line, std::string_view what,
                                         std::optional<double>& out) {
  out = parseNumber(value);
  if (!out) return problemAt(line, std::string(what) + " " + quoted(value) + " is not a number");
  return std::nullopt;
}

std::optional<ReadProblem> readLength(std::string_view value, std::size_t line, SpcText& t) {
  t.length = parseInteger(value);
  t.lengthLine = line;
  if (!t.length || *t.length < 1 || *t.length > kMaxChannels)
    return problemAt(line, "channel count " + quoted(value) + " is not between 1 and " + std::to_string(kMaxChannels));
  return std::nullopt;
}

void readCalibCoeff(std::string_view value, SpcText& t) {
  const auto c = cubicTerms(value);
  if (!c) t.s.warnings.push_back("CalibCoeff " + quoted(value) + " not understood");
  else if ((*c)[1] != 0 || (*c)[2] != 0 || (*c)[3] != 0) t.s.energyCalibration = EnergyPolynomial{*c};
}

// Keys the analysers write that say nothing the spectrum value holds.
bool ignoredKey(std::string_view key) {
  static constexpr std::string_view kIgnored[] = {"YUnit",    "StartSubSpc", "StopSubSpc",  "Deadtime",
                                                  "Stoptime", "FastChannel", "SpectrumText"};
  return std::any_of(std::begin(kIgnored), std::end(kIgnored), [key](std::string_view k) { return equalsNoCase(key, k); });
}

// Keys of the values that need no more than a note.
void readNoteKey(std::string_view key, std::string_view value, SpcText& t) {
  std::vector<std::string>& w = t.s.warnings;
  if (equalsNoCase(key, "FWHMCCoeff")) {
    const auto c = cubicTerms(value);
    if (!c || std::any_of(c->begin(), c->end(), [](double v) { return v != 0; }))
      w.push_back("FWHMCCoeff " + quoted(value) + " not used");
  } else if (equalsNoCase(key, "XUnit")) {
    if (!value.empty() && !equalsNoCase(value, "keV")) w.push_back("energy unit " + quoted(value) + " taken as keV");
  } else if (equalsNoCase(key, "SubSpcNum")) {
    if (value != "1" && !value.empty()) w.push_back("only the first of " + quoted(value) + " sub-spectra read");
  } else if (!ignoredKey(key) && t.unknownKeys.size() < 20) {
    t.unknownKeys.emplace_back(key);
  }
}

std::optional<ReadProblem> readKeyLine(std::string_view key, std::string_view value, std::size_t line, SpcText& t) {
  if (equalsNoCase(key, "SpectrumName")) {
    t.name = value;
  } else if (equalsNoCase(key, "Comment")) {
    t.comment = value;
  } else if (equalsNoCase(key, "Length")) {
    return readLength(value, line, t);
  } else if (equalsNoCase(key, "Realtime") || equalsNoCase(key, "Livetime") || equalsNoCase(key, "Lifetime")) {
    t.timesLine = line;
    const bool real = equalsNoCase(key, "Realtime");
    return readSpcNumber(value, line, real ? "real time" : "live time", real ? t.real : t.live);
  } else if (equalsNoCase(key, "Starttime")) {
    t.s.startTime = parseDateTime(value);
    if (t.s.startTime.empty()) t.s.warnings.push_back("start time " + quoted(value) + " not understood");
  } else if (equalsNoCase(key, "CalibCoeff")) {
    readCalibCoeff(value, t);
  } else if (equalsNoCase(key, "GammaDetector") || equalsNoCase(key, "DetectorType")) {
    if (t.s.detector.empty()) t.s.detector = value;
  } else {
    readNoteKey(key, value, t);
  }
  return std::nullopt;
}

// Counts: comma- or blank-separated, any number per line, up to the end of the file.
std::optional<ReadProblem> readSpcTextCounts(LineCursor& in, std::string_view first, SpcText& t) {
  std::vector<int32_t>& counts = t.s.counts;
  counts.reserve(t.length ? static_cast<std::size_t>(*t.length) : 4096);
  bool rounded = false;
  std::string_view line = first;
  do {
    std::size_t i = 0;
    while (i <= line.size()) {
      std::size_t end = line.find_first_of(", \t", i);
      if (end == std::string_view::npos) end = line.size();
      const std::string_view field = line.substr(i, end - i);
      i = end + 1;
      if (field.empty()) continue;
      if (counts.size() >= static_cast<std::size_t>(kMaxChannels))
        return problemAt(in.lineNumber(), "more than " + std::to_string(kMaxChannels) + " counts");
      int32_t v = 0;
      const CountStatus st = parseCountText(field, v, rounded);
      if (st != CountStatus::Ok) return problemAt(in.lineNumber(), countProblem(st, field));
      counts.push_back(v);
    }
  } while (in.next(line));
  if (in.overlong()) return in.overlongProblem();
  if (rounded) t.s.warnings.push_back("fractional counts rounded to whole counts");
  return std::nullopt;
}

bool startsCountLine(std::string_view line) {
  const std::string_view t = trimBlanks(line);
  return !t.empty() && t.find(':') == std::string_view::npos && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-');
}

std::optional<ReadProblem> finishSpcText(SpcText& t) {
  if (t.s.counts.empty()) return problemAt(0, "file holds no counts");
  if (t.length && static_cast<std::size_t>(*t.length) != t.s.counts.size())
    return problemAt(t.lengthLine, "Length says " + std::to_string(*t.length) + " channels, the file holds " +
                                       std::to_string(t.s.counts.size()) + " counts");
  if (auto e = setTimes(t.s, t.live, t.real, t.timesLine)) return e;
  if (t.s.energyCalibration) {
    std::vector<double> c = std::move(t.s.energyCalibration->coefficients);
    setEnergyCalibration(t.s, std::move(c), "CalibCoeff");
  }
  t.s.title = !t.comment.empty() ? t.comment : t.name;
  if (!t.unknownKeys.empty()) {
    std::string list;
    for (const std::string& k : t.unknownKeys) list += (list.empty() ? "" : ", ") + k;
    t.s.warnings.push_back("keys not used: " + list);
  }
  return std::nullopt;
}

ReadResult readTextSpc(std::string_view bytes) {
  LineCursor in(bytes);
  SpcText t;
  t.s.format = SpectrumFormat::Spc;
  std::string_view line;
  bool counts = false;
  while (in.next(line)) {
    if (trimBlanks(line).empty()) continue;
    if (startsCountLine(line)) {
      counts = true;
      if (auto e = readSpcTextCounts(in, line, t)) return failure(*e);
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return failure(in.lineNumber(), quoted(trimBlanks(line)) + " is neither \"Key : value\" nor a line of counts");
    if (auto e = readKeyLine(trimBlanks(line.substr(0, colon)), trimBlanks(line.substr(colon + 1)), in.lineNumber(), t))
      return failure(*e);
  }
  if (in.overlong()) return failure(in.overlongProblem());
  if (!counts) return failure(0, "file holds no counts");
  if (auto e = finishSpcText(t)) return failure(*e);
  ReadResult out;
  out.spectrum = std::move(t.s);
  return out;
}

}  // namespace

ReadResult readSpc(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  // The binary file starts with the 16-bit word 1; the text one with a key.
  if (bytes.size() >= 2 && bytes[0] == '\x01' && bytes[1] == '\0') return readBinarySpc(bytes);
  return readTextSpc(bytes);
}

}  // namespace ge
