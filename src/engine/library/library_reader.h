// Reading nuclide libraries: the data file shipped with the program and user
// files in the same line format that add nuclides or override their lines.
// The layout is described at the top of data/nuclides.txt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/library/nuclide_library.h"

namespace ge {

// Caps that keep a hostile file from making us allocate without bound.
inline constexpr std::size_t kLibraryMaxBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kLibraryMaxLineLength = 4096;
inline constexpr std::size_t kLibraryMaxNuclides = 5000;
inline constexpr std::size_t kLibraryMaxLinesPerNuclide = 2000;

struct LibraryReadResult {
  NuclideLibrary library;         // meaningful only when ok()
  std::optional<std::string> error;  // "FILE:LINE: problem" (LINE 0 when no line is to blame)
  bool ok() const { return !error.has_value(); }
};

// Reads a whole library from `text`; `fileName` only names the file in messages.
// Refuses the whole file at its first bad line.
LibraryReadResult readNuclideLibrary(std::string_view text, const std::string& fileName);

// Reads a user file and merges it over `base`: new nuclides are added; a
// nuclide named again takes the user header (half-life, parent, branching),
// a line within 0.01 keV of one it already has replaces that line, a line
// with probability 0 removes it, any other line is added. On a bad line the
// result carries the error and `base` is returned unchanged as the library.
LibraryReadResult mergeNuclideLibrary(const NuclideLibrary& base, std::string_view userText,
                                      const std::string& fileName);

// The library shipped with the program (data/nuclides.txt, built into the
// engine): its text and, read once, its value.
std::string_view shippedNuclideLibraryText();
const NuclideLibrary& shippedNuclideLibrary();

}  // namespace ge
