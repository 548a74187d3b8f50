#include "engine/batch/ana_file.h"

#include <cmath>
#include <limits>

#include "engine/text/shown_text.h"
#include "engine/text/vbformat.h"

namespace ge {

struct AnaReader::Field {
  std::string text;
  std::size_t line = 0;
};

namespace {

// A field of the file in a message: binary bytes shown as "?", cut at 40
// characters.
std::string quoted(std::string_view text) { return "'" + shownExcerpt(text) + "'"; }

// Round half to even, as the program's conversion to a whole number does.
double roundHalfEven(double v) { return std::nearbyint(v); }

}  // namespace

AnaReader::AnaReader(std::string_view bytes) : in_(bytes, kMaxAnaField) {
  for (int i = 0; i < 3 && !in_.eof(); ++i) in_.readLine();
}

std::optional<AnaError> AnaReader::field(Field& f, std::string_view what,
                                         std::string_view keyword) {
  f.text = in_.readField();
  f.line = in_.fieldLine();
  if (in_.pastEnd()) {
    // Nothing is on the line after the end: name the last line read.
    return AnaError{lastLine_, "the record " + quoted(keyword) + " ends before its " +
                                std::string(what) + " (the file is cut short)"};
  }
  if (in_.overlong()) {
    return AnaError{f.line, "the " + std::string(what) + " of " + quoted(keyword) +
                                " is longer than " + std::to_string(kMaxAnaField) +
                                " characters"};
  }
  lastLine_ = f.line;
  return std::nullopt;
}

// An empty field reads as 0; anything else must be one decimal number, so a
// keyword met where a number belongs is reported instead of read as 0.
std::optional<AnaError> AnaReader::number(double& out, std::string_view what,
                                          std::string_view keyword) {
  Field f;
  if (auto e = field(f, what, keyword)) return e;
  if (f.text.empty()) {
    out = 0;
    return std::nullopt;
  }
  if (!vb::isNumber(f.text)) {
    return AnaError{f.line, quoted(keyword) + " expects a number for its " + std::string(what) +
                                ", found " + quoted(f.text)};
  }
  out = vb::val(f.text);
  return std::nullopt;
}

std::optional<AnaError> AnaReader::integer(int16_t& out, std::string_view what,
                                           std::string_view keyword) {
  double v = 0;
  if (auto e = number(v, what, keyword)) return e;
  const double r = roundHalfEven(v);
  if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max()) {
    return AnaError{in_.fieldLine(), quoted(keyword) + " expects a whole number from -32768 to "
                                     "32767 for its " + std::string(what) + ", found " +
                                     vb::general(v)};
  }
  out = static_cast<int16_t>(r);
  return std::nullopt;
}

std::optional<AnaError> AnaReader::single(float& out, std::string_view what,
                                          std::string_view keyword) {
  double v = 0;
  if (auto e = number(v, what, keyword)) return e;
  const float f = static_cast<float>(v);
  if (!std::isfinite(f)) {
    return AnaError{in_.fieldLine(), quoted(keyword) + ": the " + std::string(what) + " " +
                                         vb::general(v) + " is too large"};
  }
  out = f;
  return std::nullopt;
}

AnaStep AnaReader::readVonal(int lineMode, std::string_view keyword) {
  AnaVonal v;
  v.lineMode = lineMode;
  AnaStep step;
  auto fail = [&step](AnaError e) {
    step.error = std::move(e);
    return step;
  };
  if (auto e = integer(v.n, "number of lines", keyword)) return fail(*e);
  if (v.n < 0 || v.n > kMaxRecords) {
    return fail({in_.fieldLine(), quoted(keyword) + " gives " + std::to_string(v.n) +
                                      " lines; an ana file holds 0 to " +
                                      std::to_string(kMaxRecords) + " lines"});
  }
  if (auto e = integer(v.r, "display mode", keyword)) return fail(*e);
  if (auto e = number(v.k, "channel count", keyword)) return fail(*e);
  v.lines.resize(static_cast<std::size_t>(v.n));
  for (int i = 0; i < v.n; ++i) {
    AnaLine& l = v.lines[static_cast<std::size_t>(i)];
    const std::string of = " of line " + std::to_string(i + 1);
    if (auto e = single(l.energia, "energy" + of, keyword)) return fail(*e);
    if (lineMode == 0) {
      if (auto e = single(l.hatasfok, "efficiency" + of, keyword)) return fail(*e);
    } else {
      if (auto e = number(l.eps0, "base efficiency" + of, keyword)) return fail(*e);
      if (auto e = single(l.mu, "attenuation coefficient" + of, keyword)) return fail(*e);
      l.hatasfok = 1.0f;
    }
    if (auto e = single(l.hozam, "emission probability" + of, keyword)) return fail(*e);
  }
  step.record = std::move(v);
  return step;
}

