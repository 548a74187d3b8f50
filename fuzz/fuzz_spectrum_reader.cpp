// The spectrum reader on arbitrary bytes. The first byte picks the type the
// chooser would have set (spm, xds, mca) and the answer to a PMCA table's
// question; the rest is the file. A read either gives a spectrum that fits
// the array or a located message, never anything in between.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kTypes[] = {"spm", "xds", "mca", ""};
  const ge::SpectrumFileFormat* chosen = ge::findFormatByName(kTypes[data[0] % 4]);
  // Answers 0..7 and one that is no number: most tables have 1..5 spectra.
  const int pick = (data[0] >> 2) % 9;
  const std::string answer = pick == 8 ? std::string("x") : std::to_string(pick);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  int asked = 0;
  ge::ReadOptions options;
  options.choose = [&](int spectra) {
    ++asked;
    check(spectra >= 1 && spectra <= ge::kMaxTableColumns - 2, "a table with an impossible number of spectra");
    return ge::parseSpectrumNumber(answer, spectra).index;
  };
  const ge::ReadResult read =
      ge::readSpectrum(bytes, chosen ? std::optional(chosen->format) : std::nullopt, options);
  if (read.ok()) {
    const ge::Spectrum& p = read.spectrum;
    check(!p.counts.empty(), "a spectrum read without counts");
    check(p.counts.size() <= static_cast<std::size_t>(ge::kMaxChannels), "more channels than the array holds");
    check(ge::findFormat(p.format) != nullptr, "a format without a row read");
    if (p.scanAxis) {
      const ge::ScanAxis& a = *p.scanAxis;
      check(std::isfinite(a.x1) && std::isfinite(a.dx) && std::isfinite(a.x1 - a.dx), "scan axis not finite");
    }
  } else {
    const std::string message = ge::describeReadError(*read.error, "f");
    check(!message.empty(), "empty message");
    check(read.error->unknownType || !read.error->problem.empty(), "a failure without a problem");
    // The line named is one of the file's lines.
    std::size_t lines = 1;
    for (char c : bytes) lines += (c == '\n' || c == '\r');
    check(read.error->line <= lines, "error line past the end of the file");
  }
  // A table asks its question once.
  check(asked <= 1, "the spectrum question asked twice in one read");
  return 0;
}
