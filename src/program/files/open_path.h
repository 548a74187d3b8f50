// Reading a spectrum file named by its path (an open dialog, a file dropped
// on the window, a recent-files list, a path typed into the chooser): the
// same road as choosing the file in the file chooser after "file beolvasás",
// so the question, the emptied peak table, `Text1`/`Text2`, `filetip` and the
// "xds" rule for the calibration menus all follow as they do there.
#pragma once

#include <string>
#include <string_view>

#include "program/shell/session.h"

namespace ge {

// The chooser type (index into kChooserPatterns) of a file: by its extension,
// letters in any case; a file with another extension whose first bytes
// begin a PMCA file is "mca". -1 when neither says.
int chooserTypeOf(std::string_view path, std::string_view firstBytes);

enum class OpenPathResult {
  Attempted,    // handed to the reader (which reports its own failures)
  Declined,     // Cancel to the question that the loaded spectrum will be lost
  NoSuchFile,   // not an existing regular file: nothing asked, nothing changed
  UnknownType,  // chooserTypeOf says -1: nothing asked, nothing changed
};

// Reads the spectrum file `path`: when a spectrum is loaded, first the
// question of "file beolvasás" (Cancel changes nothing); then `sorszam` = 0,
// the chooser's type from chooserTypeOf, its lists at the file's folder, the
// file selected and OK. Whether the read succeeded shows in `form.shown`.
OpenPathResult openSpectrumPath(Session& s, const std::string& path);

}  // namespace ge
