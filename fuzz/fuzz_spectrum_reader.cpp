// The spectrum reader on arbitrary bytes. The first byte picks the type the
// chooser would have set (spm, xds, mca) and the answer to a PMCA table's
// question; the rest is the file. A read either gives a spectrum that fits
// the array or a located message, never anything in between.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "program/files/spectrum_reader.h"
#include "program/shell/scripted_operator.h"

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
  const char* filetip = kTypes[data[0] % 4];
  // Answers 0..7 and one that is no number: most tables have 1..5 spectra.
  const int pick = (data[0] >> 2) % 9;
  const std::string answer = pick == 8 ? std::string("x") : std::to_string(pick);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ge::ScriptedOperator op;
  op.inputAnswers = {answer};
  const ge::SpectrumRead read = ge::readSpectrum(bytes, filetip, op);
  if (read.ok()) {
    const ge::ParsedSpectrum& p = read.spectrum;
    check(!p.counts.empty(), "a spectrum read without counts");
    check(p.counts.size() <= static_cast<std::size_t>(ge::kMaxChannels), "more channels than the array holds");
    check(p.filetip == "mca" || p.filetip == "spm" || p.filetip == "xds", "unknown filetip read");
    check(std::isfinite(p.x1) && std::isfinite(p.dx) && std::isfinite(p.x1 - p.dx), "scan axis not finite");
  } else {
    const std::string message = ge::describeReadError(*read.error, "f");
    check(!message.empty(), "empty message");
    check(read.error->unknownType || !read.error->problem.empty(), "a failure without a problem");
    // The line named is one of the file's lines.
    std::size_t lines = 1;
    for (char c : bytes) lines += (c == '\n' || c == '\r');
    check(read.error->line <= lines, "error line past the end of the file");
  }
  // At most the data line and the table question reach the operator.
  check(op.shown.size() <= 2, "more than two boxes for one read");
  return 0;
}
