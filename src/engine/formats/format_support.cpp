#include "engine/formats/format_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/text/shown_text.h"

namespace ge::formats {

// ---- results ----------------------------------------------------------------

ReadProblem problemAt(std::size_t line, std::string problem) { return ReadProblem{false, line, std::move(problem)}; }

ReadResult failure(std::size_t line, std::string problem) { return failure(problemAt(line, std::move(problem))); }

ReadResult failure(ReadProblem problem) {
  ReadResult r;
  r.error = std::move(problem);
  return r;
}

ReadResult unknownFormat(std::string problem) {
  ReadResult r;
  r.error = ReadProblem{true, 0, std::move(problem)};
  return r;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A binary file must put neither terminal escapes nor a megabyte of text into a message.
std::string quoted(std::string_view t, std::size_t maxChars) {
  std::string out = "\"";
  std::size_t shown = 0;
  while (!t.empty() && shown < maxChars) {
    const auto c = static_cast<unsigned char>(t.front());
    std::size_t n = (c >= 0x20 && c < 0x7F) || c == '\t' ? 1 : utf8CharLength(t);
    if (n == 0) {
      out += '?';
      n = 1;
    } else {
      out += t.substr(0, n);
    }
    t.remove_prefix(n);
    ++shown;
  }
  if (!t.empty()) out += "...";
  return out + "\"";
}

std::string shortestText(double v) {
  std::array<char, 32> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec != std::errc()) return "0";
  return std::string(buf.data(), end);
}

// ---- text -------------------------------------------------------------------

std::string_view skipBom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

LineCursor::LineCursor(std::string_view bytes) : bytes_(skipBom(bytes)) {}

ReadProblem LineCursor::overlongProblem() const {
  return problemAt(line_, "line is longer than " + std::to_string(kMaxLineBytes) + " characters");
}

std::vector<std::string_view> splitBlanks(std::string_view text) {
  std::vector<std::string_view> out;
  splitBlanks(text, out);
  return out;
}

void splitBlanks(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
}

namespace {

// [sign] digits [. digits] [e [sign] digits] with at least one mantissa
// digit; checked by hand because from_chars also takes "inf", "nan" and hex.
bool isDecimalSyntax(std::string_view t, char point) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == point) {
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

}  // namespace

namespace {

// "[-]digits[.digits]" with at most 15 digits in all: the integer of its
// digits is exact in a double, and so is the power of ten, so one division
// gives the correctly rounded value (what from_chars gives, several times
// faster). Nothing for any other text.
std::optional<double> shortDecimal(std::string_view t, char point) {
  const bool negative = t.size() > 1 && t[0] == '-';
  const char* p = t.data() + (negative ? 1 : 0);
  const char* const end = t.data() + t.size();
  if (end - p > 16) return std::nullopt;  // more than 15 digits and a point
  uint64_t mantissa = 0;
  const char* q = p;
  while (q < end && static_cast<unsigned>(*q - '0') <= 9) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
  std::size_t digits = static_cast<std::size_t>(q - p), fraction = 0;
  if (q < end && *q == point) {
    const char* f = ++q;
    while (q < end && static_cast<unsigned>(*q - '0') <= 9) mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    fraction = static_cast<std::size_t>(q - f);
    digits += fraction;
  }
  if (q != end || digits == 0 || digits > 15) return std::nullopt;
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double v = static_cast<double>(mantissa) / kPowers[fraction];
  return negative ? -v : v;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text, bool decimalComma) {
  std::string_view t = trimBlanks(text);
  if (auto quick = shortDecimal(t, decimalComma ? ',' : '.')) return quick;
  if (!isDecimalSyntax(t, decimalComma ? ',' : '.')) return std::nullopt;
  if (t.front() == '+') t.remove_prefix(1);  // from_chars takes no '+'
  std::string copy;
  if (decimalComma) {
    copy.assign(t);
    std::replace(copy.begin(), copy.end(), ',', '.');
    t = copy;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  std::string_view t = trimBlanks(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t == "-") return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

CountStatus parseCountTextSlow(std::string_view text, int32_t& value, bool& rounded) {
  const std::optional<double> v = parseNumber(text);
  if (!v) return CountStatus::NotNumber;
  const double r = std::nearbyint(*v);  // halves to the even neighbour
  if (r < 0) return CountStatus::Negative;
  if (r > std::numeric_limits<int32_t>::max()) return CountStatus::TooLarge;
  if (r != *v) rounded = true;
  value = static_cast<int32_t>(r);
  return CountStatus::Ok;
}

std::string countProblem(CountStatus status, std::string_view text) {
  const std::string q = quoted(trimBlanks(text));
  switch (status) {
    case CountStatus::Ok: break;
    case CountStatus::NotNumber: return "count " + q + " is not a number";
    case CountStatus::Negative: return "count " + q + " is negative";
    case CountStatus::TooLarge: return "count " + q + " is larger than 2147483647";
  }
  return "count " + q + " is not a count";
}

std::optional<std::size_t> readCountBlock(const Bytes& b, std::size_t at, std::size_t n, std::vector<int32_t>& out) {
  out.resize(n);
  const std::string_view v = b.view();
  uint32_t high = 0;  // or of every count: its top bit tells whether one passes INT32_MAX
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t raw = 0;
    std::memcpy(&raw, v.data() + at + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
    high |= raw;
    out[i] = static_cast<int32_t>(raw & 0x7FFFFFFFu);
  }
  if ((high & 0x80000000u) == 0) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i)
    if (b.u32(at + 4 * i) > 0x7FFFFFFFu) return i;
  return std::nullopt;
}

// ---- binary -----------------------------------------------------------------

uint16_t Bytes::u16(std::size_t o) const {
  return static_cast<uint16_t>(u8(o) | (u8(o + 1) << 8));
}

uint32_t Bytes::u32(std::size_t o) const {
  return static_cast<uint32_t>(u8(o)) | (static_cast<uint32_t>(u8(o + 1)) << 8) |
         (static_cast<uint32_t>(u8(o + 2)) << 16) | (static_cast<uint32_t>(u8(o + 3)) << 24);
}

uint64_t Bytes::u64(std::size_t o) const {
  return static_cast<uint64_t>(u32(o)) | (static_cast<uint64_t>(u32(o + 4)) << 32);
}

float Bytes::f32(std::size_t o) const {
  const uint32_t bits = u32(o);
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double Bytes::f64(std::size_t o) const {
  const uint64_t bits = u64(o);
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string Bytes::text(std::size_t o, std::size_t n) const {
  std::string_view t = b_.substr(o, n);
  const std::size_t zero = t.find('\0');
  if (zero != std::string_view::npos) t = t.substr(0, zero);
  // Line ends some programs leave inside fixed fields are not part of the text.
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n' || t.back() == ' ' || t.back() == '\t'))
    t.remove_suffix(1);
  return std::string(trimBlanks(t));
}

// ---- dates ------------------------------------------------------------------

namespace {

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

std::string twoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string isoDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900 || year > 2200 || month < 1 || month > 12) return {};
  if (day < 1 || day > daysInMonth(year, month)) return {};
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return {};
  return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + "T" + twoDigits(hour) + ":" +
         twoDigits(minute) + ":" + twoDigits(std::min(second, 59));
}

int monthFromAbbreviation(std::string_view a) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i)
    if (equalsNoCase(a, kMonths[i])) return i + 1;
  return 0;
}

std::string isoFromUnixSeconds(double seconds) {
  // 1900-01-01 and 2200-12-31 in seconds since 1970.
  if (!std::isfinite(seconds) || seconds < -2208988800.0 || seconds > 7289654400.0) return {};
  const auto total = static_cast<int64_t>(std::floor(seconds));
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  const int64_t secOfDay = total - days * 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian, eras of 400 years).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return isoDateTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                     static_cast<int>(secOfDay / 3600), static_cast<int>(secOfDay / 60 % 60),
                     static_cast<int>(secOfDay % 60));
}

