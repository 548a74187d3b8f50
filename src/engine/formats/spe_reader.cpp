// IAEA / ORTEC SPE: "$NAME:" block headers, each followed by its lines.
#include <cctype>
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

// Most lines a block other than $DATA may have: a region list as long as the
// spectrum, and some room.
constexpr std::size_t kMaxBlockLines = kMaxChannels + 16;

// Lines of the file with one line of look-ahead, so a block's reader can stop
// at the next "$" header without consuming it.
class SpeLines {
 public:
  explicit SpeLines(std::string_view bytes) : cursor_(bytes) { advance(); }
  bool atEnd() const { return !has_; }
  std::size_t lineNumber() const { return number_; }
  // Block headers start in the first column; a "$" further right is text.
  bool atHeader() const { return has_ && line_.starts_with('$'); }
  std::string_view take() {
    const std::string_view l = line_;
    advance();
    return l;
  }
  // The next line of the current block, or nothing at a header or the end.
  std::optional<std::string_view> blockLine() {
    if (atEnd() || atHeader()) return std::nullopt;
    lastBlockLine_ = number_;
    return take();
  }
  std::size_t lastBlockLine() const { return lastBlockLine_; }
  std::optional<ReadProblem> overlong() const {
    if (cursor_.overlong()) return cursor_.overlongProblem();
    return std::nullopt;
  }

 private:
  void advance() {
    has_ = cursor_.next(line_);
    number_ = cursor_.lineNumber();
  }
  LineCursor cursor_;
  std::string_view line_;
  std::size_t number_ = 0;
  std::size_t lastBlockLine_ = 0;
  bool has_ = false;
};

struct TextLine {
  std::size_t number;
  std::string_view text;  // blanks trimmed, never empty
};

struct SpeRead {
  Spectrum s;
  bool haveData = false;
  std::optional<double> live, real;
  std::size_t timesLine = 0;
  std::optional<std::vector<double>> mcaCal, enerFit, shapeCal;
  std::vector<std::string> skipped;
};

// The non-empty lines of a block other than $DATA.
std::optional<ReadProblem> blockText(SpeLines& in, std::string_view name, std::vector<TextLine>& out) {
  while (auto l = in.blockLine()) {
    const std::string_view t = trimBlanks(*l);
    if (t.empty()) continue;
    if (out.size() >= kMaxBlockLines)
      return problemAt(in.lastBlockLine(), std::string(name) + " has more than " + std::to_string(kMaxBlockLines) + " lines");
    out.push_back({in.lastBlockLine(), t});
  }
  return in.overlong();
}

// Numbers of a line; a trailing unit word such as "keV" is allowed.
std::optional<std::vector<double>> numbersOf(std::string_view line) {
  std::vector<double> out;
  const std::vector<std::string_view> fields = splitBlanks(line);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::optional<double> v = parseNumber(fields[i]);
    if (v) {
      out.push_back(*v);
      continue;
    }
    const bool unitWord = i + 1 == fields.size() && i > 0 && std::isalpha(static_cast<unsigned char>(fields[i][0]));
    if (!unitWord) return std::nullopt;
  }
  return out;
}

void readTitle(const std::vector<TextLine>& lines, SpeRead& r) {
  for (const TextLine& l : lines) {
    if (!r.s.title.empty()) r.s.title += ' ';
    r.s.title += l.text;
  }
}

void readRemarks(const std::vector<TextLine>& lines, SpeRead& r) {
  for (const TextLine& l : lines)
    if (l.text.starts_with("DETDESC#")) r.s.detector = std::string(trimBlanks(l.text.substr(8)));
}

void readDate(const std::vector<TextLine>& lines, SpeRead& r) {
  if (lines.empty()) return;
  r.s.startTime = parseDateTime(lines[0].text);
  if (r.s.startTime.empty()) r.s.warnings.push_back("measurement date " + quoted(lines[0].text) + " not understood");
}

std::optional<ReadProblem> readTimes(const std::vector<TextLine>& lines, SpeRead& r) {
  if (lines.empty()) return std::nullopt;
  const std::vector<std::string_view> f = splitBlanks(lines[0].text);
  r.live = f.size() == 2 ? parseNumber(f[0]) : std::nullopt;
  r.real = f.size() == 2 ? parseNumber(f[1]) : std::nullopt;
  r.timesLine = lines[0].number;
  if (!r.live || !r.real)
    return problemAt(r.timesLine, "live and real time " + quoted(lines[0].text) + " are not two numbers");
  return std::nullopt;
}

