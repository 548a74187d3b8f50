// What the efficiency and activity commands share besides the activity
// files: files written whole or not at all, and the library.
#pragma once

#include <optional>
#include <string>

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

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, so that a reader never sees half a file and a failure leaves what
// was there. "PATH: problem" on failure.
std::optional<std::string> writeWhole(const std::string& path, const std::string& bytes);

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