AnaStep AnaReader::readMeasurement(AnaMeasurement::Kind kind, std::string_view keyword,
                                   std::size_t line, const AnaContext& ctx) {
  AnaMeasurement m;
  m.kind = kind;
  m.line = line;
  AnaStep step;
  auto fail = [&step](AnaError e) {
    step.error = std::move(e);
    return step;
  };
  Field name;
  if (auto e = field(name, "spectrum file name", keyword)) return fail(*e);
  m.specnev = name.text;
  if (auto e = number(m.calibMode, "calibration mode", keyword)) return fail(*e);
  if (auto e = number(m.ido, "live time", keyword)) return fail(*e);
  if (kind == AnaMeasurement::Hatter) {
    m.tomeg = 1;
  } else {
    if (auto e = number(m.tomeg, "sample mass", keyword)) return fail(*e);
    if (ctx.lineMode == 1) {
      double y = 0;
      if (auto e = number(y, "attenuation value", keyword)) return fail(*e);
      m.y = y;
    }
  }
  step.record = std::move(m);
  return step;
}

AnaStep AnaReader::next(const AnaContext& ctx) {
  AnaStep step;
  if (in_.eof()) return step;
  Field kw;
  kw.text = in_.readField();
  kw.line = in_.fieldLine();
  if (in_.pastEnd()) return step;  // only blanks were left
  lastLine_ = kw.line;
  const std::string& k = kw.text;
  auto fail = [&step](AnaError e) {
    step.error = std::move(e);
    return step;
  };

  if (k == "vonal") return readVonal(0, k);
  if (k == "vonal2") return readVonal(1, k);
  if (k == "hatter") return readMeasurement(AnaMeasurement::Hatter, k, kw.line, ctx);
  if (k == "ter") return readMeasurement(AnaMeasurement::Ter, k, kw.line, ctx);
  if (k == "cster") return readMeasurement(AnaMeasurement::Cster, k, kw.line, ctx);
  if (k == "kalabc") {
    AnaKalabc c;
    if (auto e = number(c.aa, "aa", k)) return fail(*e);
    if (auto e = number(c.bb, "bb", k)) return fail(*e);
    if (auto e = number(c.cc, "cc", k)) return fail(*e);
    step.record = c;
    return step;
  }
  if (k == "hatasfok") {
    AnaHatasfok h;
    const int n = ctx.nvonal < 0 ? 0 : (ctx.nvonal > kMaxRecords ? kMaxRecords : ctx.nvonal);
    h.values.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (auto e = single(h.values[static_cast<std::size_t>(i)],
                          "efficiency of line " + std::to_string(i + 1), k)) {
        return fail(*e);
      }
    }
    step.record = std::move(h);
    return step;
  }
  if (k == "erosit") {
    AnaErosit e;
    if (auto err = number(e.k, "channel count", k)) return fail(*err);
    step.record = e;
    return step;
  }
  if (k == "rajz") {
    AnaRajz r;
    if (auto e = integer(r.r, "display mode", k)) return fail(*e);
    step.record = r;
    return step;
  }
  if (in_.overlong()) {
    return fail({kw.line, "a field is longer than " + std::to_string(kMaxAnaField) +
                              " characters"});
  }
  step.record = AnaSkipped{k, kw.line};
  return step;
}

std::string describeAnaError(const AnaError& error, std::string_view fileName) {
  std::string out(fileName);
  out += ": ";
  if (error.line > 0) out += "line " + std::to_string(error.line) + ": ";
  out += error.problem;
  return out;
}

std::optional<AnaError> anaEncodingProblem(std::string_view bytes) {
  const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool utf16 = bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF));
  if (!utf16) {
    // Latin text in UTF-16 has a zero in every other byte; text in any
    // 8-bit code page has none.
    std::size_t zeros[2] = {0, 0};
    const std::size_t n = bytes.size() < 256 ? bytes.size() : 256;
    for (std::size_t i = 0; i < n; ++i) zeros[i % 2] += at(i) == 0 ? 1 : 0;
    utf16 = n >= 8 && (zeros[0] * 4 >= n || zeros[1] * 4 >= n);
  }
  if (!utf16) return std::nullopt;
  return AnaError{0, "the file is UTF-16 text, which is not read: save it as UTF-8 (or ANSI) text"};
}

}  // namespace ge
