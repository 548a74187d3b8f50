#include "engine/text/vbformat.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace ge::vb {
namespace {

constexpr int kDoubleDigits = 15;
constexpr int kSingleDigits = 7;
constexpr std::size_t kZoneWidth = 14;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Reading numbers

// Where the leading number of a text lies.
struct NumberSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool found = false;  // at least one digit before the exponent
};

NumberSpan scanNumber(std::string_view s, std::size_t pos) {
  NumberSpan span{pos, pos, false};
  std::size_t i = pos;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) ++digits;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigit(s[i]); ++i) ++digits;
  }
  if (digits == 0) return span;
  span.found = true;
  span.end = i;
  // An exponent belongs to the number only with digits of its own, so "1e"
  // and "1e+" read as 1.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      span.end = j;
    }
  }
  return span;
}

// Decimal exponent of the leading digit of an unsigned number text that
// from_chars found out of range: positive means too large, negative too
// small. The exponent is read with saturation so no text can overflow it.
long long decimalMagnitude(std::string_view t) {
  std::size_t i = 0;
  long long integerDigits = 0;
  for (; i < t.size() && isDigit(t[i]); ++i) {
    if (integerDigits > 0 || t[i] != '0') ++integerDigits;
  }
  long long magnitude = integerDigits - 1;
  if (integerDigits == 0 && i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] == '0'; ++i) --magnitude;
  }
  while (i < t.size() && t[i] != 'e' && t[i] != 'E') ++i;
  if (i < t.size()) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    long long exponent = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

struct ReadNumber {
  double value = 0.0;
  bool overflow = false;
};

// Converts a text that scanNumber accepted. from_chars is used rather than
// strtod because it ignores the C locale (a Hungarian locale would make
// strtod expect a decimal comma).
ReadNumber toDouble(std::string_view number) {
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  ReadNumber out;
  double magnitude = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(),
                                         magnitude, std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // A VB runtime stops with an overflow error here; a stored infinity would
    // poison every later calculation, so the largest finite value stands in
    // and isNumber reports the text as unusable. A too small value is 0.
    if (decimalMagnitude(number) > 0) {
      magnitude = DBL_MAX;
      out.overflow = true;
    } else {
      magnitude = 0.0;
    }
  } else if (ec != std::errc()) {
    magnitude = 0.0;
  }
  out.value = negative ? -magnitude : magnitude;
  return out;
}

// ---------------------------------------------------------------------------
// Decimal digits of a number

// value = ±0.d1d2d3... × 10^point; digits hold no leading or trailing
// zeros, and are empty for zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};

void trimTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

// Keeps the first `keep` digits, rounding half away from zero on the decimal
// digits themselves (the sign plays no part, so -2.5 goes to -3).
void roundToDigits(Decimal& d, long long keep) {
  if (keep >= static_cast<long long>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  const auto kept = static_cast<std::size_t>(keep);
  const bool up = d.digits[kept] >= '5';
  d.digits.resize(kept);
  if (up) {
    std::size_t i = kept;
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[i - 1];
    }
  }
  trimTrailingZeros(d);
}

// Decimal digits of `value` as to_chars writes them in scientific form with
// `precision` digits after the point (correctly rounded from the binary value).
Decimal scientificDigits(double value, int precision) {
  // 767 significant digits hold any Double exactly; the buffer has room for them.
  char buf[800];
  const auto result =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (isDigit(text[i])) d.digits += text[i];
  }
  int exponent = 0;
  if (i < text.size()) {
    const char* first = text.data() + i + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
  }
  d.point = exponent + 1;
  std::size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  trimTrailingZeros(d);
  return d;
}

// The binary value cut to `significant` digits, half away from zero (every
// later rounding works on these digits, never on the binary value, so a
// Single 2.67499995 is 2.675000 and rounds on to 2.68). Three guard digits
// decide the rounding unless they read 500: then the value may lie exactly
// halfway, and only its full expansion can tell.
Decimal toDecimal(double value, int significant) {
  constexpr int kGuard = 3;
  constexpr int kExactPrecision = 766;
  Decimal d = scientificDigits(value, significant - 1 + kGuard);
  const auto cut = static_cast<std::size_t>(significant);
  if (d.digits.size() > cut && d.digits.compare(cut, std::string::npos, "5") == 0) {
    d = scientificDigits(value, kExactPrecision);
  }
  roundToDigits(d, significant);
  return d;
}

// Digits of the whole part (empty for a value below 1).
std::string integerDigits(const Decimal& d) {
  if (d.point <= 0) return {};
  const auto whole = static_cast<std::size_t>(d.point);
  std::string s = d.digits.substr(0, whole);
  s.append(whole - s.size(), '0');
  return s;
}

