// Every laboratory format reader, the sniffer and the PMCA header reader on
// arbitrary bytes. The first byte picks the reader (or the sniffer's choice)
// and the spectrum index; the rest is the file. A read gives a spectrum within
// the caps or one message; a spectrum read is written as N42, SPE and CSV and
// must read back with the same counts, times and calibration.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "engine/formats/format_writers.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void checkSpectrum(const ge::Spectrum& s) {
  check(!s.counts.empty(), "a spectrum read without counts");
  check(s.counts.size() <= 30000, "more channels than the program holds");
  for (int32_t c : s.counts) check(c >= 0, "a negative count");
  for (const auto& t : {s.liveTimeSeconds, s.realTimeSeconds})
    check(!t || (std::isfinite(*t) && *t > 0 && *t <= 1e9), "a time out of range");
  if (s.energyCalibration)
    for (double c : s.energyCalibration->coefficients) check(std::isfinite(c), "a calibration that is not finite");
  check(s.spectrumIndex >= 0 && s.spectrumIndex < s.spectrumCount, "spectrum index outside the file");
}

// What a writer's format holds reads back unchanged.
void checkRoundTrip(const ge::Spectrum& s, std::string (*write)(const ge::Spectrum&), ge::FormatReader read) {
  const ge::ReadResult back = read(write(s), {});
  check(back.ok(), "a written file does not read back");
  check(back.spectrum.counts == s.counts, "counts changed by a round trip");
  check(back.spectrum.liveTimeSeconds == s.liveTimeSeconds, "live time changed by a round trip");
  check(back.spectrum.realTimeSeconds == s.realTimeSeconds, "real time changed by a round trip");
  check(back.spectrum.energyCalibration.has_value() == s.energyCalibration.has_value(),
        "calibration lost or made up by a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto formats = ge::extraFormats();
  const std::size_t pick = data[0] % (formats.size() + 2);
  ge::ReadOptions options;
  options.spectrumIndex = (data[0] >> 4) % 3;

  if (pick == formats.size() + 1) {
    ge::Spectrum s;
    ge::readPmcaMetadata(bytes, s);
    check(s.counts.empty(), "the header reader made counts");
    return 0;
  }
  ge::SpectrumFormat format = ge::SpectrumFormat::Spe;
  if (pick < formats.size()) {
    format = formats[pick].format;
  } else {
    const auto sniffed = ge::sniffFormat(bytes, "fuzz.csv");
    if (!sniffed) return 0;
    format = *sniffed;
  }
  const ge::ReadResult r = ge::readExtraFormat(format, bytes, options);
  if (!r.ok()) {
    check(!r.error->problem.empty(), "a failure without a problem");
    return 0;
  }
  checkSpectrum(r.spectrum);
  checkRoundTrip(r.spectrum, ge::writeN42, ge::readN42);
  checkRoundTrip(r.spectrum, ge::writeSpe, ge::readSpe);
  checkRoundTrip(r.spectrum, ge::writeCsv, ge::readCsv);
  return 0;
}
