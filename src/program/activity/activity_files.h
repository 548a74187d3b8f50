// The files of the activity chain as the command-line tool and the desktop
// read them: a spectrum of any format with its times and calibration, and
// the efficiency file (JSON) written and read back. Every problem is one
// message naming the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/activity/efficiency.h"
#include "engine/activity/sample_chain.h"
#include "engine/spectrum/spectrum.h"

namespace ge {

// The whole file, or "PATH: problem".
std::optional<std::string> readTextFile(const std::string& path, std::uintmax_t cap, std::string& out);

// A spectrum file of any format the readers know, or "PATH[:LINE]: problem".
std::optional<std::string> readSpectrumFile(const std::string& path, Spectrum& out);

// What the operator gives for a spectrum instead of, or besides, its file.
struct ChainSpectrumOptions {
  std::string calib;                 // "aa,bb,cc": E(ch) = aa ch + bb + cc ch^2
  std::string autoCalibrate;         // "natural" or source names "Eu-152,Ba-133": found without the gain
  std::string width;                 // "ssa,ssb": sigma(E) = ssa E + ssb keV instead of a fitted width model
  std::optional<double> liveTimeSeconds;  // instead of the file's (an spm count list holds none)
  std::optional<double> realTimeSeconds;
  std::optional<std::string> start;  // ISO date instead of the file's
};

// The spectrum ready for the chain: counts, times (from the options, else
// the file) and the calibration (`calib` when given, else `autoCalibrate`,
// else the file's, else found from the natural lines). "PATH: problem" when
// a time is missing or an option is malformed; `out` is then unchanged.
std::optional<std::string> chainSpectrum(const std::string& path, const ChainSpectrumOptions& options,
                                         ChainSpectrum& out, Spectrum* spectrum = nullptr);
std::optional<std::string> chainSpectrum(const std::string& path, const std::string& calib,
                                         const std::optional<std::string>& start, ChainSpectrum& out,
                                         Spectrum* spectrum = nullptr);

// Where the efficiency curve came from, written into its file.
struct EfficiencyProvenance {
  std::string spectrum;
  std::string certificate;
  std::string corrections;
  std::string measurementStart;
  double liveTimeSeconds = 0;
};

nlohmann::ordered_json efficiencyJson(const EfficiencyCurve& curve, const EfficiencyProvenance& from);

// The curve from an efficiency file, or "PATH: problem". A curve that gives
// an efficiency outside (1e-12, 1] anywhere in its energy range is refused.
// `curve` and `from` are left as they were on a problem.
std::optional<std::string> readEfficiencyFile(const std::string& path, EfficiencyCurve& curve,
                                              EfficiencyProvenance* from = nullptr);

// The same from the file's text; `path` only names it in messages.
std::optional<std::string> parseEfficiencyFile(const std::string& text, const std::string& path,
                                               EfficiencyCurve& curve, EfficiencyProvenance* from = nullptr);

}  // namespace ge
