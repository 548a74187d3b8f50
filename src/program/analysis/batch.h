// The batch evaluation `analizis`: walks an ana file record by record, reads
// each named spectrum, calibrates it by its calibration mode, fits one peak
// per analysis line at the line's energy, subtracts the background rates
// measured by a "hatter" record earlier in the same file and turns the net
// rates into specific activities (Bq/kg for times in seconds and masses in
// grams). Writes `fitres.txt` (a readable block per spectrum) and
// `fres_exc.txt` (one semicolon-separated row per spectrum) beside the ana
// file, in UTF-8 with LF line ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch/ana_file.h"
#include "program/shell/session.h"

namespace ge {

inline constexpr const char* kFitresName = "fitres.txt";
inline constexpr const char* kFresExcName = "fres_exc.txt";
// The lock file a run holds beside its result files (removed at the end).
inline constexpr const char* kResultsLockName = "fitres.txt.lock";
// Beside the result files: the notes on whole spectra (a refused calibration,
// a background that could not be read), one line each, so that the result
// files keep their layout of one block and one row per spectrum. Written only
// by a run that has such a note; a run removes the one an earlier run left.
inline constexpr const char* kFitresNotesName = "fitres_notes.txt";
// First line of `fitres.txt`.
extern const char* const kFitresHeader;
// What `fitres.txt` shows after the line number of a line whose fit was
// refused, so that every later line keeps its own number.
extern const char* const kNoFitMark;  // "nincs illesztés"
// What follows the row of a line whose fit ran but gave no result, after its
// end-state text: "(nincs eredmény)".
extern const char* const kNoResultMark;
// Unknown words kept (with their lines) in a report; the rest are counted.
inline constexpr std::size_t kMaxReportedWords = 100;

// One analysis line of one spectrum.
struct BatchLine {
  int index = 0;           // line number 1..nvonal
  bool ran = false;        // the fit ran: its row is written with its values
  bool fitted = false;     // the row is a result (false: refused, or no result)
  std::string reason;      // why not fitted: the refusal or the end-state text
  std::string note;        // said after a result's row (e.g. no background for it)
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
  std::vector<BatchLine> lines;    // lines 1..k in order (k < nvonal only when stopped)
  std::vector<std::string> notes;  // a refused calibration, a missing background
};

// A word of the ana file that is no keyword, with its line.
struct UnknownWord {
  std::string word;  // as a message shows it
  std::size_t line = 0;
};

// What a run did, for the command-line tool and the tests.
struct BatchReport {
  bool started = false;      // the result files were created
  bool stopped = false;      // the operator ended the run (Cancel to the stop question)
  std::optional<std::string> error;  // the message that ended the run early
  int spectraEvaluated = 0;  // result rows written
  int spectraSkipped = 0;    // records whose spectrum could not be read
  int spectrumRecords = 0;   // "hatter", "ter" and "cster" records met
  int linesFitted = 0;       // lines with a result
  int linesFailed = 0;       // lines refused or without a result
  std::vector<BatchSpectrum> spectra;
  // The first kMaxReportedWords unknown words; unknownWordsTotal counts all.
  std::vector<UnknownWord> unknownWords;
  std::size_t unknownWordsTotal = 0;
  // When stopped: the spectrum being evaluated and how many of its lines
  // were evaluated before the stop (0 when it stopped in the calibration).
  std::string stoppedIn;
  int stoppedAfterLines = 0;
};

// `analizis`, for the ana file `anamappa` + `anafile`.
//
// Before anything changes: the ana file is read (a UTF-16 file is refused
// with a message saying so); the folder's result files are locked against
// another run (a second run refuses at once, naming the lock file and the
// run that holds it); a run whose ana file or one of whose spectra is one of
// its result files (the same file, whatever the name) is refused; both
// result files are checked to be replaceable (a symbolic link, a FIFO or
// other non-regular file, a file that may not be written is refused with a
// message naming it); and both are created anew beside their names,
// `fitres.txt` with its header, then renamed into place, `fres_exc.txt`
// first (its rows carry no name of their folder, so an old one is the worse
// to leave behind). If any step fails the run is reported and nothing
// changes, the previous run's files included.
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
// it (0). A line whose fit ran without a result (isResult) keeps its row in
// `fitres.txt`, followed by its end-state text and kNoResultMark, and gets
// two empty cells in `fres_exc.txt`; a warning line goes to the progress.
// A refused calibration and a "hatter" record whose spectrum could not be
// read are notes on the spectrum: a warning line on the progress and a line
// of kFitresNotesName beside the result files, which keep their layout. A
// background line without a result is a note after the sample line's row.
//
// Every text from the ana file is written as writtenText (control
// characters as "?", bytes that are not UTF-8 as Windows-1250); a name in
// `fres_exc.txt` is a spreadsheetCell. Every number written is finite: a
// record whose inputs make a result infinite is refused with its line and
// ends the run, as a zero live time does.
//
// A record whose spectrum cannot be read (the reader shows why) writes no
// results and the run goes on with the next record. A live time or mass of 0,
// or an efficiency or yield of 0 (or not finite) of a line, and an ana file
// error (more than 100 lines, a cut-short record, a word where a number
// belongs) are reported in a message box and end the run before that record
// is fitted. Cancel to the stop question ends the run after the current line
// (the lines fitted so far are written); a Cancel during a calibration fit
// ends it before the spectrum's lines are fitted. Words that are no keyword
// are skipped, each reported with its line on the progress (blank fields
// silently); a run that evaluated no spectrum although the file holds
// spectrum records or unknown words ends with a message saying so.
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