// The first `count` digits after the decimal point.
std::string fractionDigits(const Decimal& d, int count) {
  std::string s;
  for (int j = 0; j < count; ++j) {
    const long long index = static_cast<long long>(d.point) + j;
    const bool inside = index >= 0 && index < static_cast<long long>(d.digits.size());
    s += inside ? d.digits[static_cast<std::size_t>(index)] : '0';
  }
  return s;
}

template <class T>
std::string nonFinite(T value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// ---------------------------------------------------------------------------
// General format

std::string generalOf(const Decimal& d, int significant) {
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const int exponent = d.point - 1;
  const std::size_t n = d.digits.size();
  if (exponent >= significant || exponent < -4) {
    out += d.digits[0];
    if (n > 1) out += '.' + d.digits.substr(1);
    std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
    if (e.size() < 2) e.insert(0, "0");
    out += (exponent < 0 ? "E-" : "E+") + e;
  } else if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (static_cast<std::size_t>(d.point) >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point) - n, '0');
  } else {
    const auto whole = static_cast<std::size_t>(d.point);
    out += d.digits.substr(0, whole) + '.' + d.digits.substr(whole);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Format patterns

enum class Kind { Zero, Hash, Literal };

struct Item {
  Kind kind = Kind::Literal;
  std::string text;  // for literals
};

bool isPlaceholder(const Item& item) { return item.kind != Kind::Literal; }

// A pattern split at its decimal point and exponent mark.
struct Pattern {
  std::vector<Item> whole;     // before the decimal point
  std::vector<Item> fraction;  // after the decimal point
  std::vector<Item> exponent;  // after "e+" etc.
  bool hasPoint = false;
  bool grouping = false;
  bool scientific = false;
  std::string exponentMark;  // "e", "E"
  bool exponentPlus = false;
  int percent = 0;
  int thousandsScale = 0;
  bool hasPlaceholder = false;
  std::string literalText;  // the whole pattern as text, for one without digit places
};

// Raw pattern tokens before the point/exponent split.
struct Token {
  enum Type { Zero, Hash, Point, Comma, Percent, ExponentMark, Literal } type;
  std::string text;
};

std::vector<Token> tokenize(std::string_view p) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    switch (c) {
      case '0': tokens.push_back({Token::Zero, "0"}); break;
      case '#': tokens.push_back({Token::Hash, "#"}); break;
      case '.': tokens.push_back({Token::Point, "."}); break;
      case ',': tokens.push_back({Token::Comma, ","}); break;
      case '%': tokens.push_back({Token::Percent, "%"}); break;
      case '\\':
        if (i + 1 < p.size()) tokens.push_back({Token::Literal, std::string(1, p[++i])});
        break;
      case '"': {
        const std::size_t close = p.find('"', i + 1);
        const std::size_t stop = close == std::string_view::npos ? p.size() : close;
        tokens.push_back({Token::Literal, std::string(p.substr(i + 1, stop - i - 1))});
        i = stop;
        break;
      }
      case 'e':
      case 'E':
        if (i + 1 < p.size() && (p[i + 1] == '+' || p[i + 1] == '-')) {
          tokens.push_back({Token::ExponentMark, std::string(p.substr(i, 2))});
          ++i;
          break;
        }
        [[fallthrough]];
      default: tokens.push_back({Token::Literal, std::string(1, c)}); break;
    }
  }
  return tokens;
}

bool isDigitToken(const Token& t) { return t.type == Token::Zero || t.type == Token::Hash; }

// A comma between digit places turns on grouping; one after the last digit
// place of the whole part divides by 1000; one before any digit place is
// an ordinary character.
void addWholeCommas(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                    Pattern& pat) {
  bool placeholderBefore = false;
  for (std::size_t i = begin; i < end; ++i) {
    const Token& t = tokens[i];
    if (isDigitToken(t)) {
      placeholderBefore = true;
      pat.whole.push_back({t.type == Token::Zero ? Kind::Zero : Kind::Hash, {}});
    } else if (t.type == Token::Comma && placeholderBefore) {
      bool placeholderAfter = false;
      for (std::size_t j = i + 1; j < end; ++j) placeholderAfter |= isDigitToken(tokens[j]);
      if (placeholderAfter) {
        pat.grouping = true;
      } else {
        ++pat.thousandsScale;
      }
    } else {
      pat.whole.push_back({Kind::Literal, t.text});
    }
  }
}