// $ENER_FIT: "offset slope [...]" on one line.
void readEnergyFit(const std::vector<TextLine>& lines, SpeRead& r) {
  if (lines.empty()) return;
  r.enerFit = numbersOf(lines[0].text);
  if (!r.enerFit)
    r.s.warnings.push_back("$ENER_FIT: " + quoted(lines[0].text) + " is not a list of numbers; ignored");
}

// $MCA_CAL and $SHAPE_CAL: the number of coefficients, then the coefficients.
std::optional<std::vector<double>> countedCoefficients(const std::vector<TextLine>& lines, SpeRead& r,
                                                       std::string_view block) {
  if (lines.empty()) return std::nullopt;
  // Some writers put the count as "%2".
  std::string_view count = trimBlanks(lines[0].text);
  if (count.starts_with('%')) count.remove_prefix(1);
  const std::optional<int64_t> n = parseInteger(count);
  std::optional<std::vector<double>> c = lines.size() > 1 ? numbersOf(lines[1].text) : std::nullopt;
  if (!n || *n < 1 || *n > 10 || !c || c->size() < static_cast<std::size_t>(*n)) {
    r.s.warnings.push_back(std::string(block) + " does not hold the coefficients it counts; ignored");
    return std::nullopt;
  }
  c->resize(static_cast<std::size_t>(*n));
  return c;
}

// $ROI: the number of regions, then "first last" per region (channels from 0).
std::optional<ReadProblem> readRegions(const std::vector<TextLine>& lines, SpeRead& r) {
  if (lines.empty()) return std::nullopt;
  const std::optional<int64_t> n = parseInteger(lines[0].text);
  if (!n || *n < 0 || static_cast<std::size_t>(*n) > lines.size() - 1)
    return problemAt(lines[0].number, "region count " + quoted(lines[0].text) + " does not match the lines after it");
  for (std::size_t i = 1; i <= static_cast<std::size_t>(*n); ++i) {
    const std::vector<std::string_view> f = splitBlanks(lines[i].text);
    const std::optional<int64_t> a = f.size() == 2 ? parseInteger(f[0]) : std::nullopt;
    const std::optional<int64_t> b = f.size() == 2 ? parseInteger(f[1]) : std::nullopt;
    if (!a || !b || *a < 0 || *b < *a || *b >= kMaxChannels)
      return problemAt(lines[i].number, "region " + quoted(lines[i].text) + " is not two channels from 0 to " +
                                            std::to_string(kMaxChannels - 1) + ", the first not above the second");
    r.s.regions.push_back({static_cast<int32_t>(*a + 1), static_cast<int32_t>(*b + 1), {}});
  }
  return std::nullopt;
}

// "first last" of $DATA: channels from 0, at most kMaxChannels of them.
std::optional<ReadProblem> readChannelRange(SpeLines& in, std::size_t headerLine, int64_t& first, int64_t& last) {
  std::optional<std::string_view> range;
  while ((range = in.blockLine()) && trimBlanks(*range).empty()) {
  }
  if (!range) return problemAt(headerLine, "$DATA: has no channel range");
  const std::vector<std::string_view> f = splitBlanks(*range);
  const std::optional<int64_t> a = f.size() == 2 ? parseInteger(f[0]) : std::nullopt;
  const std::optional<int64_t> b = f.size() == 2 ? parseInteger(f[1]) : std::nullopt;
  if (!a || !b) return problemAt(in.lastBlockLine(), "channel range " + quoted(*range) + " is not two integers");
  if (*a < 0 || *b < *a || *b >= kMaxChannels)
    return problemAt(in.lastBlockLine(), "channel range " + quoted(*range) + " is not within 0 to " +
                                             std::to_string(kMaxChannels - 1) + " (at most " +
                                             std::to_string(kMaxChannels) + " channels)");
  first = *a;
  last = *b;
  return std::nullopt;
}

