// Cost of loading nuclear data: the shipped library read from its text, a
// user file merged over it, the largest library the reader accepts, and the
// energy search the library command answers.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/library/library_query.h"
#include "engine/library/library_reader.h"

namespace {

void BM_ReadShippedLibrary(benchmark::State& state) {
  const std::string_view text = ge::shippedNuclideLibraryText();
  std::size_t nuclides = 0;
  for (auto _ : state) {
    const auto r = ge::readNuclideLibrary(text, "nuclides.txt");
    nuclides = r.library.nuclides.size();
    benchmark::DoNotOptimize(r.library.nuclides.data());
  }
  state.counters["nuclides"] = static_cast<double>(nuclides);
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadShippedLibrary)->Unit(benchmark::kMillisecond);

void BM_MergeUserFile(benchmark::State& state) {
  const auto& base = ge::shippedNuclideLibrary();
  const std::string user =
      "source lab file\nnuclide Cs-137 30.05 0.08 y\n  661.657 0.003 85.1 0.2 g\n"
      "nuclide Xx-1 2 0.1 h\n  evaluation own\n  123.4 0.1 50 2 g Yy-1 1 0\n";
  for (auto _ : state) {
    const auto r = ge::mergeNuclideLibrary(base, user, "mine.txt");
    benchmark::DoNotOptimize(r.library.nuclides.data());
  }
}
BENCHMARK(BM_MergeUserFile)->Unit(benchmark::kMillisecond);

// The reader's cap: 5000 nuclides of 20 lines each (about 3.6 MB, under the
// 4 MiB limit), so the load time stays bounded whatever file a user gives.
void BM_ReadLargestLibrary(benchmark::State& state) {
  std::string text = "source generated\n";
  for (int n = 0; n < 5000; ++n) {
    text += "nuclide N" + std::to_string(n) + "-1 12.5 0.1 d from P-1 0.5\n  evaluation generated\n";
    text += "  daughter D-1 100 B-\n";
    for (int l = 0; l < 20; ++l)
      text += "  " + std::to_string(50 + 97 * l + n % 7) + ".125 0.002 " + std::to_string(1 + l) +
              ".5 0.05 g D-1 " + std::to_string(l + 1) + " 0\n";
  }
  for (auto _ : state) {
    const auto r = ge::readNuclideLibrary(text, "big.txt");
    if (!r.ok()) state.SkipWithError(r.error->c_str());
    benchmark::DoNotOptimize(r.library.nuclides.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadLargestLibrary)->Unit(benchmark::kMillisecond);

void BM_SearchEnergy(benchmark::State& state) {
  const auto& lib = ge::shippedNuclideLibrary();
  for (auto _ : state) {
    const auto near = ge::linesNear(lib, 351.9, 2.0);
    benchmark::DoNotOptimize(near.data());
  }
}
BENCHMARK(BM_SearchEnergy)->Unit(benchmark::kMicrosecond);

}  // namespace
