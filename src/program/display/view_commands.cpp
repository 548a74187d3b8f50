#include "program/display/view_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/calibration/energy_calibration.h"
#include "engine/text/vbformat.h"
#include "program/display/main_plot.h"

namespace ge {

namespace {

void redraw(Session& s) { rajzpic1(s, s.form.yfaktor, s.form.xkezd, s.form.xveg); }

void setRange(MainWindowState& f, double from, double to) {
  f.xkezd = from;
  f.xveg = to;
  f.rangeSet = true;
}

// The scroll step: the distance between the markers, not the view width.
double markerDistance(const MainWindowState& f) { return f.marker2 - f.marker1; }

void setLinesVisible(MainWindowState& f, bool visible) {
  f.line1.visible = visible;
  f.line2.visible = visible;
  f.controls["Line1"].visible = visible;
  f.controls["Line2"].visible = visible;
}

// Picture coordinates arrive as Single; rounding down must see the same
// value the picture reported (99.999999 is channel 100 there).
double pictureX(double x) { return static_cast<double>(static_cast<float>(x)); }

}  // namespace

void zoomToMarkers(Session& s) {
  setRange(s.form, s.form.marker1, s.form.marker2);
  s.form.yfaktor = 1;
  redraw(s);
}

void wholeSpectrum(Session& s) {
  setRange(s.form, 0, s.st.chancount);
  s.form.yfaktor = 1;
  redraw(s);
}

void halveScaleTop(Session& s) {
  s.form.yfaktor = s.form.yfaktor * 2;
  redraw(s);
}

void autoScale(Session& s) {
  s.form.yfaktor = 1;
  redraw(s);
}

void doubleScaleTop(Session& s) {
  s.form.yfaktor = s.form.yfaktor / 2;
  redraw(s);
}

void scrollRight(Session& s) {
  MainWindowState& f = s.form;
  const double d = markerDistance(f);
  if (f.xveg + d <= s.st.chancount) setRange(f, f.xkezd + d, f.xveg + d);
  redraw(s);
}

void scrollLeft(Session& s) {
  MainWindowState& f = s.form;
  const double d = markerDistance(f);
  if (f.xkezd - d >= 0) setRange(f, f.xkezd - d, f.xveg - d);
  redraw(s);
}

void widenRight(Session& s) {
  MainWindowState& f = s.form;
  const double d = markerDistance(f);
  if (f.xveg + d <= s.st.chancount) setRange(f, f.xkezd, f.xveg + d);
  redraw(s);
}

void widenLeft(Session& s) {
  MainWindowState& f = s.form;
  const double d = markerDistance(f);
  if (f.xkezd - d >= 0) setRange(f, f.xkezd - d, f.xveg);
  redraw(s);
}

void plotMouseDown(Session& s, MouseButton button, double x) {
  if (!std::isfinite(x)) return;
  MainWindowState& f = s.form;
  const double n = s.st.chancount;
  x = pictureX(x);
  // The visibility of Line1 governs both markers.
  if (button == MouseButton::Left && f.line1.visible) {
    if (x < 0) x = 0;
    if (x > n - 3) x = n - 3;
    f.line1.x = std::floor(x);
  }
  if (button == MouseButton::Right && f.line1.visible) {
    if (x < 2) x = 2;
    if (x > n) x = n;
    f.line2.x = std::floor(x);
  }
  // Two markers on one channel would give a zero-width zoom.
  if (f.line1.x == f.line2.x) f.line1.x = f.line2.x - 2;
  if (f.line1.x < f.line2.x) {
    f.marker1 = f.line1.x;
    f.marker2 = f.line2.x;
  } else {
    f.marker1 = f.line2.x;
    f.marker2 = f.line1.x;
  }
  f.controls["Label1"].caption = vb::format(f.marker1, "###0,00");
  f.controls["Label2"].caption = vb::format(f.marker2, "###0,00");
}

void plotMouseMove(Session& s, double x) {
  if (!std::isfinite(x)) return;
  MainWindowState& f = s.form;
  const AnalysisState& st = s.st;
  double ch = std::floor(pictureX(x));
  // The plot never reaches beyond +-32767 channels; the clamp only keeps an
  // odd coordinate from overflowing the 16-bit field.
  f.egercsat = static_cast<int16_t>(std::clamp(ch, -32768.0, 32767.0));
  if (ch < 1) ch = 1;
  if (ch > st.chancount) ch = st.chancount;
  const double energy = energyOfChannel(st.energyCalibration(), ch);
  f.controls["Label7"].caption = vb::format(ch, "######0");
  f.controls["Label4"].caption = vb::format(energy, "###0.00");
  f.controls["Label5"].caption =
      vb::format(static_cast<double>(st.spektrum[static_cast<size_t>(ch)]), "######0");
}

void marbe(Session& s) {
  setLinesVisible(s.form, true);
  s.form.controls["Label1"].visible = true;
  s.form.controls["Label2"].visible = true;
  s.op.windowChanged(Window::Main);
}

void markki(Session& s) {
  setLinesVisible(s.form, false);
  s.op.windowChanged(Window::Main);
}

void formDoubleClick(Session& s) {
  if (!s.form.line1.visible)
    marbe(s);
  else
    markki(s);
}

void nfsc(Session& s) {
  s.st.aa = 0.02;
  s.st.bb = 0;
  s.st.cc = 0;
}

void toggleLogScale(Session& s) {
  s.form.logScale = !s.form.logScale;
  s.op.windowChanged(Window::Main);
}

void wheelZoom(Session& s, double centre, double factor) {
  MainWindowState& f = s.form;
  const double n = s.st.chancount;
  if (!f.rangeSet || n < 2 || !std::isfinite(centre) || !(factor > 0) || !std::isfinite(factor))
    return;
  const double from = std::clamp(f.xkezd, 0.0, n);
  const double to = std::clamp(f.xveg, 0.0, n);
  const double width = to - from;
  if (width <= 0) return;
  const double newWidth = std::clamp(std::round(width * factor), 2.0, n);
  // Keep the channel under the pointer at the same fraction of the view.
  const double c = std::clamp(centre, from, to);
  double newFrom = std::round(c - (c - from) * newWidth / width);
  newFrom = std::clamp(newFrom, 0.0, n - newWidth);
  if (newFrom == f.xkezd && newFrom + newWidth == f.xveg) return;
  setRange(f, newFrom, newFrom + newWidth);
  redraw(s);
}

double panBy(Session& s, double channels) {
  MainWindowState& f = s.form;
  const double n = s.st.chancount;
  if (!f.rangeSet || !std::isfinite(channels)) return 0;
  const double width = f.xveg - f.xkezd;
  if (width <= 0 || width > n) return 0;
  double newFrom = std::clamp(f.xkezd + std::round(channels), 0.0, n - width);
  // A view that already stood outside 0..n is only ever moved inwards.
  const double moved = newFrom - f.xkezd;
  if (moved == 0 || (moved > 0) != (channels > 0)) return 0;
  setRange(f, newFrom, newFrom + width);
  redraw(s);
  return moved;
}

void viewChannels(Session& s, double from, double to) {
  const double n = s.st.chancount;
  if (!s.form.rangeSet || n < 2 || !std::isfinite(from) || !std::isfinite(to)) return;
  double lo = std::clamp(std::floor(std::min(from, to)), 0.0, n);
  double hi = std::clamp(std::ceil(std::max(from, to)), 0.0, n);
  // Two channels at least, widened on the side that has room.
  if (hi - lo < 2) {
    hi = std::min(n, lo + 2);
    lo = hi - 2;
  }
  setRange(s.form, lo, hi);
  s.form.yfaktor = 1;
  redraw(s);
}

}  // namespace ge