// The counts of $DATA: one or more per line, exactly as many as the range says.
std::optional<ReadProblem> readData(SpeLines& in, SpeRead& r) {
  const std::size_t headerLine = in.lineNumber() - 1;
  int64_t first = 0, last = 0;
  if (auto e = readChannelRange(in, headerLine, first, last)) return e;
  const auto n = static_cast<std::size_t>(last + 1);
  std::vector<int32_t>& counts = r.s.counts;
  // Channels below the first stored one are empty, so channel numbers keep their meaning.
  counts.assign(static_cast<std::size_t>(first), 0);
  counts.reserve(n);
  if (first > 0) r.s.warnings.push_back("counts start at channel " + std::to_string(first) + "; channels below it are 0");
  bool rounded = false;
  while (counts.size() < n) {
    const std::optional<std::string_view> line = in.blockLine();
    if (!line) {
      if (auto e = in.overlong()) return e;
      const std::size_t got = counts.size() - static_cast<std::size_t>(first);
      return problemAt(in.atEnd() ? 0 : in.lineNumber(), "$DATA: ends after " + std::to_string(got) + " of " +
                                                             std::to_string(n - static_cast<std::size_t>(first)) + " counts");
    }
    const std::string_view t = trimBlanks(*line);
    int32_t v = 0;
    CountStatus st = parseCountText(t, v, rounded);  // the usual line: one count
    if (st == CountStatus::Ok && !t.empty()) {
      counts.push_back(v);
      continue;
    }
    for (std::string_view field : splitBlanks(t)) {
      if (counts.size() >= n) return problemAt(in.lastBlockLine(), "$DATA: holds more counts than its channel range");
      st = parseCountText(field, v, rounded);
      if (st != CountStatus::Ok) return problemAt(in.lastBlockLine(), countProblem(st, field));
      counts.push_back(v);
    }
  }
  while (auto extra = in.blockLine())
    if (!trimBlanks(*extra).empty()) return problemAt(in.lastBlockLine(), "$DATA: holds more counts than its channel range");
  if (auto e = in.overlong()) return e;
  if (rounded) r.s.warnings.push_back("fractional counts rounded to whole counts");
  r.haveData = true;
  return std::nullopt;
}

std::optional<ReadProblem> readBlock(std::string_view name, SpeLines& in, SpeRead& r) {
  if (name == "$DATA:") {
    if (r.haveData) return problemAt(in.lineNumber() - 1, "second $DATA: block");
    return readData(in, r);
  }
  std::vector<TextLine> lines;
  if (auto e = blockText(in, name, lines)) return e;
  if (name == "$SPEC_ID:") readTitle(lines, r);
  else if (name == "$SPEC_REM:") readRemarks(lines, r);
  else if (name == "$DATE_MEA:") readDate(lines, r);
  else if (name == "$MEAS_TIM:") return readTimes(lines, r);
  else if (name == "$ENER_FIT:") readEnergyFit(lines, r);
  else if (name == "$MCA_CAL:") r.mcaCal = countedCoefficients(lines, r, "$MCA_CAL:");
  else if (name == "$SHAPE_CAL:") r.shapeCal = countedCoefficients(lines, r, "$SHAPE_CAL:");
  else if (name == "$ROI:") return readRegions(lines, r);
  else if (name != "$ENDRECORD:" && r.skipped.size() < 20) r.skipped.emplace_back(name);
  return std::nullopt;
}

// Calibrations go in after the counts: their check needs the channel count.
void finishCalibrations(SpeRead& r) {
  if (r.mcaCal) setEnergyCalibration(r.s, *r.mcaCal, "$MCA_CAL:");
  else if (r.enerFit) setEnergyCalibration(r.s, *r.enerFit, "$ENER_FIT:");
  if (!r.shapeCal) return;
  const bool allZero = std::all_of(r.shapeCal->begin(), r.shapeCal->end(), [](double v) { return v == 0; });
  if (allZero) return;
  if (!r.s.energyCalibration) {
    r.s.warnings.push_back("$SHAPE_CAL: ignored: a width in channels needs an energy calibration");
    return;
  }
  r.s.fwhmCalibration = fwhmChannelsToKev(*r.shapeCal, r.s.energyCalibration->coefficients);
}

}  // namespace

ReadResult readSpe(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  SpeLines in(bytes);
  SpeRead r;
  r.s.format = SpectrumFormat::Spe;
  while (!in.atEnd()) {
    const std::size_t number = in.lineNumber();
    const std::string_view header = trimBlanks(in.take());
    if (header.empty()) continue;
    if (!header.starts_with('$') || !header.ends_with(':'))
      return failure(number, quoted(header) + " is not an SPE block header such as \"$DATA:\"");
    if (auto e = readBlock(header, in, r)) return failure(*e);
  }
  if (auto e = in.overlong()) return failure(*e);
  if (!r.haveData) return failure(0, "file has no $DATA: block");
  if (auto e = setTimes(r.s, r.live, r.real, r.timesLine)) return failure(*e);
  finishCalibrations(r);
  if (!r.skipped.empty()) {
    std::string list;
    for (const std::string& n : r.skipped) list += (list.empty() ? "" : ", ") + n;
    r.s.warnings.push_back("blocks skipped: " + list);
  }
  ReadResult out;
  out.spectrum = std::move(r.s);
  return out;
}

}  // namespace ge
