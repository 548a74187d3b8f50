// A second spectrum drawn over the one shown (a background, a reference
// sample), scaled by the ratio of live times when both files give one, and
// the difference of the two. The comparison belongs to the desktop only: it
// changes nothing the program computes.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/plot/plot_decimation.h"

namespace ge::gui {

struct Comparison {
  QString path;                             // file it was read from
  std::vector<int32_t> counts;              // counts[ch], ch = 1..channels; counts[0] = 0
  std::optional<double> liveTimeSeconds;    // of the overlay file
  double scale = 1;                         // the overlay is drawn as counts * scale
  bool scaledByLiveTime = false;            // false: scale 1, because a live time is missing

  int32_t channels() const { return counts.empty() ? 0 : static_cast<int32_t>(counts.size() - 1); }
  // The overlay at channel ch, scaled; 0 beyond its last channel.
  double at(int32_t ch) const {
    return ch >= 1 && ch < static_cast<int32_t>(counts.size()) ? counts[static_cast<std::size_t>(ch)] * scale : 0.0;
  }
};

// Sets `scale` and `scaledByLiveTime` for drawing `c` over a spectrum whose
// live time is `shownLiveTime`: their ratio when both are finite and above 0,
// else 1.
void scaleByLiveTime(Comparison& c, std::optional<double> shownLiveTime);

// spectrum[ch] - overlay.at(ch) for ch = 0..last (index 0 stays 0).
std::vector<double> differenceOf(std::span<const int32_t> spectrum, int32_t last,
                                 const Comparison& overlay);

// The polyline through (i, values[i]) for i = x1..x2 reduced to `columns`
// pixel columns as the spectrum is: first, lowest, highest and last vertex
// of each column's run of channels. Callers keep 0 <= x1 <= x2 < values.size().
PolylinePoints decimateValues(std::span<const double> values, int32_t x1, int32_t x2, int columns);

}  // namespace ge::gui
