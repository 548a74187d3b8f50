// A whole batch evaluation as the operator starts it: 100 spectra of 8192
// channels, each read from disk, calibrated on the Th, K and U lines
// (mode 3), with 10 analysis lines fitted, and both result files written.
#include <benchmark/benchmark.h>

#include <filesystem>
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

}  // namespace
