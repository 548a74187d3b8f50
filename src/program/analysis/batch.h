// The batch evaluation `analizis`: walks an ana file record by record, reads
// each named spectrum, calibrates it by its calibration mode, fits one peak
// per analysis line at the line's energy, subtracts the background rates
// measured by a "hatter" record earlier in the same file and turns the net
// rates into specific activities (Bq/kg for times in seconds and masses in
// grams). Writes `fitres.txt` (a readable block per spectrum) and
// `fres_exc.txt` (one semicolon-separated row per spectrum) beside the ana
// file, in UTF-8 with LF line ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/batch/ana_file.h"
#include "program/shell/session.h"

namespace ge {

inline constexpr const char* kFitresName = "fitres.txt";
inline constexpr const char* kFresExcName = "fres_exc.txt";
// First line of `fitres.txt`.
extern const char* const kFitresHeader;
// What `fitres.txt` shows after the line number of a line whose fit was
// refused, so that every later line keeps its own number.
extern const char* const kNoFitMark;  // "nincs illesztés"

// One analysis line of one spectrum.
struct BatchLine {
  int index = 0;           // line number 1..nvonal
  bool fitted = false;     // false: no fit window or the fit was refused
  float centroid = 0;      // channel
  double energy = 0;       // keV, from the calibration at the centroid
  float sigmaKev = 0;
  float net = 0;           // net area, counts
  float netError = 0;
  double activity = 0;       // 1000 * A / tomeg (Bq/kg)
  double activityError = 0;  // 1000 * dA / tomeg
  float efficiency = 0;      // `anahatasfok` used
};

// One spectrum record that was evaluated.
struct BatchSpectrum {
  std::string specnev;
  AnaMeasurement::Kind kind = AnaMeasurement::Ter;
  std::vector<BatchLine> lines;  // lines 1..k in order (k < nvonal only when stopped)
};

// What a run did, for the command-line tool and the tests.
struct BatchReport {
  bool started = false;      // the result files were created
  bool stopped = false;      // the operator ended the run (Cancel to the stop question)
  std::optional<std::string> error;  // the message that ended the run early
  int spectraEvaluated = 0;  // result rows written
  int spectraSkipped = 0;    // records whose spectrum could not be read
  int linesFitted = 0;
  int linesFailed = 0;
  std::vector<BatchSpectrum> spectra;
  std::vector<std::string> skippedWords;  // words of the file that are no keyword
};

// `analizis`, for the ana file `anamappa` + `anafile`.
//
// The ana file is read and both result files are created (through
// `s.files`) before anything else changes; if one of them fails the run is
// reported and nothing changes, the previous run's files included.
// Then lines 1..`nvonal` of `anaenergia`, `anahatasfok`, `anahozam` are
// zeroed, `Label8` turns blue (0xFF0000) and the records are applied in
// order (the ana file format is in ana_file.h). Every spectrum record
// is read through `Text1` = `anamappa`, `Text2` = its name, calibrated by its
// mode (`calibrateByMode`) and its lines fitted with `csucsfit` in mode
// `rajzmod` (1 shows each fit and asks the stop question).
//
// Alignment: row i of `csucstab` and of the result files is always line i.
// A line whose fit is refused gets an empty row (all zeros) in `csucstab`,
// is written to `fitres.txt` as its number followed by kNoFitMark and to
// `fres_exc.txt` as two empty cells; a "hatter" record then has no rate for
// it (0).
//
// A record whose spectrum cannot be read (the reader shows why) writes no
// results and the run goes on with the next record. A live time or mass of 0,
// or an efficiency or yield of 0 (or not finite) of a line, and an ana file
// error (more than 100 lines, a cut-short record, a word where a number
// belongs) are reported in a message box and end the run before that record
// is fitted. Cancel to the stop question ends the run after the current line
// (the lines fitted so far are written); a Cancel during a calibration fit
// ends it before the spectrum's lines are fitted.
//
// However the run ends, the result files keep everything written so far:
// each spectrum's block and row are written as one unit, on disk before the
// next spectrum is read, and a write that fails (a full disk) is cut back off
// both files and ends the run with a message. `Label8` turns green
// (0x008000) and `rajzmod` becomes 1.
BatchReport runAnalysis(Session& s);

// The batch run as the file chooser starts it.
void analizis(Session& s);

}  // namespace ge
