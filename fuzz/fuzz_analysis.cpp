// The automatic analysis and the nuclide library reader on arbitrary bytes.
// Byte 0 picks the mode:
//   0-63    the rest is a library file, read alone and merged over the shipped one;
//   64-255  the rest is a spectrum of 16-bit little-endian counts (the high
//           bits of byte 0 scale them up to the int32 range), analysed with a
//           given calibration or, when byte 0 is odd, calibrated automatically.
//           At most 1024 channels, so that the fuzzer runs many inputs a
//           second; the tests cover longer spectra up to 30000 channels.
// Every result must be a refusal with a reason or finite numbers throughout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis/analysis.h"
#include "engine/library/library_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzzLibrary(std::string_view text) {
  const auto own = ge::readNuclideLibrary(text, "fuzz.txt");
  check(own.ok() || (own.error && !own.error->empty()));
  const auto merged = ge::mergeNuclideLibrary(ge::shippedNuclideLibrary(), text, "fuzz.txt");
  if (!merged.ok()) check(merged.library.nuclides.size() == ge::shippedNuclideLibrary().nuclides.size());
  for (const auto& n : merged.library.nuclides)
    for (const auto& l : n.lines) check(std::isfinite(l.energyKev) && std::isfinite(l.emissionProbability));
  // A merged library must still drive an analysis safely.
  if (merged.ok()) {
    std::vector<int32_t> counts(512, 20);
    counts[200] = 5000;
    ge::AnalysisOptions o;
    o.library = &merged.library;
    o.autoCalibrate = {"natural"};
    (void)ge::analyzeSpectrum(counts, o);
  }
}

void fuzzSpectrum(uint8_t mode, const uint8_t* data, std::size_t size) {
  std::vector<int32_t> counts(std::min<std::size_t>(size / 2, 1024));
  const int shift = (mode >> 1) & 15;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int64_t v = static_cast<int64_t>(data[2 * i] | (data[2 * i + 1] << 8)) << shift;
    counts[i] = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
  }
  ge::AnalysisOptions o;
  if (mode & 1) o.autoCalibrate = {"natural"};
  else o.calibration = ge::ProgramCalibration{0.5, 0.0, 0.0};
  const auto r = ge::analyzeSpectrum(counts, o);
  if (!r.ok) {
    check(!r.refusal.empty() && r.peaks.empty());
    return;
  }
  check(std::isfinite(r.calibration.aa) && std::isfinite(r.calibration.bb) && std::isfinite(r.calibration.cc));
  check(std::isfinite(r.fwhm.w0) && std::isfinite(r.fwhm.w1) && std::isfinite(r.fwhm.w2));
  for (const auto& p : r.peaks)
    check(std::isfinite(p.centroid) && std::isfinite(p.centroidErr) && std::isfinite(p.energy) &&
          std::isfinite(p.energyErr) && std::isfinite(p.area) && std::isfinite(p.areaErr) &&
          std::isfinite(p.fwhmKev) && std::isfinite(p.significance) && p.regionFirst <= p.regionLast);
  for (auto i : r.unassigned) check(i < r.peaks.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if (mode < 64) fuzzLibrary(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  else fuzzSpectrum(mode, data + 1, size - 1);
  return 0;
}
