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

// The library shipped with the program.
const NuclideLibrary& library();

}  // namespace ge::cli
