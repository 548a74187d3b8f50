// Reading an 8192-channel spectrum of each laboratory format from memory, and
// writing one: what opening or converting a file costs without the disk.
// The text formats compare with numpy.loadtxt on the same counts
// (bench/loadtxt_reference.py prints its time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "engine/formats/format_writers.h"

namespace {

std::string sample(const char* name) {
  std::ifstream in(std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const ge::Spectrum& mendocino() {
  static const ge::Spectrum s = ge::readSpe(sample("mendocino.spe"), {}).spectrum;
  return s;
}

// The 4096-channel CNF sample grown to 8192 channels: its spectrum block is
// the last one, so the channel count and 16 KiB of empty channels suffice.
std::string cnf8192() {
  std::string b = sample("halfmoonbay.cnf");
  const std::size_t block = 0x28600;
  b[block + 0x2A] = 0;
  b[block + 0x2B] = 0x20;
  b.append(4 * 4096, '\0');
  return b;
}

// IEC 61455 records of mendocino's counts: 58 header records, then 5 counts a record.
std::string iec8192() {
  const ge::Spectrum& s = mendocino();
  std::string t = "A004NUCICA   HPGE   0   0     0\r\nA004   595642.00   595798.00  8192\r\n"
                  "A00410/11/13 10:30:10 10/11/13 10:30:10\r\nA004 0.0 3.78444E-01 0.0 0.0\r\n";
  for (int r = 5; r <= 58; ++r) t += "A004\r\n";
  for (std::size_t i = 0; i < s.counts.size(); i += 5) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "A004%6zu", i);
    for (std::size_t j = i; j < i + 5; ++j)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%10d", j < s.counts.size() ? s.counts[j] : 0);
    t.append(line, static_cast<std::size_t>(n));
    t += "\r\n";
  }
  return t;
}

std::string tka8192() {
  std::string t = "595642\r\n595798\r\n";
  for (int32_t c : mendocino().counts) t += std::to_string(c) + "\r\n";
  return t;
}

void readBench(benchmark::State& state, ge::SpectrumFormat f, const std::string& bytes) {
  for (auto _ : state) {
    ge::ReadResult r = ge::readExtraFormat(f, bytes, {});
    benchmark::DoNotOptimize(r);
    if (!r.ok() || r.spectrum.counts.size() != 8192) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_ReadChn8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Chn, sample("mendocino.chn")); }
void BM_ReadSpcBinary8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Spc, sample("alcatraz.spc")); }
void BM_ReadCnf8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Cnf, cnf8192()); }
void BM_ReadN42_8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::N42, sample("mendocino.n42")); }
void BM_ReadSpe8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Spe, sample("mendocino.spe")); }
void BM_ReadSpcText8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Spc, sample("mendocino.spc")); }
void BM_ReadCsv8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Csv, sample("mendocino.csv")); }
void BM_ReadIec8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Iec, iec8192()); }
void BM_ReadTka8192(benchmark::State& s) { readBench(s, ge::SpectrumFormat::Tka, tka8192()); }

// An uncompressed N42 file: every channel a number in ChannelData.
void BM_ReadN42Uncompressed8192(benchmark::State& s) {
  std::string doc = ge::writeN42(mendocino());
  const std::size_t open = doc.find("<ChannelData");
  const std::size_t close = doc.find("</ChannelData>");
  std::string plain = "<ChannelData>";
  for (int32_t c : mendocino().counts) plain += std::to_string(c) + " ";
  doc.replace(open, close - open, plain);
  readBench(s, ge::SpectrumFormat::N42, doc);
}

void BM_SniffChn(benchmark::State& state) {
  const std::string b = sample("mendocino.chn");
  for (auto _ : state) benchmark::DoNotOptimize(ge::sniffFormat(b, "x.chn"));
}

void writeBench(benchmark::State& state, std::string (*write)(const ge::Spectrum&)) {
  for (auto _ : state) {
    std::string out = write(mendocino());
    benchmark::DoNotOptimize(out);
  }
}

void BM_WriteN42_8192(benchmark::State& s) { writeBench(s, ge::writeN42); }
void BM_WriteSpe8192(benchmark::State& s) { writeBench(s, ge::writeSpe); }
void BM_WriteCsv8192(benchmark::State& s) { writeBench(s, ge::writeCsv); }

}  // namespace

BENCHMARK(BM_ReadChn8192);
BENCHMARK(BM_ReadSpcBinary8192);
BENCHMARK(BM_ReadCnf8192);
BENCHMARK(BM_ReadN42_8192);
BENCHMARK(BM_ReadN42Uncompressed8192);
BENCHMARK(BM_ReadSpe8192);
BENCHMARK(BM_ReadSpcText8192);
BENCHMARK(BM_ReadCsv8192);
BENCHMARK(BM_ReadIec8192);
BENCHMARK(BM_ReadTka8192);
BENCHMARK(BM_SniffChn);
BENCHMARK(BM_WriteN42_8192);
BENCHMARK(BM_WriteSpe8192);
BENCHMARK(BM_WriteCsv8192);
