// State of the three secondary windows: the fit result window (`Dialog1`),
// the peak-based calibration window (`ecalbox`) and the file chooser (`Dialog`).
// Each is created (loaded) once, on first use, then only shown and hidden.
#pragma once

#include <string>
#include <vector>

#include "program/state/controls.h"
#include "program/state/main_window_state.h"

namespace ge {

struct PlotPoint {
  double x = 0;
  double y = 0;
};

struct PlotSegment {
  PlotPoint from;
  PlotPoint to;
};

// What `fitrajz` drew into the fit result window's picture.
struct FitDrawing {
  PlotFrame frame;                    // scale, x1..x2 (xmin..xmax), ymax
  double circleRadius = 0;            // in horizontal plot units
  std::vector<PlotPoint> model;       // fitted curve, one point per channel
  std::vector<PlotPoint> counts;      // circle centres, colour 0x000080
  std::vector<PlotSegment> netWindow; // the three lines of the net-area window
};

struct FitWindowState {
  bool loaded = false;
  bool visible = false;
  Controls controls;
  FitDrawing drawing;
  std::string elozofile;   // name stem of the last peak list file written
  // True from a refused fit (or a new spectrum) until the next fit is shown:
  // the labels then say that the window holds no fit, "Listába" refuses and
  // "O.K." takes nothing of the region.
  bool noValidFit = false;
};

struct CalibWindowState {
  bool loaded = false;
  bool visible = false;
  Controls controls;
  int npeaks = 1;
  std::vector<std::string> list1;
};

// Where the file chooser's three picture buttons lead, supplied by the
// platform: the program's own folder (home of `mappanev.txt`), the desktop
// folder (empty when there is none) and the mounted volumes, root first.
struct ChooserPlaces {
  std::string programFolder;
  std::string desktopFolder;
  std::vector<std::string> volumes;
};

struct ChooserState {
  bool loaded = false;
  bool visible = false;
  Controls controls;
  std::string drive;                // drive list: mounted volume
  std::string folder;               // folder list path
  std::string pattern = "*.spm";    // file list pattern
  std::string selected;             // selected file name in the file list
  int comboIndex = 0;               // `Combo1` item
  // The laboratory formats' item is picked: the chooser's OK reads the file
  // as its content or extension shows, and `filetip` keeps the program's own
  // type, by which later files (a batch's) are read.
  bool otherFormats = false;
  ChooserPlaces places;
};

}  // namespace ge
