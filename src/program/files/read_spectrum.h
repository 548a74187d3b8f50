// Reading a spectrum file into the session: the reader command `adatbeo`, the
// menu item `adatbe` that leads to it through the file chooser, the `Text2`
// change event that starts it, and the empty menu item `ohfilebe`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/shell/session.h"

namespace ge {

// Largest spectrum file read; a larger one is refused before it is read (a
// full 30000-channel PMCA file with all its sections is well under 1 MiB).
inline constexpr std::uintmax_t kMaxSpectrumFileBytes = 16u * 1024u * 1024u;

// Asked by "file beolvasás" while a spectrum is loaded (OK/Cancel).
extern const char* const kSpectrumLostQuestion;

// Reads the file named by the captions of `Text1` + `Text2` (plain
// concatenation) in the format found by readSpectrum from `filetip`.
// On success: `spektrum` channels 1..n, `chancount`, `nchan`, and
// `form.shown` with what the file held beside the counts; for a PMCA file
// `filetip` = "mca" and `csatfaktor` = n * 0.91 / 4096 when it was exactly 1.0;
// for spm `csatfaktor` = 1.6 when it was exactly 1.0 and n > 7500; for xds
// `csatfaktor` = 1.0, `aa` = dx, `bb` = x1 - dx, `ssa` = 0, `ssb` = 0.15;
// for a laboratory format (SPE, CHN, SPC, CNF, N42, IEC, CSV, TKA) that holds
// an energy calibration of degree 2 or less, `aa`, `bb`, `cc` from it (see
// below for one without). Those
// formats are found by their content (CSV and TKA by the "csv"/"tka" type or,
// with the type kOtherFormatsType, by their extension); one that holds several
// spectra asks the PMCA table's question.
// On failure (file missing or too large, unknown type, malformed content, a
// refused table answer): one message box naming the file and the problem
// ("<file>: nem ismert fajltípus" for an unknown type); what the file shows
// on the way (the first PMCA data line) has its control characters as "?";
// the spectrum, `chancount`, `nchan`, `filetip`, `csatfaktor` and the
// calibration stay as they were.
// Always, also after a failure: `xkezd` = 0, `xveg` = `chancount`, `Label9`
// shows `chancount`, the plot is redrawn and `betoltve` becomes 1.
// `type`, when given, is the type word of this read alone (a laboratory
// format's, or kOtherFormatsType) and `filetip` stays as it was, except that
// a PMCA file makes it "mca" as always: a laboratory file read once does not
// change how later files are read.
// A laboratory file without an energy calibration the program can use (none,
// or one of a degree above 2) leaves the start-up calibration aa = 1, bb = 0,
// cc = 0 rather than the one of the spectrum shown before; that, and the
// reader's warnings, are said in one message box after the read
// (kNoUsableCalibrationText), or with `inBatch` as "warning: " progress lines.
// Returns true when a spectrum was read.
bool loadSpectrumFile(Session& s, std::string_view type = {}, bool inBatch = false);

extern const char* const kNoUsableCalibrationText;

// The reader command: loadSpectrumFile without its result.
void adatbeo(Session& s);

// Menu item "file beolvasás": when a spectrum is loaded asks "Az eddigi
// spektrum adatai és illesztései elvesznek!" (Cancel changes nothing), then
// sets `sorszam` to 0 and shows the file chooser. The read itself follows
// when the chooser's OK sets `Text2`.
void adatbe(Session& s);

// Menu item for a comparison file: has no action.
void ohfilebe(Session& s);

// "Use the calibration stored in the file": takes the energy calibration the
// file last read holds (a PMCA file's <<CALIBRATION>> table; a laboratory
// format's calibration is taken when it is read) as `aa`, `bb`, `cc`, shows
// them as "aa=... bb=... cc=..." and redraws. Without a spectrum, without a
// stored calibration, or with one of a degree above 2: one message saying
// so, and the calibration stays as it was. Returns true when it was taken.
bool useFileCalibration(Session& s);

// Change of `Text2`'s text (by the chooser or by typing): sets the caption and
// starts adatbeo, but only when `Text1` + the new text names an existing
// regular file, so that typing a name letter by letter does not raise a
// message at every keystroke. A name whose extension names one of the
// program's own types ("a.spm", "b.MCA") sets `filetip` to it first; one
// that names a laboratory format ("x.csv", "y.TKA") is read as that format
// this once, and `filetip` stays.
void text2Changed(Session& s, const std::string& newText);

}  // namespace ge
