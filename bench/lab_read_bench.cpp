// A laboratory file taken the whole way: read from disk into the program's
// session (content recognised, counts and calibration committed, the plot
// model redrawn), and converted in memory as `gammaeval-cli convert` does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/files/format_table.h"
#include "engine/formats/format_writers.h"
#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace {

const std::string kFolder = std::string(GAMMAEVAL_TEST_DATA) + "/formats/";

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void programRead(benchmark::State& state, const char* name) {
  ge::ScriptedOperator op;
  ge::FixedClock clock{std::tm{}};
  auto s = ge::makeSession(op, clock);
  ge::startup(*s);
  s->form.controls["Text1"].caption = kFolder;
  s->form.controls["Text2"].caption = name;
  s->st.filetip = std::string(ge::kOtherFormatsType);
  for (auto _ : state) {
    const bool ok = ge::loadSpectrumFile(*s);
    benchmark::DoNotOptimize(ok);
  }
  if (!op.messages().empty()) state.SkipWithError(op.messages().back().c_str());
}

void BM_ProgramReadsChn8192(benchmark::State& s) { programRead(s, "mendocino.chn"); }
void BM_ProgramReadsN42_8192(benchmark::State& s) { programRead(s, "mendocino.n42"); }
void BM_ProgramReadsSpe8192(benchmark::State& s) { programRead(s, "mendocino.spe"); }

void BM_ConvertChnToN42_8192(benchmark::State& state) {
  const std::string bytes = bytesOf(kFolder + "mendocino.chn");
  for (auto _ : state) {
    const ge::ReadResult r = ge::readSpectrumAs(bytes, "mendocino.chn", std::nullopt);
    std::string out = ge::writeN42(r.spectrum);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_ProgramReadsChn8192);
BENCHMARK(BM_ProgramReadsN42_8192);
BENCHMARK(BM_ProgramReadsSpe8192);
BENCHMARK(BM_ConvertChnToN42_8192);
