// State of the main window (`Form1`): view range, markers, scale factors,
// reference-line tables, the overlay being built, and what its controls show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/spectrum/spectrum.h"
#include "program/state/analysis_state.h"
#include "program/state/controls.h"

namespace ge {

// Coordinate system of a picture box as the last `pic1scale` set it, and what
// the last full redraw put into it. The spectrum and overlay polylines are not
// copied: the painter reads them from `spektrum` and `gorbe1` over x1..x2.
struct PlotFrame {
  // Scale in plot units: left edge, top edge, width, height (height < 0: y up).
  double scaleLeft = 0;
  double scaleTop = 100;
  double scaleWidth = 4096;
  double scaleHeight = -100;
  bool drawn = false;      // false until the first redraw: nothing but the axes
  int32_t x1 = 0;          // first channel drawn
  int32_t x2 = 0;          // last channel drawn
  float ymax = 0;          // top of the vertical scale of this drawing
  bool overlay = false;    // overlay row 1 drawn
  unsigned overlayColour = 0x0000FF;  // 0xBBGGRR: red for uranium, blue for thorium
};

// A vertical marker line inside `Picture1`.
struct MarkerLine {
  double x = 0;            // channel (both ends share it)
  bool visible = true;
};

// The spectrum file last read successfully, for displays beside the
// program's own controls (a status line, a recent-files list): `Text1` and
// `Text2` can be edited after a read, so they do not say what is shown.
struct ShownFile {
  std::string path;                       // folder + name as read
  std::string format;                     // `filetip` the file was read as; a laboratory format's own type word
  std::uint64_t reads = 0;                // successful reads since start-up
  std::optional<double> liveTimeSeconds;  // when the file holds one
  std::optional<double> realTimeSeconds;
  // Everything else the file held beside the counts (format, start, title,
  // detector, its stored calibration, warnings, which of how many spectra);
  // `details.counts` is left empty: the counts are in `spektrum`.
  Spectrum details;
};

// How the last batch run that started ended, for the closing message.
struct BatchEnd {
  int spectraEvaluated = 0;
  std::string error;  // empty when it ended without one
};

struct MainWindowState {
  double marker1 = 10;
  double marker2 = 4000;
  double yfaktor = 1;
  double xkezd = 0;        // unset until the first read; 0 after it
  double xveg = 0;         // unset until the first read; chancount after it
  bool rangeSet = false;   // xkezd/xveg hold a range chosen by a read or a view command
  double betoltve = 0;
  BatchEnd lastBatch;
  float csatfaktor = 1.0f;
  int16_t egercsat = 0;
  bool logScale = false;   // view only: counts axis painted logarithmically

  // Reference line tables: element 1 uranium series, 2 thorium series.
  std::array<std::vector<double>, 3> refenergia{};
  std::array<std::vector<double>, 3> refintenz{};
  std::array<int16_t, 4> refdarab{};

  // Overlay line list being built (indexes 1..100).
  double vonalszam = 0;
  std::array<double, kMaxRecords + 1> vonalamp{};
  std::array<double, kMaxRecords + 1> vonalcsat{};
  std::array<double, kMaxRecords + 1> vonalszigma{};
  std::array<double, kMaxRecords + 1> vonalenergia{};

  // Per-line base efficiency and attenuation coefficient of "vonal2" ana files.
  std::array<double, kMaxRecords + 1> eps0{};
  std::array<float, kMaxRecords + 1> mu{};

  // Controls: menus, buttons, labels, text boxes by name; `Text1`/`Text2`
  // captions are the folder and file-name boxes.
  Controls controls;
  std::vector<std::string> list1;   // `List1`: log of window loads
  MarkerLine line1{10, true};
  MarkerLine line2{4000, true};
  PlotFrame plot;
  ShownFile shown;
};

}  // namespace ge