DateParts splitDateParts(std::string_view text, std::size_t maxParts) {
  DateParts out;
  std::size_t i = 0;
  while (i < text.size() && out.numbers.size() < maxParts) {
    while (i < text.size() && !isDigit(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == start) break;
    // Six digits are more than any date field; a longer run is not a date.
    if (i - start > 6) return DateParts{};
    int v = 0;
    std::from_chars(text.data() + start, text.data() + i, v);
    out.numbers.push_back(v);
  }
  const std::string_view t = trimBlanks(text);
  if (t.size() >= 2) {
    const std::string_view tail = t.substr(t.size() - 2);
    out.pm = equalsNoCase(tail, "pm");
    out.am = equalsNoCase(tail, "am");
  }
  return out;
}

int fullYear(int year) {
  if (year >= 100) return year;
  return year < 70 ? 2000 + year : 1900 + year;
}

std::string parseDateTime(std::string_view text) {
  const std::string_view t = trimBlanks(text);
  const DateParts p = splitDateParts(t, 7);
  if (p.numbers.size() < 5) return {};
  const std::size_t firstDigits = std::find_if(t.begin(), t.end(), [](char c) { return !isDigit(c); }) - t.begin();
  const char sep = firstDigits < t.size() ? t[firstDigits] : ' ';
  int y = 0, mo = 0, d = 0;
  const std::vector<int>& n = p.numbers;
  if (firstDigits == 4) {
    y = n[0], mo = n[1], d = n[2];
  } else if (sep == '.' || (sep == '/' && n[0] > 12) || sep == '-') {
    d = n[0], mo = n[1], y = fullYear(n[2]);
  } else if (sep == '/') {
    mo = n[0], d = n[1], y = fullYear(n[2]);
  } else {
    return {};
  }
  int hour = n[3];
  const int minute = n[4];
  const int second = n.size() > 5 ? n[5] : 0;
  if (p.pm && hour >= 1 && hour < 12) hour += 12;
  if (p.am && hour == 12) hour = 0;
  return isoDateTime(y, mo, d, hour, minute, second);
}

// ---- times and calibrations ----------------------------------------------------

namespace {

std::optional<ReadProblem> checkTime(std::string_view what, double v, std::size_t line, std::string_view where) {
  if (!std::isfinite(v)) return problemAt(line, std::string(what) + std::string(where) + " is not a number");
  if (v < 0)
    return problemAt(line, std::string(what) + " " + shortestText(v) + " s" + std::string(where) + " is negative");
  if (v > kMaxTimeSeconds)
    return problemAt(line, std::string(what) + " " + shortestText(v) + " s" + std::string(where) +
                               " is longer than " + shortestText(kMaxTimeSeconds) + " s");
  return std::nullopt;
}

}  // namespace

std::optional<ReadProblem> setTimes(Spectrum& s, std::optional<double> live, std::optional<double> real,
                                    std::size_t line, std::string_view where) {
  if (live)
    if (auto e = checkTime("live time", *live, line, where)) return e;
  if (real)
    if (auto e = checkTime("real time", *real, line, where)) return e;
  s.liveTimeSeconds = live && *live > 0 ? live : std::nullopt;
  s.realTimeSeconds = real && *real > 0 ? real : std::nullopt;
  if (s.liveTimeSeconds && s.realTimeSeconds && *s.liveTimeSeconds > *s.realTimeSeconds)
    s.warnings.push_back("live time " + shortestText(*s.liveTimeSeconds) + " s exceeds real time " +
                         shortestText(*s.realTimeSeconds) + " s");
  return std::nullopt;
}

namespace {

double derivative(const std::vector<double>& c, double k) {
  double d = 0;
  for (std::size_t i = c.size(); i-- > 1;) d = d * k + static_cast<double>(i) * c[i];
  return d;
}

// Energies rise over the channels: dE/dk > 0 everywhere on [0, last]. Up to
// degree 2 the derivative is linear, so its two ends decide; above that it is
// sampled densely enough for any calibration a detector could have.
bool increasing(const std::vector<double>& c, double last) {
  if (c.size() <= 3) return derivative(c, 0) > 0 && derivative(c, last) > 0;
  constexpr int kSamples = 512;
  for (int i = 0; i <= kSamples; ++i)
    if (!(derivative(c, last * i / kSamples) > 0)) return false;
  return true;
}

std::string listed(const std::vector<double>& c) {
  std::string out;
  for (std::size_t i = 0; i < c.size() && i < 8; ++i) out += (i ? ", " : "") + shortestText(c[i]);
  return out;
}

}  // namespace

void setEnergyCalibration(Spectrum& s, std::vector<double> c, std::string_view source) {
  s.energyCalibration.reset();
  while (c.size() > 2 && c.back() == 0) c.pop_back();
  if (c.size() < 2) {
    s.warnings.push_back(std::string(source) + " has fewer than two coefficients; no calibration taken");
    return;
  }
  const bool finite = std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); });
  const double last = s.counts.empty() ? 0.0 : static_cast<double>(s.counts.size() - 1);
  if (!finite || !increasing(c, last)) {
    s.warnings.push_back(std::string(source) + " " + listed(c) +
                         " ignored: its energies do not rise over the channels");
    return;
  }
  s.energyCalibration = EnergyPolynomial{std::move(c)};
}

