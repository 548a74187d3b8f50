// Canberra CNF (CAM) files: a block directory, then blocks that each start
// with a 48-byte header naming their kind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

constexpr uint32_t kAcquisitionBlock = 0x12000;
constexpr uint32_t kSampleBlock = 0x12001;
constexpr uint32_t kSpectrumBlock = 0x12005;
constexpr std::size_t kDirectory = 0x70;
constexpr std::size_t kDirectoryEntry = 0x30;
constexpr std::size_t kDirectoryEnd = 0x800;  // the first block starts here
// 1858-11-17 (the CAM clock's origin) in seconds before 1970-01-01.
constexpr double kCamOriginSeconds = 3506716800.0;

std::string at(std::size_t offset) { return " at byte " + std::to_string(offset); }

// Offset of the first block of a kind listed in the directory, checked to
// hold its header and to repeat the kind there.
std::optional<std::size_t> findBlock(const Bytes& b, uint32_t kind) {
  for (std::size_t e = kDirectory; e + kDirectoryEntry <= kDirectoryEnd && b.has(e, kDirectoryEntry); e += kDirectoryEntry) {
    if (b.u32(e) != kind) continue;
    const std::size_t pos = b.u32(e + 10);
    if (b.has(pos, kDirectoryEntry) && b.u32(pos) == kind) return pos;
  }
  return std::nullopt;
}

// A float in the CAM (PDP-11) layout: the two 16-bit halves of an IEEE float
// swapped, and the value four times too large.
double camFloat(const Bytes& b, std::size_t o) {
  const uint32_t bits = (static_cast<uint32_t>(b.u16(o)) << 16) | b.u16(o + 2);
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return static_cast<double>(f) / 4.0;
}

// A duration: a negative count of 100 ns ticks, or with the top byte 0x80 a
// count of years (millions of years when byte 4 is 1).
double camDuration(const Bytes& b, std::size_t o) {
  if (b.u8(o + 7) == 0x80) {
    const double years = static_cast<int32_t>(b.u32(o)) * (b.u8(o + 4) == 1 ? 1e6 : 1.0);
    return std::abs(years) * 31557600.0;
  }
  return std::abs(static_cast<double>(static_cast<int64_t>(b.u64(o)))) / 1e7;
}

struct AcquisitionBlock {
  std::size_t pos = 0, head = 0, record = 0, times = 0;
};

std::optional<ReadProblem> locateAcquisition(const Bytes& b, AcquisitionBlock& a) {
  const auto pos = findBlock(b, kAcquisitionBlock);
  if (!pos) return problemAt(0, "no acquisition block (0x12000) listed in the block directory");
  a.pos = *pos;
  a.head = b.u16(*pos + 0x10);
  // A block that continues another keeps its records at once after the header.
  const uint16_t flags = b.u16(*pos + 0x04);
  a.record = flags == 0x700 || flags == 0x300 ? 0 : b.u16(*pos + 0x22);
  a.times = b.u16(*pos + 0x24);
  if (!b.has(*pos + a.head + a.record, 0x2E4) || !b.has(*pos + a.head + a.times, 0x19))
    return problemAt(0, "acquisition block" + at(*pos) + " reaches past the end of the file");
  return std::nullopt;
}

// Start (100 ns ticks since 1858-11-17), real and live time follow the byte at the time offset.
std::optional<ReadProblem> readCnfTimes(const Bytes& b, const AcquisitionBlock& a, Spectrum& s) {
  const std::size_t t = a.pos + a.head + a.times;
  const uint64_t ticks = b.u64(t + 1);
  if (ticks != 0) {
    s.startTime = isoFromUnixSeconds(static_cast<double>(ticks) / 1e7 - kCamOriginSeconds);
    if (s.startTime.empty()) s.warnings.push_back("start time" + at(t + 1) + " out of range");
  }
  return setTimes(s, camDuration(b, t + 0x11), camDuration(b, t + 9), 0, at(t + 9));
}

// c0 + c1 n + c2 n^2 + ... of the channel number n = k + 1, as a polynomial of k.
std::vector<double> fromChannelNumbers(const std::vector<double>& c) {
  std::vector<double> out(c.size(), 0.0);
  for (std::size_t i = 0; i < c.size(); ++i) {
    double binomial = 1;  // C(i, j)
    for (std::size_t j = 0; j <= i; ++j) {
      out[j] += c[i] * binomial;
      binomial = binomial * static_cast<double>(i - j) / static_cast<double>(j + 1);
    }
  }
  return out;
}

