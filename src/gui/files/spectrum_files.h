// Spectrum files beside the program's own reading: the open dialog's filter,
// a second spectrum read for comparison, and the shown spectrum written out.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <variant>

#include "gui/display/comparison.h"
#include "program/shell/session.h"

namespace ge::gui {

// "Spectra (*.spm *.mca *.xds)" in the interface language: every type the
// file chooser offers.
QString spectrumFilter(int nyelv);
// The extensions the program reads, for messages: ".spm, .mca, .xds".
QString spectrumExtensions();

// Reads `path` as the program reads a spectrum (type from the extension or a
// PMCA header; a PMCA table asks which spectrum through `op`) into a
// comparison, not scaled yet. The message of a refused file names the file
// and the line, as the program's reader does (an unknown type is told in
// language `nyelv`). Nothing in the program changes.
std::variant<Comparison, std::string> readComparison(const QString& path, Operator& op, int nyelv);

// The shown spectrum as an spm file: the channel count, then one count per
// line (LF line ends), which the program reads back unchanged.
std::string spmText(const AnalysisState& st);

// Writes spmText to `path` through the file-system port; a failed write
// keeps the file that was there. Returns false then.
bool saveSpm(FileSystem& files, const AnalysisState& st, const QString& path);

// The formats "save as" writes: spm (counts only, as the program reads them),
// and N42, SPE, CSV, which also keep the times, start, title and the
// calibration in force (spectrumInForce).
enum class SavedFormat { Spm, N42, Spe, Csv };
// By the name's extension (.spm, .n42 or .xml, .spe, .csv; any case).
std::optional<SavedFormat> savedFormatOf(const QString& path);
// Writes the shown spectrum as `format` through the file-system port; a
// failed write keeps the file that was there. Returns false then.
bool saveSpectrum(FileSystem& files, const Session& s, const QString& path, SavedFormat format);

}  // namespace ge::gui