namespace {

// Augmented normal equations [A | b] of a least-squares polynomial with N
// terms in x = k / scale, row-major with N + 1 columns; point(i) gives (k, E).
// N is a template argument so the inner loops unroll: this runs once per channel.
template <std::size_t N, class Point>
std::vector<double> normalEquationsOf(std::size_t count, Point point, double scale) {
  std::array<double, N*(N + 1)> a{};
  for (std::size_t p = 0; p < count; ++p) {
    const auto [k, e] = point(p);
    std::array<double, N> pw{};
    pw[0] = 1;
    for (std::size_t i = 1; i < N; ++i) pw[i] = pw[i - 1] * (k / scale);
    for (std::size_t r = 0; r < N; ++r) {
      for (std::size_t col = 0; col < N; ++col) a[r * (N + 1) + col] += pw[r] * pw[col];
      a[r * (N + 1) + N] += pw[r] * e;
    }
  }
  return std::vector<double>(a.begin(), a.end());
}

template <class Point>
std::vector<double> normalEquations(std::size_t count, Point point, std::size_t n, double scale) {
  switch (n) {
    case 2: return normalEquationsOf<2>(count, point, scale);
    case 3: return normalEquationsOf<3>(count, point, scale);
    case 4: return normalEquationsOf<4>(count, point, scale);
    case 5: return normalEquationsOf<5>(count, point, scale);
    case 6: return normalEquationsOf<6>(count, point, scale);
    default: return normalEquationsOf<kMaxFitDegree + 1>(count, point, scale);
  }
}

// Gauss-Jordan elimination with partial pivoting; the solution, or nothing for a singular system.
std::optional<std::vector<double>> solveAugmented(std::vector<double> a, std::size_t n) {
  const auto at = [&a, n](std::size_t r, std::size_t c) -> double& { return a[r * (n + 1) + c]; };
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(at(r, col)) > std::abs(at(pivot, col))) pivot = r;
    if (at(pivot, col) == 0) return std::nullopt;
    for (std::size_t j = 0; j <= n; ++j) std::swap(at(col, j), at(pivot, j));
    for (std::size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = at(r, col) / at(col, col);
      for (std::size_t j = col; j <= n; ++j) at(r, j) -= f * at(col, j);
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = at(i, n) / at(i, i);
  return x;
}

}  // namespace