// Energy calibration: four CAM floats at 0x44 of the record, a polynomial of
// the channel number, which counts from 1 for the first stored count (files
// converted from CNF by other software keep the coefficients and put an empty
// channel 0 before the counts; peaks of known lines agree with that
// numbering). Peak width FWHM = a + b sqrt(E) (keV) at 0xDC.
void readCnfCalibration(const Bytes& b, const AcquisitionBlock& a, Spectrum& s) {
  const std::size_t r = a.pos + a.head + a.record;
  std::vector<double> energy;
  for (std::size_t i = 0; i < 4; ++i) energy.push_back(camFloat(b, r + 0x44 + 4 * i));
  if (std::any_of(energy.begin(), energy.end(), [](double v) { return v != 0; }))
    setEnergyCalibration(s, fromChannelNumbers(energy), "energy calibration" + at(r + 0x44));
  const double w0 = camFloat(b, r + 0xDC), w1 = camFloat(b, r + 0xE0);
  if (!s.energyCalibration || (w0 == 0 && w1 == 0) || !std::isfinite(w0) || !std::isfinite(w1)) return;
  // The square-root law has no exact polynomial form: a parabola in the
  // channel index fitted over the spectrum stands in for it.
  std::vector<std::pair<double, double>> points;
  const double last = static_cast<double>(s.counts.size() - 1);
  for (int i = 0; i <= 64; ++i) {
    const double k = last * i / 64;
    const double e = (*s.energyCalibration)(k);
    if (e > 0) points.emplace_back(k, w0 + w1 * std::sqrt(e));
  }
  if (auto fit = fitPolynomial(points, 2)) {
    s.fwhmCalibration = *fit;
    s.warnings.push_back("peak width " + shortestText(w0) + " + " + shortestText(w1) +
                         " sqrt(E) keV stored as a parabola in the channel");
  }
}

std::string cnfDetector(const Bytes& b, const AcquisitionBlock& a) {
  const std::size_t r = a.pos + a.head + a.record;
  std::string out;
  for (const std::string& part : {b.text(r + 0x2DC, 8), b.text(r + 0x108, 16), b.text(r + 0x9C, 24)})
    if (!part.empty()) out += (out.empty() ? "" : " / ") + part;
  return out;
}

std::optional<ReadProblem> readCnfCounts(const Bytes& b, Spectrum& s) {
  const auto pos = findBlock(b, kSpectrumBlock);
  if (!pos) return problemAt(0, "no spectrum block (0x12005) listed in the block directory");
  if (!b.has(*pos, 0x2C)) return problemAt(0, "spectrum block" + at(*pos) + " ends inside its header");
  const std::size_t channels = b.u16(*pos + 0x2A);
  if (channels < 1 || channels > static_cast<std::size_t>(kMaxChannels))
    return problemAt(0, "channel count " + std::to_string(channels) + at(*pos + 0x2A) + " is not between 1 and " +
                            std::to_string(kMaxChannels));
  const std::size_t data = *pos + b.u16(*pos + 0x10) + b.u16(*pos + 0x28);
  if (!b.has(data, 4 * channels))
    return problemAt(0, "file of " + std::to_string(b.size()) + " bytes ends before the last of " +
                            std::to_string(channels) + " counts starting" + at(data));
  if (const auto bad = readCountBlock(b, data, channels, s.counts)) {
    const std::size_t o = data + 4 * *bad;
    return problemAt(0, "count " + std::to_string(b.u32(o)) + " of channel " + std::to_string(*bad + 1) + at(o) +
                            " is larger than 2147483647");
  }
  return std::nullopt;
}

std::string cnfTitle(const Bytes& b) {
  const auto pos = findBlock(b, kSampleBlock);
  if (!pos) return {};
  const std::size_t t = *pos + b.u16(*pos + 0x10);
  return b.has(t, 64) ? b.text(t, 64) : std::string();
}

}  // namespace

ReadResult readCnf(std::string_view bytes, const ReadOptions& options) {
  if (auto e = requireSingleSpectrum(options)) return failure(*e);
  const Bytes b(bytes);
  if (!b.has(0, kDirectory + kDirectoryEntry))
    return failure(0, "file of " + std::to_string(b.size()) + " bytes ends before the CNF block directory");
  ReadResult out;
  Spectrum& s = out.spectrum;
  s.format = SpectrumFormat::Cnf;
  AcquisitionBlock a;
  if (auto e = locateAcquisition(b, a)) return failure(*e);
  if (auto e = readCnfCounts(b, s)) return failure(*e);
  if (auto e = readCnfTimes(b, a, s)) return failure(*e);
  readCnfCalibration(b, a, s);
  s.detector = cnfDetector(b, a);
  s.title = cnfTitle(b);
  return out;
}

}  // namespace ge
