// Reduces a long polyline to what a screen of a given number of pixel
// columns can show, for painting only: the stored counts stay as they are.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ge {

struct PolylinePoints {
  std::vector<double> x;  // channels, ascending
  std::vector<double> y;  // value / divisor
};

// The polyline through (i, values[i] / divisor) for i = x1..x2. When the
// range has more than four channels per column, each column's run of
// channels is replaced by its first, lowest, highest and last vertex in
// channel order, so the painted outline (every peak top and valley floor)
// is the same as that of the full polyline at that width. Callers keep
// 0 <= x1 <= x2 < values.size() and divisor != 0; columns <= 0 means no
// reduction.
PolylinePoints decimatePolyline(std::span<const int32_t> values, int32_t x1, int32_t x2,
                                int columns, double divisor = 1.0);

}  // namespace ge
