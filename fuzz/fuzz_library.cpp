// The nuclide library reader on arbitrary bytes: read alone, merged over the
// shipped library, then asked what the program asks of it (cascades, the
// lines near an energy). A refusal must carry a located reason and leave the
// shipped library as it was; an accepted file must hold finite, bounded
// values and level numbers that let the cascade walk end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/library/library_query.h"
#include "engine/library/library_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkLibrary(const ge::NuclideLibrary& lib) {
  check(lib.nuclides.size() <= ge::kLibraryMaxNuclides);
  for (const auto& n : lib.nuclides) {
    check(std::isfinite(n.halfLifeSeconds) && n.halfLifeSeconds >= 0);
    check(n.branchingFromParent > 0 && n.branchingFromParent <= 1);
    check(n.lines.size() <= ge::kLibraryMaxLinesPerNuclide);
    for (const auto& d : n.daughters) check(d.fraction > 0 && d.fraction <= 1);
    for (const auto& l : n.lines) {
      check(std::isfinite(l.energyKev) && l.energyKev > 0);
      check(std::isfinite(l.emissionProbability) && l.emissionProbability > 0);
      check(l.levelFrom < 0 || (l.levelTo >= 0 && l.levelTo < l.levelFrom));
    }
    // The cascade walk on the first lines (all pairs would make a large
    // nuclide slow to fuzz).
    const std::size_t k = std::min<std::size_t>(n.lines.size(), 16);
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = 0; j < k; ++j)
        check(ge::inCascade(n, n.lines[i], n.lines[j]) == ge::inCascade(n, n.lines[j], n.lines[i]));
  }
  for (const auto& m : ge::linesNear(lib, 661.66, 5.0)) check(std::abs(m.distanceKev) <= 5.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto own = ge::readNuclideLibrary(text, "fuzz.txt");
  if (own.ok()) checkLibrary(own.library);
  else check(own.error->rfind("fuzz.txt:", 0) == 0);
  const auto& base = ge::shippedNuclideLibrary();
  const auto merged = ge::mergeNuclideLibrary(base, text, "fuzz.txt");
  if (merged.ok()) {
    checkLibrary(merged.library);
  } else {
    check(merged.error->rfind("fuzz.txt:", 0) == 0);
    check(merged.library.nuclides.size() == base.nuclides.size() && merged.library.source == base.source);
  }
  return 0;
}
