#include "engine/plot/plot_decimation.h"

#include <algorithm>
#include <array>

namespace ge {

PolylinePoints decimatePolyline(std::span<const int32_t> values, int32_t x1, int32_t x2,
                                int columns, double divisor) {
  PolylinePoints out;
  if (values.empty() || x1 > x2) return out;
  x1 = std::max<int32_t>(x1, 0);
  x2 = std::min<int32_t>(x2, static_cast<int32_t>(values.size()) - 1);
  const int64_t n = int64_t{x2} - x1 + 1;
  auto push = [&](int64_t i) {
    out.x.push_back(static_cast<double>(i));
    out.y.push_back(values[static_cast<size_t>(i)] / divisor);
  };

  if (columns <= 0 || n <= 4 * int64_t{columns}) {
    out.x.reserve(static_cast<size_t>(n));
    out.y.reserve(static_cast<size_t>(n));
    for (int64_t i = x1; i <= x2; ++i) push(i);
    return out;
  }

  out.x.reserve(static_cast<size_t>(columns) * 4);
  out.y.reserve(static_cast<size_t>(columns) * 4);
  for (int64_t k = 0; k < columns; ++k) {
    const int64_t lo = x1 + k * n / columns;
    const int64_t hi = x1 + (k + 1) * n / columns - 1;
    int64_t imin = lo;
    int64_t imax = lo;
    for (int64_t i = lo + 1; i <= hi; ++i) {
      const int32_t v = values[static_cast<size_t>(i)];
      if (v < values[static_cast<size_t>(imin)]) imin = i;
      if (v > values[static_cast<size_t>(imax)]) imax = i;
    }
    std::array<int64_t, 4> keep{lo, std::min(imin, imax), std::max(imin, imax), hi};
    int64_t last = -1;
    for (int64_t i : keep) {
      if (i == last) continue;
      push(i);
      last = i;
    }
  }
  return out;
}

}  // namespace ge