namespace {

// The fit of `count` points with `distinct` different channels up to `scale` in size.
template <class Point>
std::optional<std::vector<double>> fitPoints(std::size_t count, Point point, std::size_t distinct, double scale,
                                             int maxDegree) {
  if (distinct < 2 || maxDegree < 1) return std::nullopt;
  const auto n = static_cast<std::size_t>(std::min({maxDegree, kMaxFitDegree, static_cast<int>(distinct) - 1})) + 1;
  // Solved in k / scale, so the matrix stays well conditioned for k in the thousands.
  std::optional<std::vector<double>> c = solveAugmented(normalEquations(count, point, n, scale), n);
  if (!c) return std::nullopt;
  double unscale = 1;
  for (double& v : *c) {
    v /= unscale;
    unscale *= scale;
    if (!std::isfinite(v)) return std::nullopt;
  }
  return c;
}

}  // namespace

std::optional<std::vector<double>> fitPolynomial(const std::vector<std::pair<double, double>>& points,
                                                 int maxDegree) {
  // Distinct channels up to one more than the degree: that many fix the polynomial.
  std::vector<double> ks;
  double scale = 0;
  for (const auto& [k, e] : points) {
    if (!std::isfinite(k) || !std::isfinite(e)) return std::nullopt;
    scale = std::max(scale, std::abs(k));
    if (ks.size() <= static_cast<std::size_t>(maxDegree) && std::find(ks.begin(), ks.end(), k) == ks.end())
      ks.push_back(k);
  }
  return fitPoints(points.size(), [&points](std::size_t i) { return points[i]; }, ks.size(), scale, maxDegree);
}