void addItems(const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
              std::vector<Item>& items) {
  for (std::size_t i = begin; i < end; ++i) {
    const Token& t = tokens[i];
    if (t.type == Token::Zero) {
      items.push_back({Kind::Zero, {}});
    } else if (t.type == Token::Hash) {
      items.push_back({Kind::Hash, {}});
    } else {
      items.push_back({Kind::Literal, t.text});
    }
  }
}

Pattern parsePattern(std::string_view text) {
  const std::vector<Token> tokens = tokenize(text);
  Pattern pat;
  std::size_t point = tokens.size();
  std::size_t mark = tokens.size();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    pat.hasPlaceholder |= isDigitToken(t);
    pat.literalText += t.text;
    if (t.type == Token::Percent) ++pat.percent;
    if (t.type == Token::Point && point == tokens.size() && mark == tokens.size()) point = i;
    if (t.type == Token::ExponentMark && mark == tokens.size()) {
      // Scientific form only when a digit place follows the mark.
      bool digitsAfter = false;
      for (std::size_t j = i + 1; j < tokens.size(); ++j) digitsAfter |= isDigitToken(tokens[j]);
      if (digitsAfter) mark = i;
    }
  }
  pat.hasPoint = point < tokens.size();
  pat.scientific = mark < tokens.size();
  const std::size_t wholeEnd = pat.hasPoint ? point : mark;
  addWholeCommas(tokens, 0, wholeEnd, pat);
  if (pat.hasPoint) addItems(tokens, point + 1, mark, pat.fraction);
  if (pat.scientific) {
    pat.exponentMark = tokens[mark].text.substr(0, 1);
    pat.exponentPlus = tokens[mark].text[1] == '+';
    addItems(tokens, mark + 1, tokens.size(), pat.exponent);
  }
  return pat;
}

int countPlaceholders(const std::vector<Item>& items) {
  int n = 0;
  for (const Item& item : items) n += isPlaceholder(item) ? 1 : 0;
  return n;
}

// Digit places from the leftmost "0" to the end: the digits always shown.
int requiredDigits(const std::vector<Item>& items) {
  int n = 0;
  bool counting = false;
  for (const Item& item : items) {
    counting |= item.kind == Kind::Zero;
    if (counting && isPlaceholder(item)) ++n;
  }
  return n;
}

// Fills digit places right to left; the leftmost place takes every digit
// left over, so a number wider than its pattern is written in full. Literal
// characters stay where the pattern has them.
std::string fillWhole(const std::vector<Item>& items, std::string digits, bool grouping) {
  const int required = requiredDigits(items);
  if (static_cast<int>(digits.size()) < required) {
    digits.insert(0, static_cast<std::size_t>(required) - digits.size(), '0');
  }
  std::string reversed;
  std::size_t next = 0;  // digits taken, counted from the right
  auto emit = [&](std::size_t upTo) {
    for (; next < upTo; ++next) {
      if (grouping && next > 0 && next % 3 == 0) reversed += ',';
      reversed += digits[digits.size() - 1 - next];
    }
  };
  const int places = countPlaceholders(items);
  if (places == 0) emit(digits.size());
  int seen = 0;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!isPlaceholder(*it)) {
      reversed.append(it->text.rbegin(), it->text.rend());
      continue;
    }
    ++seen;
    emit(seen == places ? digits.size() : std::min(digits.size(), next + 1));
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

// Fraction places left to right: a "#" place is dropped when it and every
// place after it would show only trailing zeros.
std::string fillFraction(const std::vector<Item>& items, const std::string& digits) {
  int lastShown = -1;
  int index = 0;
  for (const Item& item : items) {
    if (!isPlaceholder(item)) continue;
    const bool significant = digits[static_cast<std::size_t>(index)] != '0';
    if (item.kind == Kind::Zero || significant) lastShown = index;
    ++index;
  }
  // A "#" before a shown place must show its digit too, even a zero.
  std::string out;
  index = 0;
  for (const Item& item : items) {
    if (!isPlaceholder(item)) {
      out += item.text;
      continue;
    }
    if (index <= lastShown) out += digits[static_cast<std::size_t>(index)];
    ++index;
  }
  return out;
}

// The exponent always shows at least one digit, so an exponent of 0 under
// "#" places is written "e+0".
std::string fillExponent(const Pattern& pat, int exponent) {
  std::string out = pat.exponentMark;
  if (exponent < 0) {
    out += '-';
  } else if (pat.exponentPlus) {
    out += '+';
  }
  return out + fillWhole(pat.exponent, std::to_string(exponent < 0 ? -exponent : exponent), false);
}

