#include "gui/display/comparison.h"

#include <algorithm>
#include <cmath>

namespace ge::gui {

void scaleByLiveTime(Comparison& c, std::optional<double> shownLiveTime) {
  const auto usable = [](std::optional<double> t) { return t && std::isfinite(*t) && *t > 0; };
  c.scaledByLiveTime = usable(shownLiveTime) && usable(c.liveTimeSeconds);
  c.scale = c.scaledByLiveTime ? *shownLiveTime / *c.liveTimeSeconds : 1.0;
}

std::vector<double> differenceOf(std::span<const int32_t> spectrum, int32_t last,
                                 const Comparison& overlay) {
  const int32_t n = std::clamp<int32_t>(last, 0, static_cast<int32_t>(spectrum.size()) - 1);
  std::vector<double> d(static_cast<std::size_t>(n) + 1, 0.0);
  for (int32_t ch = 1; ch <= n; ++ch)
    d[static_cast<std::size_t>(ch)] = spectrum[static_cast<std::size_t>(ch)] - overlay.at(ch);
  return d;
}

PolylinePoints decimateValues(std::span<const double> values, int32_t x1, int32_t x2, int columns) {
  PolylinePoints out;
  const int64_t n = static_cast<int64_t>(x2) - x1 + 1;
  if (n <= 0) return out;
  const auto put = [&](int32_t i) {
    out.x.push_back(i);
    out.y.push_back(values[static_cast<std::size_t>(i)]);
  };
  if (columns <= 0 || n <= 4LL * columns) {
    for (int32_t i = x1; i <= x2; ++i) put(i);
    return out;
  }
  for (int c = 0; c < columns; ++c) {
    const auto from = static_cast<int32_t>(x1 + n * c / columns);
    const auto to = static_cast<int32_t>(x1 + n * (c + 1) / columns - 1);
    if (to < from) continue;
    int32_t low = from;
    int32_t high = from;
    for (int32_t i = from; i <= to; ++i) {
      if (values[static_cast<std::size_t>(i)] < values[static_cast<std::size_t>(low)]) low = i;
      if (values[static_cast<std::size_t>(i)] > values[static_cast<std::size_t>(high)]) high = i;
    }
    // Vertices in channel order keep the outline a function of x.
    int32_t picks[4] = {from, std::min(low, high), std::max(low, high), to};
    int32_t previous = -1;
    for (int32_t p : picks) {
      if (p != previous) put(p);
      previous = p;
    }
  }
  return out;
}

}  // namespace ge::gui
