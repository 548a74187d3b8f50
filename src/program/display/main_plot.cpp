#include "program/display/main_plot.h"

#include <algorithm>
#include <cmath>

#include "engine/text/vbformat.h"

namespace ge {

namespace {

// Keeps a requested channel inside the arrays; the callers' ranges always are,
// but a range from a hand-edited file or an odd click must not read past them.
double clampChannel(double x) {
  if (!std::isfinite(x)) return 0;
  return std::clamp(x, 0.0, static_cast<double>(kMaxChannels));
}

}  // namespace

void pic1scale(PlotFrame& plot, double ym, double x11, double x22) {
  // Picture coordinates are Single in the toolkit.
  plot.scaleHeight = static_cast<float>(-1.05 * ym);
  plot.scaleTop = static_cast<float>(1.025 * ym);
  plot.scaleLeft = static_cast<float>(x11 - (x22 - x11) / 40);
  plot.scaleWidth = static_cast<float>(1.05 * (x22 - x11));
  plot.drawn = false;
  plot.overlay = false;
}

void rajzpic1(Session& s, double yfac, double x1, double x2) {
  AnalysisState& st = s.st;
  MainWindowState& f = s.form;
  if (!std::isfinite(yfac) || yfac == 0) yfac = 1;
  int32_t lo = static_cast<int32_t>(std::floor(clampChannel(x1)));
  int32_t hi = static_cast<int32_t>(std::floor(clampChannel(x2)));
  // A range of fewer than two channels would give a zero-width scale.
  if (hi <= lo) {
    if (lo >= kMaxChannels) lo = kMaxChannels - 1;
    hi = lo + 1;
  }

  int32_t highest = 0;
  for (int32_t i = lo; i <= hi; ++i) highest = std::max(highest, st.spektrum[static_cast<size_t>(i)]);
  double top = std::floor(highest / yfac);
  if (!(top >= 1)) top = 1;
  st.ymax = static_cast<float>(top);
  f.controls["Label6"].caption = vb::format(st.ymax, "#####0");

  pic1scale(f.plot, st.ymax, lo, hi);
  f.plot.x1 = lo;
  f.plot.x2 = hi;
  f.plot.ymax = st.ymax;
  f.plot.drawn = true;
  f.plot.overlay = st.chain > 0;
  f.plot.overlayColour = st.chain == 1 ? 0x0000FFu : 0xFF0000u;
  f.line1.x = f.marker1;
  f.line2.x = f.marker2;
  s.op.windowChanged(Window::Main);
}

void rajzolfgv(Session& s) { rajzpic1(s, s.form.yfaktor, s.form.xkezd, s.form.xveg); }

void refgorbe(Session& s) {
  AnalysisState& st = s.st;
  const MainWindowState& f = s.form;
  const int32_t n = std::clamp<int32_t>(st.nchan, 0, kMaxChannels);
  std::fill(st.refspek.begin() + 1, st.refspek.begin() + 1 + n, 0.0f);
  const int lines = static_cast<int>(std::clamp(f.vonalszam, 0.0, static_cast<double>(kMaxRecords)));
  for (int j = 1; j <= lines; ++j) {
    const double c = f.vonalcsat[j];
    const double sg = f.vonalszigma[j];
    const double a = f.vonalamp[j];
    if (!(sg > 0) || !std::isfinite(c) || !std::isfinite(a)) continue;  // no defined peak
    // Window rounded half to even, as the runtime's rounding does.
    double lo = std::nearbyint(c - 5 * sg);
    double hi = std::nearbyint(c + 5 * sg);
    if (lo < 1) lo = 1;
    if (hi > n) hi = n;
    // A line far outside the spectrum: nothing to add, and its window bounds
    // may not even fit a channel number.
    if (lo > hi) continue;
    for (int32_t i = static_cast<int32_t>(lo); i <= static_cast<int32_t>(hi); ++i) {
      const double t = (i - c) / sg;
      st.refspek[static_cast<size_t>(i)] =
          static_cast<float>(st.refspek[static_cast<size_t>(i)] + a * std::exp(-0.5 * t * t));
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    const double v = std::nearbyint(static_cast<double>(st.refspek[static_cast<size_t>(i)]));
    st.gorbe1[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  }
}

}  // namespace ge
