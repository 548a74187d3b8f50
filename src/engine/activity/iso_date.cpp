#include "engine/activity/iso_date.h"

#include <charconv>

namespace ge {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Exactly `width` digits at `pos`, as a number in [lo, hi].
std::optional<int> digits(std::string_view t, std::size_t pos, std::size_t width, int lo, int hi) {
  if (pos + width > t.size()) return std::nullopt;
  for (std::size_t i = pos; i < pos + width; ++i)
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  int v = 0;
  std::from_chars(t.data() + pos, t.data() + pos + width, v);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::int64_t> parseIsoDate(std::string_view t) {
  if (t.size() < 10) return std::nullopt;
  const auto y = digits(t, 0, 4, 1000, 9999);
  const auto m = digits(t, 5, 2, 1, 12);
  if (!y || !m || t[4] != '-' || t[7] != '-') return std::nullopt;
  const auto d = digits(t, 8, 2, 1, daysInMonth(*y, *m));
  if (!d) return std::nullopt;
  std::int64_t seconds = daysFromCivil(*y, *m, *d) * 86400;
  if (t.size() == 10) return seconds;
  if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
  const auto hh = digits(t, 11, 2, 0, 23);
  const auto mm = digits(t, 14, 2, 0, 59);
  if (!hh || !mm || t.size() < 16 || t[13] != ':') return std::nullopt;
  seconds += *hh * 3600 + *mm * 60;
  if (t.size() == 16) return seconds;
  const auto ss = digits(t, 17, 2, 0, 59);
  if (!ss || t[16] != ':' || t.size() != 19) return std::nullopt;
  return seconds + *ss;
}

}  // namespace ge
