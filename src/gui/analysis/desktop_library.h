// The nuclide library the desktop's analysis and activity windows use: the
// shipped one, or a user file merged over it (as gammaeval-cli --library).
// One library for both windows, so that a peak the analysis names is the
// line the activity counts.
#pragma once

#include <optional>
#include <string>

#include "engine/library/nuclide_library.h"

namespace ge::gui {

const NuclideLibrary& desktopLibrary();

// Merges the file at `path` over the shipped library from now on; an empty
// path goes back to the shipped library. "FILE:LINE: problem" on a bad file,
// and the library in force then stays as it was.
std::optional<std::string> useDesktopLibraryFile(const std::string& path);

// The file merged in, or "" for the shipped library alone.
const std::string& desktopLibraryFile();

}  // namespace ge::gui
