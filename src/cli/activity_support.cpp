#include "cli/activity_support.h"

#include <ctime>

#include "engine/activity/plausibility.h"
#include "engine/files/file_system.h"
#include "engine/library/library_reader.h"

namespace ge::cli {

namespace {
std::optional<NuclideLibrary>& mergedLibrary() {
  static std::optional<NuclideLibrary> lib;
  return lib;
}
}  // namespace

const NuclideLibrary& library() { return mergedLibrary() ? *mergedLibrary() : shippedNuclideLibrary(); }

std::optional<std::string> useLibraryFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string text;
  if (auto problem = readTextFile(path, kLibraryMaxBytes, text)) return problem;
  LibraryReadResult merged = mergeNuclideLibrary(shippedNuclideLibrary(), text, path);
  if (!merged.ok()) return merged.error;
  mergedLibrary() = std::move(merged.library);
  return std::nullopt;
}

void addSpectrumOptions(CLI::App* sub, ChainSpectrumOptions& o) {
  CLI::Option* calib = sub->add_option("--calib", o.calib, "Energy calibration aa,bb,cc instead of the file's");
  sub->add_option("--auto-calibrate", o.autoCalibrate,
                  "Find the calibration from the lines of natural background (natural) or of named sources "
                  "(e.g. Eu-152,Ba-133), without knowing the gain")
      ->excludes(calib);
  sub->add_option("--width", o.width, "Width line sigma(E) = ssa*E + ssb keV instead of a fitted width model");
  sub->add_option("--live-time", o.liveTimeSeconds, "Live time (s) instead of the file's (an spm file holds none)");
  sub->add_option("--real-time", o.realTimeSeconds, "Real time (s) instead of the file's");
  sub->add_option("--start,--start-date", o.start, "Start of the count (YYYY-MM-DDTHH:MM:SS) instead of the file's");
}

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::optional<std::string> sampleProblem(const std::string& file, const ChainSpectrum& spectrum,
                                         std::optional<std::int64_t> reference, std::optional<std::int64_t> seal) {
  auto problem = timingProblem(spectrum.timing);
  if (!problem) problem = sampleDatesProblem(spectrum.timing.start, reference, seal, nowSeconds());
  if (problem) return file + ": " + *problem;
  return std::nullopt;
}

std::optional<std::string> writeWhole(const std::string& path, const std::string& bytes,
                                      const std::vector<std::string>& inputs) {
  const ReplaceProblem problem = replaceFileChecked(realFileSystem(), path, bytes, inputs);
  if (problem == ReplaceProblem::None) return std::nullopt;
  return path + ": not written: " + describeReplaceProblem(problem);
}

}  // namespace ge::cli
