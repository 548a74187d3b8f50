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

// Bytes read from the start of a file to recognise its format.
inline constexpr std::size_t kSniffBytes = 4096;

// The chooser type (item of chooserPatterns()) to read a file as: the item
// whose pattern its extension matches (letters in any case); else, when the
// format table recognises the first bytes, that format's item (the
// laboratory formats' item for theirs), or `current` for a recognised format
// that has no item (it is read whatever the type). -1 when neither says.
int chooserTypeOf(std::string_view path, std::string_view firstBytes, int current = 0);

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
