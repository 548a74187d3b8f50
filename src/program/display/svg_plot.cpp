#include "program/display/svg_plot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

namespace ge {

namespace {

// Page layout in pixels.
constexpr double kMarginLeft = 80;
constexpr double kMarginTop = 40;
constexpr double kMarginBottom = 56;
constexpr double kMarginRight = 24;
constexpr double kLabelPanel = 280;   // beside the fit plot
// The marker lines cover a band of the picture's height (their design ends),
// as fractions from the top: they keep their place when the scale changes.
constexpr double kMarkerTop = 0.63;
constexpr double kMarkerBottom = 0.87;

// Colours of the program (0xBBGGRR) as CSS colours.
std::string css(unsigned bgr) {
  static constexpr char hex[] = "0123456789abcdef";
  const unsigned r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
  std::string out = "#";
  for (unsigned v : {r, g, b}) {
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

// Shortest text that reads back as the same double; locale-independent.
std::string num(double v) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // no "-0"
  std::array<char, 32> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}

// Pixel positions, rounded to a hundredth: enough for any screen.
std::string px(double v) { return num(std::round(v * 100) / 100); }

// Text for an XML text node or attribute. Bytes that are not UTF-8 (a file
// name from an old disk) become U+FFFD so the document stays well-formed.
std::string xmlText(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (!valid || (len == 1 && c < 0x20 && c != '\t')) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(in.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Maps the program's plot coordinates (the picture's scale, optionally with a
// log count axis) to page pixels inside the plot area.
struct Mapping {
  double left, top, width, height;       // plot area on the page
  double scaleLeft, scaleWidth;          // x band
  double scaleTop, scaleHeight;          // y band, after the count transform
  bool logCounts;

  double countValue(double y) const { return logCounts ? std::log10(1 + std::max(y, 0.0)) : y; }
  double x(double cx) const { return left + (cx - scaleLeft) / scaleWidth * width; }
  double y(double cy) const { return top + (countValue(cy) - scaleTop) / scaleHeight * height; }
};

Mapping makeMapping(const PlotFrame& f, double ymax, bool logCounts, double left, double top,
                    double width, double height) {
  Mapping m{left, top, width, height, f.scaleLeft, f.scaleWidth, f.scaleTop, f.scaleHeight, logCounts};
  if (!(m.scaleWidth != 0) || !std::isfinite(m.scaleWidth)) m.scaleWidth = 1;
  if (!(m.scaleHeight != 0) || !std::isfinite(m.scaleHeight)) m.scaleHeight = -1;
  if (logCounts) {
    // The same 2.5 % margins, applied to the transformed top.
    const double t = std::max(std::log10(1 + std::max(ymax, 1.0)), 0.1);
    m.scaleTop = 1.025 * t;
    m.scaleHeight = -1.05 * t;
  }
  return m;
}

// Tick values for lo..hi: steps of 1, 2 or 5 times a power of ten.
std::vector<double> ticks(double lo, double hi, int wanted) {
  std::vector<double> out;
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return out;
  const double raw = (hi - lo) / wanted;
  const double mag = std::pow(10, std::floor(std::log10(raw)));
  double step = mag;
  for (double f : {1.0, 2.0, 5.0, 10.0}) {
    step = f * mag;
    if (step >= raw) break;
  }
  // Bounded by count as well: a step lost in the rounding of lo would not
  // move v on.
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9 && out.size() <= static_cast<std::size_t>(10 * wanted); v += step)
    out.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  return out;
}

std::string tickLabel(double v) {
  std::array<char, 32> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 6);
  return std::string(buf.data(), res.ptr);
}

class SvgWriter {
 public:
  SvgWriter(int width, int height) {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
            "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
            " " + std::to_string(height) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"12\">\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  }
  void raw(std::string_view s) { out_ += s; }
  void text(double x, double y, std::string_view t, std::string_view anchor = "start",
            std::string_view extra = {}) {
    out_ += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + std::string(anchor) + "\"";
    if (!extra.empty()) out_ += " " + std::string(extra);
    out_ += ">" + xmlText(t) + "</text>\n";
  }
  void line(double x1, double y1, double x2, double y2, std::string_view stroke,
            std::string_view extra = {}) {
    out_ += "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" + px(y2) +
            "\" stroke=\"" + std::string(stroke) + "\"";
    if (!extra.empty()) out_ += " " + std::string(extra);
    out_ += "/>\n";
  }
  // A polyline: `points` in page pixels for any viewer, `data-points` the
  // (channel, counts) pairs as the program computed them.
  void polyline(std::string_view id, std::span<const PlotPoint> pts, std::string_view stroke,
                const Mapping& m) {
    std::string page, data;
    for (const PlotPoint& p : pts) {
      if (!page.empty()) page += ' ', data += ' ';
      page += px(m.x(p.x)) + "," + px(m.y(p.y));
      data += num(p.x) + "," + num(p.y);
    }
    out_ += "<polyline id=\"" + std::string(id) + "\" fill=\"none\" stroke=\"" + std::string(stroke) +
            "\" stroke-width=\"1\" stroke-linejoin=\"round\" points=\"" + page + "\" data-points=\"" +
            data + "\"/>\n";
  }
  std::string finish() {
    out_ += "</svg>\n";
    return std::move(out_);
  }

 private:
  std::string out_;
};

// Frame, ticks and tick labels of the plot area; the clip path "plotarea".
void drawAxes(SvgWriter& w, const Mapping& m, double x1, double x2, double ymax,
              std::string_view xTitle, std::string_view yTitle) {
  w.raw("<defs><clipPath id=\"plotarea\"><rect x=\"" + px(m.left) + "\" y=\"" + px(m.top) +
        "\" width=\"" + px(m.width) + "\" height=\"" + px(m.height) + "\"/></clipPath></defs>\n");
  w.raw("<g id=\"axes\" stroke-width=\"1\">\n");
  w.raw("<rect x=\"" + px(m.left) + "\" y=\"" + px(m.top) + "\" width=\"" + px(m.width) +
        "\" height=\"" + px(m.height) + "\" fill=\"none\" stroke=\"#808080\"/>\n");
  const double bottom = m.top + m.height;
  for (double v : ticks(x1, x2, 10)) {
    const double x = m.x(v);
    w.line(x, bottom, x, bottom + 5, "#404040");
    w.text(x, bottom + 18, tickLabel(v), "middle");
  }
  std::vector<double> yt;
  if (m.logCounts) {
    for (double v = 1; v <= std::max(ymax, 1.0) * 1.0000001 && yt.size() < 40; v *= 10) yt.push_back(v);
    yt.insert(yt.begin(), 0);
  } else {
    yt = ticks(0, std::max(ymax, 1.0), 6);
  }
  for (double v : yt) {
    const double y = m.y(v);
    w.line(m.left - 5, y, m.left, y, "#404040");
    w.text(m.left - 8, y + 4, tickLabel(v), "end");
  }
  w.text(m.left + m.width / 2, bottom + 40, xTitle, "middle");
  w.text(18, m.top + m.height / 2, yTitle, "middle",
         "transform=\"rotate(-90 18 " + px(m.top + m.height / 2) + ")\"");
  w.raw("</g>\n");
}

std::vector<PlotPoint> channelPolyline(const int32_t* values, int32_t x1, int32_t x2, double divisor) {
  std::vector<PlotPoint> pts;
  if (x2 < x1) return pts;
  pts.reserve(static_cast<std::size_t>(x2 - x1 + 1));
  for (int32_t i = x1; i <= x2; ++i) pts.push_back({double(i), values[i] / divisor});
  return pts;
}

void openData(SvgWriter& w) { w.raw("<g clip-path=\"url(#plotarea)\">\n<g id=\"data\">\n"); }

}  // namespace

std::string mainPlotSvg(const Session& s, const SvgOptions& o) {
  const PlotFrame& f = s.form.plot;
  const AnalysisState& st = s.st;
  SvgWriter w(o.width, o.height);
  const double top = o.title.empty() ? 16 : kMarginTop;
  const Mapping m = makeMapping(f, f.drawn ? f.ymax : f.scaleTop / 1.025, o.logCounts, kMarginLeft, top,
                                o.width - kMarginLeft - kMarginRight, o.height - top - kMarginBottom);
  if (!o.title.empty()) w.text(kMarginLeft, 24, o.title, "start", "font-size=\"14\"");
  const double x1 = f.drawn ? f.x1 : f.scaleLeft;
  const double x2 = f.drawn ? f.x2 : f.scaleLeft + f.scaleWidth;
  const double ymax = f.drawn ? f.ymax : f.scaleTop;
  drawAxes(w, m, x1, x2, ymax, "csatorna", "beütés");
  if (f.drawn) {
    const int32_t lo = std::clamp<int32_t>(f.x1, 0, kMaxChannels);
    const int32_t hi = std::clamp<int32_t>(f.x2, 0, kMaxChannels);
    openData(w);
    const PlotPoint zero[] = {{double(lo), 0}, {double(hi), 0}};
    w.polyline("zero", zero, css(0x0080FF), m);
    w.polyline("spectrum", channelPolyline(st.spektrum.data(), lo, hi, 1), "#000000", m);
    if (f.overlay) {
      const double divisor = st.gorbeoszto[1] != 0 ? st.gorbeoszto[1] : 1.0;
      w.polyline("overlay", channelPolyline(st.gorbe1.data(), lo, hi, divisor), css(f.overlayColour), m);
    }
    w.raw("</g>\n");
    const MarkerLine* markers[] = {&s.form.line1, &s.form.line2};
    for (int k = 0; k < 2; ++k) {
      if (!markers[k]->visible) continue;
      const double x = m.x(markers[k]->x);
      w.line(x, m.top + kMarkerTop * m.height, x, m.top + kMarkerBottom * m.height, css(0x0000FF),
             "id=\"marker" + std::to_string(k + 1) + "\" stroke-width=\"1.5\"");
    }
    w.raw("</g>\n");
  }
  return w.finish();
}

std::string fitPlotSvg(const Session& s, const SvgOptions& o) {
  const FitDrawing& d = s.fitwin.drawing;
  const PlotFrame& f = d.frame;
  const Controls& c = s.fitwin.controls;
  SvgWriter w(o.width, o.height);
  const double top = o.title.empty() ? 16 : kMarginTop;
  const Mapping m = makeMapping(f, f.ymax, o.logCounts, kMarginLeft, top,
                                o.width - kMarginLeft - kMarginRight - kLabelPanel,
                                o.height - top - kMarginBottom);
  w.text(kMarginLeft, 24, o.title.empty() ? "Illesztés eredménye" : o.title, "start", "font-size=\"14\"");
  drawAxes(w, m, f.x1, f.x2, f.ymax, "csatorna", "beütés");
  if (f.drawn) {
    openData(w);
    const PlotPoint zero[] = {{double(f.x1), 0}, {double(f.x2), 0}};
    w.polyline("zero", zero, css(0x0080FF), m);
    w.polyline("model", d.model, "#000000", m);
    w.raw("<g id=\"netwindow\">\n");
    for (const PlotSegment& seg : d.netWindow) {
      const PlotPoint pts[] = {seg.from, seg.to};
      w.polyline("netwindow-line", pts, "#000000", m);
    }
    w.raw("</g>\n</g>\n");
    // Circles of the counts: the radius is in horizontal units, so they stay
    // round on the page whatever the vertical scale.
    const double r = std::abs(d.circleRadius * m.width / m.scaleWidth);
    w.raw("<g id=\"counts\" fill=\"none\" stroke=\"" + css(0x000080) + "\">\n");
    for (const PlotPoint& p : d.counts)
      w.raw("<circle cx=\"" + px(m.x(p.x)) + "\" cy=\"" + px(m.y(p.y)) + "\" r=\"" + px(r) +
            "\" data-channel=\"" + num(p.x) + "\" data-counts=\"" + num(p.y) + "\"/>\n");
    w.raw("</g>\n</g>\n");
  }
  // The window's labels, grouped as the window shows them.
  const char* order[] = {"Label4", "Label15", "Label7", "Label11", "Label5", "Label3", "Label12",
                         "Label13", "Label14", "Label9", "Label10", "Label8"};
  const double lx = o.width - kLabelPanel + 8;
  double ly = top + 14;
  w.raw("<g id=\"labels\">\n");
  for (const char* name : order) {
    w.text(lx, ly, c.caption(name), "start", std::string("id=\"") + name + "\"");
    ly += 20;
  }
  ly += 10;
  for (const char* name : {"Label1", "Label2", "Label6"}) {
    const std::string what = name == std::string_view("Label1")   ? "xmin: "
                             : name == std::string_view("Label2") ? "xmax: "
                                                                  : "ymax: ";
    w.text(lx, ly, what + c.caption(name), "start", std::string("id=\"") + name + "\"");
    ly += 20;
  }
  w.raw("</g>\n");
  return w.finish();
}

}  // namespace ge
