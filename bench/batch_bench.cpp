// A whole batch evaluation as the operator starts it: 100 spectra of 8192
// channels, each read from disk, calibrated on the Th, K and U lines
// (mode 3), with 10 analysis lines fitted, and both result files written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/synthetic/synthetic_batch.h"
#include "program/analysis/batch.h"
#include "program/shell/operator.h"

namespace {

class QuietOperator final : public ge::Operator {
 public:
  void message(std::string_view, std::string_view) override { ++messages; }
  bool okCancel(std::string_view, std::string_view) override { return true; }
  bool yesNo(std::string_view, std::string_view) override { return true; }
  std::string input(std::string_view, std::string_view, std::string_view) override { return {}; }
  int messages = 0;
};

class ZeroClock final : public ge::Clock {
 public:
  std::tm now() const override { return {}; }
};

// The spectra are made once; only the evaluation is timed.
struct BatchFolder {
  std::filesystem::path dir;
  BatchFolder(int spectra, int lines) {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("gammaeval_batch_bench_" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    const std::string err =
        ge::writeSyntheticBatch(ge::largeBatch(spectra, lines), dir.string(), "bench.ana", 1, false);
    if (!err.empty()) throw std::runtime_error(err);
  }
  ~BatchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_BatchEvaluation(benchmark::State& state) {
  const int spectra = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const BatchFolder folder(spectra - 1, lines);  // one background plus samples
  int evaluated = 0;
  int failed = 0;
  for (auto _ : state) {
    QuietOperator op;
    ZeroClock clock;
    auto s = ge::makeSession(op, clock);
    s->st.anamappa = folder.dir.string() + "/";
    s->st.anafile = "bench.ana";
    const ge::BatchReport r = ge::runAnalysis(*s);
    evaluated = r.spectraEvaluated;
    failed = r.linesFailed + op.messages;
    benchmark::DoNotOptimize(r.linesFitted);
  }
  state.counters["spectra"] = evaluated;
  state.counters["failed"] = failed;
  state.counters["spectra/s"] =
      benchmark::Counter(static_cast<double>(evaluated), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_BatchEvaluation)->Args({100, 10})->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Kilobytes of /proc/self/status field `key` ("VmRSS:", "VmHWM:"), or 0.
long statusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// Ana files of 16 MiB that evaluate nothing: blank lines (0), unknown words
// (1), records of spectra that cannot be read (2). What the run keeps of
// them must stay within a few times the file: the peak memory above what
// the process held before is shown per byte of the file.
void BM_AnaFileThatEvaluatesNothing(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::size_t bytes = static_cast<std::size_t>(state.range(1)) << 20;
  const char* const unit[] = {"\n", "szo\n", "ter, nincs.spm, 0, 1, 1\n"};
  std::string text = "h\nh\nh\n";
  while (text.size() < bytes) text += unit[kind];
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("gammaeval_ana_bench_" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "big.ana", std::ios::binary) << text;
  text = std::string();
  double peakPerByte = 0;
  for (auto _ : state) {
    QuietOperator op;
    ZeroClock clock;
    auto s = ge::makeSession(op, clock);
    s->st.anamappa = dir.string() + "/";
    s->st.anafile = "big.ana";
    // The high-water mark starts again from what is held now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("VmRSS:");
    const ge::BatchReport r = ge::runAnalysis(*s);
    benchmark::DoNotOptimize(r.unknownWordsTotal);
    peakPerByte = static_cast<double>(statusKb("VmHWM:") - before) * 1024 / static_cast<double>(bytes);
  }
  state.counters["peak_bytes_per_file_byte"] = peakPerByte;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_AnaFileThatEvaluatesNothing)
    ->Args({0, 16})
    ->Args({1, 16})
    ->Args({2, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