std::string formatFixed(const Pattern& pat, Decimal d, bool& zero) {
  const int decimals = countPlaceholders(pat.fraction);
  roundToDigits(d, static_cast<long long>(d.point) + decimals);
  zero = d.digits.empty();
  std::string out = fillWhole(pat.whole, integerDigits(d), pat.grouping);
  if (pat.hasPoint) out += '.' + fillFraction(pat.fraction, fractionDigits(d, decimals));
  return out;
}

std::string formatScientific(const Pattern& pat, Decimal d, bool& zero) {
  // The mantissa has as many whole digits as the pattern has places there
  // (at least one significant digit is kept).
  const int wholePlaces = countPlaceholders(pat.whole);
  const int decimals = countPlaceholders(pat.fraction);
  roundToDigits(d, std::max(1, wholePlaces + decimals));
  zero = d.digits.empty();
  const int exponent = zero ? 0 : d.point - wholePlaces;
  Decimal mantissa = d;
  mantissa.point = zero ? 0 : wholePlaces;
  std::string out = fillWhole(pat.whole, integerDigits(mantissa), pat.grouping);
  if (pat.hasPoint) out += '.' + fillFraction(pat.fraction, fractionDigits(mantissa, decimals));
  return out + fillExponent(pat, exponent);
}

template <class T>
std::string formatOf(T value, std::string_view pattern, int significant) {
  if (!std::isfinite(value)) return nonFinite(value);
  Decimal d = toDecimal(value, significant);
  if (pattern.empty()) return generalOf(d, significant);
  const Pattern pat = parsePattern(pattern);
  if (!pat.hasPlaceholder) return pat.literalText;
  if (!d.digits.empty()) d.point += 2 * pat.percent - 3 * pat.thousandsScale;
  bool zero = true;
  std::string body = pat.scientific ? formatScientific(pat, d, zero) : formatFixed(pat, d, zero);
  // The sign goes in front of the whole text, literals included; a value
  // shown as zero has none.
  return d.negative && !zero ? "-" + body : body;
}

std::size_t countCodePoints(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
  }
  return n;
}

}  // namespace

double val(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  const NumberSpan span = scanNumber(text, i);
  if (!span.found) return 0.0;
  return toDouble(text.substr(span.begin, span.end - span.begin)).value;
}

bool isNumber(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  const NumberSpan span = scanNumber(text, begin);
  if (!span.found || span.end != end) return false;
  return !toDouble(text.substr(span.begin, span.end - span.begin)).overflow;
}

std::optional<double> typedNumber(std::string_view text, TypedNumberRule rule) {
  if (rule == TypedNumberRule::Whole) {
    if (!isNumber(text)) return std::nullopt;
    return val(text);
  }
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (!scanNumber(text, i).found) return std::nullopt;
  return val(text);
}

std::string format(double value, std::string_view pattern) {
  return formatOf(value, pattern, kDoubleDigits);
}

std::string format(float value, std::string_view pattern) {
  return formatOf(value, pattern, kSingleDigits);
}

std::string format(int value, std::string_view pattern) {
  return formatOf(static_cast<double>(value), pattern, kDoubleDigits);
}

std::string general(double value) {
  if (!std::isfinite(value)) return nonFinite(value);
  return generalOf(toDecimal(value, kDoubleDigits), kDoubleDigits);
}

std::string general(float value) {
  if (!std::isfinite(value)) return nonFinite(value);
  return generalOf(toDecimal(value, kSingleDigits), kSingleDigits);
}

std::string general(int value) { return std::to_string(value); }

namespace {
std::string printed(const std::string& general) {
  return general.front() == '-' ? general + ' ' : ' ' + general + ' ';
}
}  // namespace

PrintLine& PrintLine::number(double value) { return text(printed(general(value))); }
PrintLine& PrintLine::number(float value) { return text(printed(general(value))); }
PrintLine& PrintLine::number(int value) { return text(printed(std::to_string(value))); }

PrintLine& PrintLine::text(std::string_view s) {
  line_ += s;
  const std::size_t newline = s.rfind('\n');
  if (newline == std::string_view::npos) {
    column_ += countCodePoints(s);
  } else {
    column_ = countCodePoints(s.substr(newline + 1));
  }
  return *this;
}

PrintLine& PrintLine::zone() {
  // Always strictly past the current column: from a zone start (column 0
  // included) that is a whole zone on.
  const std::size_t next = (column_ / kZoneWidth + 1) * kZoneWidth;
  line_.append(next - column_, ' ');
  column_ = next;
  return *this;
}

std::string dateMdy(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

std::string timeHms(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace ge::vb
