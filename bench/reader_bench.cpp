// Reading a full-size spectrum from memory and drawing it: the work of one
// file open in the program, without the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/files/spectrum_reader.h"
#include "program/display/main_plot.h"
#include "program/files/read_spectrum.h"
#include "program/shell/operator.h"

namespace {

// Answers nothing and shows nothing: the boxes are not what is measured.
class SilentOperator final : public ge::Operator {
 public:
  void message(std::string_view, std::string_view) override {}
  bool okCancel(std::string_view, std::string_view) override { return true; }
  bool yesNo(std::string_view, std::string_view) override { return true; }
  std::string input(std::string_view, std::string_view, std::string_view) override { return "1"; }
};

class NoClock final : public ge::Clock {
 public:
  std::tm now() const override { return {}; }
};

// Counts shaped like a gamma spectrum: a falling continuum with noise, so the
// numbers have the usual 1 to 5 digits.
std::vector<int> typicalCounts() {
  std::mt19937 rng(7);
  std::vector<int> c(ge::kMaxChannels);
  for (int i = 0; i < ge::kMaxChannels; ++i) {
    const double mean = 20000.0 / (1 + i / 50.0) + 3;
    c[static_cast<std::size_t>(i)] = std::poisson_distribution<int>(mean)(rng);
  }
  return c;
}

std::string spmText() {
  std::string t = std::to_string(ge::kMaxChannels) + "\r\n";
  for (int v : typicalCounts()) t += std::to_string(v) + ",";
  return t;
}

std::string pmcaText() {
  std::string t =
      "<<PMCA SPECTRUM>>\r\nTAG - live_data\r\nDESCRIPTION - \r\nGAIN - 2\r\nTHRESHOLD - 0\r\n"
      "LIVE_MODE - 0\r\nPRESET_TIME - 3600\r\nLIVE_TIME - 3597.142\r\nREAL_TIME - 3600.002\r\n"
      "START_TIME - 12/01/2020 06:44:19\r\nSERIAL_NUMBER - 1168\r\n<<DATA>>\r\n";
  for (int v : typicalCounts()) t += std::to_string(v) + "\r\n";
  t += "<<END>>\r\n<<DP5 CONFIGURATION>>\r\nRESC=Y;\r\nMCAC=30000;\r\n<<DP5 CONFIGURATION END>>\r\n";
  return t;
}

void BM_ReadSpm30000Commas(benchmark::State& state) {
  const std::string text = spmText();
  for (auto _ : state) {
    ge::ReadResult r = ge::readSpm(text);
    benchmark::DoNotOptimize(r.spectrum.counts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSpm30000Commas)->Unit(benchmark::kMicrosecond);

void BM_ReadPmca30000Lines(benchmark::State& state) {
  const std::string text = pmcaText();
  for (auto _ : state) {
    ge::ReadResult r = ge::readPmca(text);
    benchmark::DoNotOptimize(r.spectrum.counts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPmca30000Lines)->Unit(benchmark::kMicrosecond);

// The redraw after a read: highest count over the range, label, scale.
void BM_Rajzpic1Whole30000(benchmark::State& state) {
  SilentOperator op;
  NoClock clock;
  auto s = ge::makeSession(op, clock);
  const std::vector<int> counts = typicalCounts();
  std::copy(counts.begin(), counts.end(), s->st.spektrum.begin() + 1);
  s->st.chancount = ge::kMaxChannels;
  for (auto _ : state) {
    ge::rajzpic1(*s, 1.0, 0, ge::kMaxChannels);
    benchmark::DoNotOptimize(s->st.ymax);
  }
}
BENCHMARK(BM_Rajzpic1Whole30000)->Unit(benchmark::kMicrosecond);

// The whole command on a file in the page cache: open, read, parse, commit, draw.
void BM_AdatbeoPmca30000File(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string name = "gammaeval_bench_30000.mca";
  std::ofstream(dir / name, std::ios::binary) << pmcaText();
  SilentOperator op;
  NoClock clock;
  auto s = ge::makeSession(op, clock);
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = name;
  for (auto _ : state) {
    ge::adatbeo(*s);
    benchmark::DoNotOptimize(s->st.chancount);
  }
  std::filesystem::remove(dir / name);
}
BENCHMARK(BM_AdatbeoPmca30000File)->Unit(benchmark::kMicrosecond);

}  // namespace