std::optional<std::vector<double>> fitChannelValues(const std::vector<double>& values, int maxDegree) {
  for (double v : values)
    if (!std::isfinite(v)) return std::nullopt;
  const double last = values.empty() ? 0.0 : static_cast<double>(values.size() - 1);
  return fitPoints(
      values.size(), [&values](std::size_t i) { return std::pair{static_cast<double>(i), values[i]}; }, values.size(),
      last, maxDegree);
}

double largestChannelResidual(const std::vector<double>& coefficients, const std::vector<double>& values) {
  const EnergyPolynomial p{coefficients};
  double worst = 0;
  for (std::size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::abs(p(static_cast<double>(i)) - values[i]));
  return worst;
}

double largestResidual(const std::vector<double>& c, const std::vector<std::pair<double, double>>& points) {
  const EnergyPolynomial p{c};
  double worst = 0;
  for (const auto& [k, e] : points) worst = std::max(worst, std::abs(p(k) - e));
  return worst;
}

std::optional<ReadProblem> pickSpectrum(int count, const ReadOptions& options, int& index) {
  index = options.spectrumIndex;
  if (options.choose && count > 1) {
    const std::optional<int> chosen = options.choose(count);
    if (!chosen) return problemAt(0, "no spectrum chosen");
    index = *chosen;
  }
  if (index < 0 || index >= count)
    return problemAt(0, "spectrum index " + std::to_string(index) + " asked for, the file holds " +
                            std::to_string(count) + (count == 1 ? " spectrum" : " spectra") + " (indexes 0 to " +
                            std::to_string(count - 1) + ")");
  return std::nullopt;
}

std::optional<ReadProblem> requireSingleSpectrum(const ReadOptions& options) {
  int index = 0;
  return pickSpectrum(1, options, index);
}

std::vector<double> fwhmChannelsToKev(const std::vector<double>& w, const std::vector<double>& e) {
  std::vector<double> slope;
  for (std::size_t i = 1; i < e.size(); ++i) slope.push_back(static_cast<double>(i) * e[i]);
  if (w.empty() || slope.empty()) return {};
  std::vector<double> out(w.size() + slope.size() - 1, 0.0);
  for (std::size_t i = 0; i < w.size(); ++i)
    for (std::size_t j = 0; j < slope.size(); ++j) out[i + j] += w[i] * slope[j];
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

}  // namespace ge::formats
