// ORTEC CHN: a 32-byte header, the counts, an optional 512-byte trailer.
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kTrailerBytes = 512;

// Header: int16 -1, MCA number, segment, "ss" seconds, uint32 real and live
// time in 20 ms ticks, "ddMMMyy" and a century flag ('1' = 2000s), "hhmm",
// uint16 channel offset and channel count.
std::optional<ReadProblem> readHeader(const Bytes& b, Spectrum& s, uint16_t& channels) {
  if (!b.has(0, kHeaderBytes))
    return problemAt(0, "file of " + std::to_string(b.size()) + " bytes ends inside the 32-byte CHN header");
  if (b.i16(0) != -1) return problemAt(0, "first word is " + std::to_string(b.i16(0)) + ", not the CHN mark -1");
  channels = b.u16(30);
  if (channels == 0 || channels > kMaxChannels)
    return problemAt(0, "channel count " + std::to_string(channels) + " at byte 30 is not between 1 and " +
                            std::to_string(kMaxChannels));
  if (b.u16(28) != 0) s.warnings.push_back("channel offset " + std::to_string(b.u16(28)) + " not applied");
  return setTimes(s, b.u32(12) / 50.0, b.u32(8) / 50.0, 0, " at byte 8");
}

int twoDigitField(const Bytes& b, std::size_t o) {
  const auto d = [&b](std::size_t i) { return static_cast<int>(b.u8(i)) - '0'; };
  if (d(o) < 0 || d(o) > 9 || d(o + 1) < 0 || d(o + 1) > 9) return -1;
  return d(o) * 10 + d(o + 1);
}

void readStart(const Bytes& b, Spectrum& s) {
  const int day = twoDigitField(b, 16), year = twoDigitField(b, 21);
  const int month = monthFromAbbreviation(b.view().substr(18, 3));
  const int hour = twoDigitField(b, 24), minute = twoDigitField(b, 26), second = twoDigitField(b, 6);
  const int century = b.u8(23) == '1' ? 2000 : 1900;
  s.startTime = isoDateTime(century + year, month, day, hour, minute, second);
  if (s.startTime.empty() && b.u8(16) != 0)
    s.warnings.push_back("start date " + quoted(b.view().substr(16, 12)) + " not understood");
}

std::optional<ReadProblem> readCounts(const Bytes& b, uint16_t channels, Spectrum& s) {
  const std::size_t need = kHeaderBytes + 4u * channels;
  if (!b.has(0, need))
    return problemAt(0, "file of " + std::to_string(b.size()) + " bytes ends before the last of " +
                            std::to_string(channels) + " counts (needs " + std::to_string(need) + " bytes)");
  if (const auto bad = readCountBlock(b, kHeaderBytes, channels, s.counts)) {
    const std::size_t o = kHeaderBytes + 4 * *bad;
    return problemAt(0, "count " + std::to_string(b.u32(o)) + " of channel " + std::to_string(*bad + 1) +
                            " at byte " + std::to_string(o) + " is larger than 2147483647");
  }
  return std::nullopt;
}

// A description: length byte, then up to 63 characters.
std::string description(const Bytes& b, std::size_t o) {
  const std::size_t n = b.u8(o);
  if (n == 0 || n > 63) return {};
  return b.text(o + 1, n);
}

// Trailer: int16 -101 (linear) or -102 (quadratic), then energy offset, slope,
// quadratic term and FWHM (channels) offset, slope, quadratic term as floats;
// detector description at 256, sample description at 320.
void readTrailer(const Bytes& b, std::size_t at, Spectrum& s) {
  if (!b.has(at, 2)) return;
  const int16_t kind = b.i16(at);
  if (kind != -101 && kind != -102) {
    s.warnings.push_back("bytes after the counts are no CHN trailer (mark " + std::to_string(kind) + "); ignored");
    return;
  }
  if (!b.has(at, kTrailerBytes)) {
    s.warnings.push_back("CHN trailer cut short after " + std::to_string(b.size() - at) + " bytes; ignored");
    return;
  }
  std::vector<double> energy = {b.f32(at + 4), b.f32(at + 8)};
  if (kind == -102) energy.push_back(b.f32(at + 12));
  std::vector<double> width = {b.f32(at + 16), b.f32(at + 20), b.f32(at + 24)};
  const bool noEnergy = energy[0] == 0 && energy[1] == 0;
  if (!noEnergy) setEnergyCalibration(s, energy, "energy calibration in the CHN trailer");
  // Analysers that keep no width leave zeros, or a constant 1 channel, which no detector has.
  const bool noWidth = width[1] == 0 && width[2] == 0 && (width[0] == 0 || width[0] == 1);
  if (s.energyCalibration && !noWidth) {
    while (width.size() > 1 && width.back() == 0) width.pop_back();
    s.fwhmCalibration = fwhmChannelsToKev(width, s.energyCalibration->coefficients);
  }
  s.detector = description(b, at + 256);
  s.title = description(b, at + 320);
}

}  // namespace

ReadResult readChn(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  const Bytes b(bytes);
  ReadResult out;
  Spectrum& s = out.spectrum;
  s.format = SpectrumFormat::Chn;
  uint16_t channels = 0;
  if (auto e = readHeader(b, s, channels)) return failure(*e);
  readStart(b, s);
  if (auto e = readCounts(b, channels, s)) return failure(*e);
  readTrailer(b, kHeaderBytes + 4u * channels, s);
  return out;
}

}  // namespace ge
