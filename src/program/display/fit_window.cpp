#include "program/display/fit_window.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/text/vbformat.h"
#include "program/display/main_plot.h"
#include "program/fitting/gaussfit.h"

namespace ge {

namespace {

// Design captions of the window's controls.
void loadFitWindow(Session& s) {
  Controls& c = s.fitwin.controls;
  c["Dialog1"].caption = "Illesztés eredménye";
  c["Picture1"];
  c["Label1"].caption = "xmin";
  c["Label2"].caption = "xmax";
  c["Label6"].caption = "Label6";
  for (const char* name : {"Label3", "Label4", "Label5", "Label7", "Label8", "Label9", "Label11",
                           "Label12", "Label13", "Label14", "Label15"})
    c[name].caption = name;
  c["Label10"].caption = "iter";
  c["Command1"].caption = "O.K.";
  c["Command2"].caption = "<- 10";
  c["Command4"].caption = "10 >";
  c["Command6"].caption = "10-->";
  c["Command5"].caption = "< 10";
  c["Command7"].caption = "<--10";
  c["Command3"].caption = "10 ->";
  c["Command8"].caption = "Listába";
  s.form.list1.push_back("fitres " + std::to_string(s.st.nyelv));
  s.fitwin.loaded = true;
}

// Channel range of the drawing, kept inside the spectrum array.
int channelOf(double x) {
  if (!std::isfinite(x)) return 0;
  return static_cast<int>(std::clamp(std::floor(x), 0.0, static_cast<double>(kMaxChannels)));
}

}  // namespace

void openFitWindow(Session& s) {
  if (!s.fitwin.loaded) loadFitWindow(s);
  s.fitwin.visible = true;
  s.op.windowChanged(Window::FitResult);
}

void closeFitWindow(Session& s) {
  s.fitwin.visible = false;
  s.op.windowChanged(Window::FitResult);
}

void fitrajz(Session& s, double xmin, double xmax, double yfac) {
  AnalysisState& st = s.st;
  FitDrawing& d = s.fitwin.drawing;
  const int lo = channelOf(xmin);
  const int hi = channelOf(xmax);

  d.circleRadius = (xmax - xmin) / 50;

  int32_t highest = 0;
  for (int i = lo; i <= hi; ++i) highest = std::max(highest, st.spektrum[static_cast<std::size_t>(i)]);
  if (!std::isfinite(yfac) || yfac == 0) yfac = 1;
  double top = std::floor(highest / yfac);
  if (!(top >= 1)) top = 1;
  st.ymax = static_cast<float>(top);
  s.fitwin.controls["Label6"].caption = vb::format(st.ymax, "#####0");
  s.fitwin.controls["Label1"].caption = vb::general(xmin);
  s.fitwin.controls["Label2"].caption = vb::general(xmax);

  pic1scale(d.frame, st.ymax, xmin, xmax);
  d.frame.x1 = lo;
  d.frame.x2 = hi;
  d.frame.ymax = st.ymax;
  d.frame.drawn = true;

  d.model.clear();
  for (int i = lo; i <= hi; ++i) d.model.push_back({static_cast<double>(i), gaussbg(st, i)});

  // The net-area window of the fit drivers, with the background line over it.
  const double c = st.fitpar[3];
  const double sg = st.fitpar[2];
  const double xa = std::floor(c - 3 * sg) - 2;
  const double xb = std::floor(c + 3 * sg) + 2;
  const double ya = st.fitpar[4] * xa + st.fitpar[5];
  const double yb = st.fitpar[4] * xb + st.fitpar[5];
  d.netWindow = {{{xa, 0}, {xa, ya}}, {{xa, ya}, {xb, yb}}, {{xb, yb}, {xb, 0}}};

  d.counts.clear();
  for (int i = lo; i <= hi; ++i)
    d.counts.push_back({static_cast<double>(i), static_cast<double>(st.spektrum[static_cast<std::size_t>(i)])});

  s.op.windowChanged(Window::FitResult);
}

}  // namespace ge
