// The largest file each laboratory reader accepts (16 MiB, or 30000
// channels where the format holds nothing else), read from memory: what a
// hostile or merely huge file can cost. The N42 case is the one that was
// quadratic: 16 MiB of energy calibrations, the spectrum referring to every
// one of them by id.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_support.h"

namespace {

constexpr std::size_t kCap = ge::formats::kMaxFileBytes;
constexpr int kChannels = 30000;

std::string counts(const char* sep) {
  std::string t;
  for (int i = 0; i < kChannels; ++i) t += std::to_string(1000 + i % 977) + sep;
  return t;
}

// Calibration elements up to the cap, the spectrum referring to all of them
// (the last one listed first, so that every element is compared).
std::string n42Largest() {
  const std::string head = "<?xml version=\"1.0\"?>\n<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\n";
  const std::string data = "<ChannelData>" + counts(" ") + "</ChannelData>";
  // Elements e0..eN, none of them named by the reference list but the last;
  // the list names as many ids that do not exist first, so that a lookup
  // per element through the list costs their product.
  std::string cals, ids;
  int count = 0;
  while (head.size() + cals.size() + ids.size() + data.size() + 600 < kCap) {
    const std::string n = std::to_string(count++);
    cals += "<EnergyCalibration id=\"e" + n + "\"><CoefficientValues>0 0.4 0</CoefficientValues></EnergyCalibration>\n";
    ids += "r" + n + " ";
  }
  ids += "e" + std::to_string(count - 1);
  return head + cals + "<RadMeasurement id=\"m\"><Spectrum id=\"s\" energyCalibrationReference=\"" + ids +
         "\"><LiveTimeDuration>PT100S</LiveTimeDuration>" + data + "</Spectrum></RadMeasurement></RadInstrumentData>\n";
}

// 30000 counts after a remark section that fills the rest of the cap.
std::string speLargest() {
  const std::string tail = "$MEAS_TIM:\n100 100\n$DATA:\n0 " + std::to_string(kChannels - 1) + "\n" + counts("\n");
  std::string t = "$SPEC_ID:\nlargest\n$SPEC_REM:\n";
  const std::string line(1000, 'r');
  while (t.size() + tail.size() + line.size() + 1 < kCap) t += line + "\n";
  return t + tail;
}

std::string chnLargest() {
  std::string b(32, '\0');
  b[0] = static_cast<char>(0xFF);
  b[1] = static_cast<char>(0xFF);
  b[30] = static_cast<char>(kChannels & 0xFF);
  b[31] = static_cast<char>(kChannels >> 8);
  for (int i = 0; i < kChannels; ++i) {
    const std::uint32_t c = 1000u + static_cast<std::uint32_t>(i % 977);
    char four[4];
    std::memcpy(four, &c, 4);
    b.append(four, 4);
  }
  return b;
}

std::string tkaLargest() { return "100\r\n100\r\n" + counts("\r\n"); }

std::string csvLargest() {
  std::string t = "channel,counts\n";
  for (int i = 0; i < kChannels; ++i) t += std::to_string(i) + "," + std::to_string(1000 + i % 977) + "\n";
  return t;
}

void readLargest(benchmark::State& state, ge::SpectrumFormat f, const std::string& bytes) {
  for (auto _ : state) {
    ge::ReadResult r = ge::readExtraFormat(f, bytes, {});
    benchmark::DoNotOptimize(r);
    if (!r.ok() || r.spectrum.counts.size() != static_cast<std::size_t>(kChannels))
      state.SkipWithError(r.ok() ? "wrong channel count" : r.error->problem.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}

void BM_LargestN42(benchmark::State& s) {
  static const std::string b = n42Largest();
  readLargest(s, ge::SpectrumFormat::N42, b);
}
void BM_LargestSpe(benchmark::State& s) {
  static const std::string b = speLargest();
  readLargest(s, ge::SpectrumFormat::Spe, b);
}
void BM_LargestChn(benchmark::State& s) {
  static const std::string b = chnLargest();
  readLargest(s, ge::SpectrumFormat::Chn, b);
}
void BM_LargestTka(benchmark::State& s) {
  static const std::string b = tkaLargest();
  readLargest(s, ge::SpectrumFormat::Tka, b);
}
void BM_LargestCsv(benchmark::State& s) {
  static const std::string b = csvLargest();
  readLargest(s, ge::SpectrumFormat::Csv, b);
}

}  // namespace

BENCHMARK(BM_LargestN42)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestSpe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestChn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestTka)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestCsv)->Unit(benchmark::kMillisecond);
