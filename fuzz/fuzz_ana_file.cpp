// The ana-file reader on arbitrary bytes, and the batch run over them. Byte 0
// picks the mode: even, the reader alone, record by record as the batch run
// would feed it (the number of lines and the line mode follow the "vonal"
// records read); odd, the whole batch run `analizis` on the file in a
// scratch folder holding a small spectrum "a.spm", whose result files must
// then hold no "nan" or "inf" outside the names, no control character but
// the line end, and nothing but UTF-8.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/batch/ana_file.h"
#include "engine/text/shown_text.h"
#include "program/analysis/batch.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "written_file_checks.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool isFinite(double v) { return std::isfinite(v); }

void readAll(std::string_view bytes) {
  ge::AnaReader reader(bytes);
  ge::AnaContext ctx;
  std::size_t lines = 1;
  for (char c : bytes) lines += (c == '\n' || c == '\r');
  std::size_t steps = 0;
  while (!reader.atEnd()) {
    check(++steps <= bytes.size() + 1, "a record read that does not move on");
    const ge::AnaStep step = reader.next(ctx);
    if (step.error) {
      check(!step.error->problem.empty(), "an error without a problem");
      check(step.error->line <= lines, "an error line past the end of the file");
      return;
    }
    if (step.atEnd()) return;
    const ge::AnaRecord& rec = *step.record;
    if (const auto* v = std::get_if<ge::AnaVonal>(&rec)) {
      check(v->n >= 0 && v->n <= ge::kMaxRecords, "more lines than the tables hold");
      check(v->lines.size() == static_cast<std::size_t>(v->n), "a vonal record without its lines");
      check(isFinite(v->k), "vonal channel count not finite");
      for (const ge::AnaLine& l : v->lines)
        check(isFinite(l.energia) && isFinite(l.hatasfok) && isFinite(l.hozam) && isFinite(l.eps0) &&
                  isFinite(l.mu),
              "a line value not finite");
      ctx.nvonal = v->n;
      ctx.lineMode = v->lineMode;
    } else if (const auto* h = std::get_if<ge::AnaHatasfok>(&rec)) {
      check(h->values.size() == static_cast<std::size_t>(ctx.nvonal), "hatasfok without nvonal values");
      for (float x : h->values) check(isFinite(x), "an efficiency not finite");
    } else if (const auto* c = std::get_if<ge::AnaKalabc>(&rec)) {
      check(isFinite(c->aa) && isFinite(c->bb) && isFinite(c->cc), "kalabc not finite");
    } else if (const auto* m = std::get_if<ge::AnaMeasurement>(&rec)) {
      check(m->specnev.size() <= ge::kMaxAnaField, "a file name longer than a field");
      check(isFinite(m->ido) && isFinite(m->tomeg) && isFinite(m->calibMode), "a record value not finite");
      check(m->y.has_value() == (m->kind != ge::AnaMeasurement::Hatter && ctx.lineMode == 1),
            "attenuation value where the line mode has none");
    } else if (const auto* e = std::get_if<ge::AnaErosit>(&rec)) {
      check(isFinite(e->k), "erosit not finite");
    }
  }
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ScratchFolder {
  explicit ScratchFolder(fs::path p) : path(std::move(p)) {}
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void runBatch(std::string_view bytes) {
  // One folder and one session for the whole fuzzing run; the folder goes
  // when the run ends.
  static const ScratchFolder scratch([] {
    // In memory where there is such a folder: the result files are synced
    // after every spectrum.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "gammaeval-fuzz-ana-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    std::ofstream spm(fs::path(tmpl) / "a.spm", std::ios::binary);
    spm << "64\n";
    for (int i = 1; i <= 64; ++i) {
      const double t = (i - 32) / 2.5;
      spm << static_cast<int>(20 + 900 * std::exp(-t * t / 2)) << (i % 8 ? ' ' : '\n');
    }
    return fs::path(tmpl);
  }());
  const fs::path& dir = scratch.path;
  static ge::ScriptedOperator op;
  static const ge::FixedClock clock{std::tm{}};
  static const std::unique_ptr<ge::Session> fresh = [] {
    auto s = ge::makeSession(op, clock);
    ge::startup(*s);
    return s;
  }();
  static const std::unique_ptr<ge::Session> s = ge::makeSession(op, clock);
  op = ge::ScriptedOperator{};
  s->st = fresh->st;
  s->form = fresh->form;
  s->fitwin = fresh->fitwin;
  s->dialog = fresh->dialog;
  s->st.anamappa = dir.string() + "/";
  s->st.anafile = "f.ana";
  std::ofstream(dir / "f.ana", std::ios::binary | std::ios::trunc) << bytes;

  const ge::BatchReport r = ge::runAnalysis(*s);
  if (r.error) check(!op.messages().empty(), "a batch error without a message");
  if (!r.started) return;
  // The spectrum names are the file's own text, written as the files write
  // them; everything else is the program's, and every number must be one.
  std::vector<std::string> names{ge::writtenText(s->st.anamappa)};
  for (const ge::BatchSpectrum& sp : r.spectra) {
    const std::string shown = ge::shownExcerpt(sp.specnev, 4096);
    for (const std::string& form : {ge::writtenText(sp.specnev), ge::spreadsheetCell(sp.specnev), shown,
                                    ge::writtenText(shown), ge::spreadsheetCell(shown)}) {
      names.push_back(form);
      std::string doubled;  // inside a quoted note cell
      for (char c : form) doubled += c == '"' ? std::string("\"\"") : std::string(1, c);
      names.push_back(doubled);
    }
  }
  for (const char* file : {"fitres.txt", "fres_exc.txt"}) {
    const std::string text = slurp(dir / file);
    if (const char* problem = ge::fuzzing::writtenFileProblem(text, names)) {
      std::fprintf(stderr, "%s:\n%s\n", file, text.c_str());
      check(false, problem);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    readAll(bytes);
  } else if (bytes.size() <= 4096) {  // a batch fits every line of every record: keep it short
    runBatch(bytes);
  }
  return 0;
}
