#include "cli/activity_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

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

std::optional<std::string> writeWhole(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) return path + ": is a folder";
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  const fs::path tmp = dir / ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                              std::to_string(rd() % 1000000));
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return path + ": cannot be written (no folder, or no permission)";
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.flush();
    if (!f) {
      f.close();
      fs::remove(tmp, ec);
      return path + ": writing failed (disk full?)";
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return path + ": cannot be replaced (" + ec.message() + ")";
  }
  return std::nullopt;
}

}  // namespace ge::cli
