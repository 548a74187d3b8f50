// What the efficiency and activity commands share besides the activity
// files: files written whole or not at all, and the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "engine/library/nuclide_library.h"
#include "program/activity/activity_files.h"

namespace ge::cli {

using ge::chainSpectrum;
using ge::ChainSpectrumOptions;
using ge::EfficiencyProvenance;
using ge::efficiencyJson;
using ge::readEfficiencyFile;
using ge::readSpectrumFile;
using ge::readTextFile;

// Writes `bytes` through the file-system port's replace: a new file beside
// `path` renamed over it, so that a reader never sees half a file and a
// failure leaves what was there; a link, a FIFO or a device at `path` and
// any of the run's `inputs` are refused. "PATH: not written: problem".
std::optional<std::string> writeWhole(const std::string& path, const std::string& bytes,
                                      const std::vector<std::string>& inputs = {});

// The moment of the run, seconds from 1970: no date of an evaluation may lie
// more than a day after it.
std::int64_t nowSeconds();

// Nothing when the spectrum's times and dates can be evaluated: live and
// real time within their bounds, the start of the count, the reference and
// seal dates between 1900 and tomorrow, the reference and seal dates not
// after the start. "FILE: problem" otherwise.
std::optional<std::string> sampleProblem(const std::string& file, const ChainSpectrum& spectrum,
                                         std::optional<std::int64_t> reference = std::nullopt,
                                         std::optional<std::int64_t> seal = std::nullopt);

// --calib, --auto-calibrate, --width, --live-time, --real-time and
// --start (also --start-date) of a sample or calibration spectrum.
void addSpectrumOptions(CLI::App* sub, ChainSpectrumOptions& o);

// The library in force: the shipped one, or the shipped one with the file
// last given to useLibraryFile merged over it.
const NuclideLibrary& library();

// Merges `path` (a file in the shipped library's layout) over the shipped
// library for every later library() call; an empty path does nothing.
// "FILE:LINE: problem" when the file cannot be read or has a bad line.
std::optional<std::string> useLibraryFile(const std::string& path);

}  // namespace ge::cli
