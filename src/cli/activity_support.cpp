#include "cli/activity_support.h"

#include <ctime>

#include "engine/activity/plausibility.h"
#include "engine/files/file_system.h"
#include "engine/library/library_reader.h"

namespace ge::cli {

const NuclideLibrary& library() { return shippedNuclideLibrary(); }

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
