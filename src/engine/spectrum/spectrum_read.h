// What every spectrum reader returns: the spectrum value, or the first problem
// found with its line. Readers take the bytes of a file and never touch any
// program state; the caller commits a spectrum only after a successful read.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/spectrum/spectrum.h"

namespace ge {

struct ReadProblem {
  bool unknownType = false;  // the bytes are no format the reader knows
  std::size_t line = 0;      // 1-based line (or record) of the problem; 0 when none is to blame
  std::string problem;       // what is wrong, without file name or line
};

// Which spectrum to take from a file that holds several (a PMCA table with
// several count columns, an N42 file with foreground and background, ...).
struct ReadOptions {
  // Index of the spectrum (0 = first), used when `choose` is empty.
  int spectrumIndex = 0;
  // When set, asked once with the number of spectra the file holds; returns
  // the 0-based index to take, or nothing to cancel the read (the reader then
  // reports a problem and returns no spectrum).
  std::function<std::optional<int>(int spectrumCount)> choose;
};

struct ReadResult {
  Spectrum spectrum;                  // meaningful only when ok()
  std::optional<ReadProblem> error;   // the first problem found
  // PMCA: the first line after "<<DATA>>", which the program shows before
  // anything else; kept also when the read fails after it.
  std::optional<std::string> firstDataLine;
  bool ok() const { return !error.has_value(); }
};

}  // namespace ge
