#include "engine/report/spectrum_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ge {

SpectrumScale fitScale(const std::vector<std::int32_t>& counts, bool logarithmic) {
  std::int32_t top = 1;
  for (std::int32_t c : counts) top = std::max(top, c);
  return {logarithmic, logarithmic ? top * 1.5 : top * 1.05, 1};
}

double continuumFloor(const std::vector<std::int32_t>& counts) {
  if (counts.empty()) return 1;
  std::vector<std::int32_t> sorted = counts;
  const auto k = sorted.size() / 100;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
  return std::max(1.0, 0.5 * sorted[k]);
}

double plotY(const PlotBox& box, const SpectrumScale& scale, double count) {
  double f = 0;
  if (scale.logarithmic) {
    // Counts below the bottom (1 at least) sit on the bottom edge.
    const double bottom = std::max(1.0, scale.bottom);
    f = count >= bottom && scale.top > bottom ? std::log(count / bottom) / std::log(scale.top / bottom) : 0.0;
  } else {
    f = count / scale.top;
  }
  return box.y + box.height * (1 - std::clamp(f, 0.0, 1.0));
}

double plotX(const PlotBox& box, std::size_t channels, double index) {
  return box.x + box.width * (index + 0.5) / static_cast<double>(std::max<std::size_t>(channels, 1));
}

std::vector<PdfPoint> spectrumPolyline(const std::vector<std::int32_t>& counts, const PlotBox& box,
                                       const SpectrumScale& scale) {
  std::vector<PdfPoint> out;
  const std::size_t n = counts.size();
  const auto columns = static_cast<std::size_t>(std::max(1.0, std::floor(box.width * 2)));
  if (n <= columns) {
    for (std::size_t i = 0; i < n; ++i) out.push_back({plotX(box, n, static_cast<double>(i)), plotY(box, scale, counts[i])});
    return out;
  }
  for (std::size_t col = 0; col < columns; ++col) {
    const std::size_t first = col * n / columns, last = std::max(first + 1, (col + 1) * n / columns);
    std::int32_t lo = counts[first], hi = counts[first];
    for (std::size_t i = first; i < last; ++i) {
      lo = std::min(lo, counts[i]);
      hi = std::max(hi, counts[i]);
    }
    const double x = box.x + box.width * (static_cast<double>(col) + 0.5) / static_cast<double>(columns);
    out.push_back({x, plotY(box, scale, lo)});
    if (hi != lo) out.push_back({x, plotY(box, scale, hi)});
  }
  return out;
}

std::string svgPolyline(const std::vector<PdfPoint>& points, const std::string& colour, double width) {
  std::string s = "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"";
  char buf[32];
  auto put = [&s, &buf](double v) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    s.append(buf, ec == std::errc() ? end : buf);
  };
  put(width);
  s += "\" points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) s += ' ';
    put(points[i].x);
    s += ',';
    put(points[i].y);
  }
  return s + "\"/>";
}

}  // namespace ge
