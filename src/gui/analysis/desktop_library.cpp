#include "gui/analysis/desktop_library.h"

#include "engine/library/library_reader.h"
#include "program/activity/activity_files.h"

namespace ge::gui {

namespace {
struct InForce {
  std::optional<NuclideLibrary> merged;
  std::string file;
};
InForce& inForce() {
  static InForce s;
  return s;
}
}  // namespace

const NuclideLibrary& desktopLibrary() {
  return inForce().merged ? *inForce().merged : shippedNuclideLibrary();
}

const std::string& desktopLibraryFile() { return inForce().file; }

std::optional<std::string> useDesktopLibraryFile(const std::string& path) {
  if (path.empty()) {
    inForce() = {};
    return std::nullopt;
  }
  if (path == inForce().file) return std::nullopt;
  std::string text;
  if (auto problem = readTextFile(path, kLibraryMaxBytes, text)) return problem;
  LibraryReadResult r = mergeNuclideLibrary(shippedNuclideLibrary(), text, path);
  if (!r.ok()) return r.error;
  inForce().merged = std::move(r.library);
  inForce().file = path;
  return std::nullopt;
}

}  // namespace ge::gui
