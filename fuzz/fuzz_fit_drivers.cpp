// The fit drivers and the solver on random spectra, regions, calibrations and
// start values: up to 4096 channels shaped from the bytes (raw 32-bit counts,
// small counts, a peak on a line, a constant with a spike), then `tartfit`,
// `csucsfit` or `fitgauss` with the region moved about by the fit result
// window's buttons ("Listába" among them, into a scratch folder, under a
// file name from the bytes). Whatever the input, no fitted or derived value,
// no label and no stored result may be NaN or infinite, no region may be
// read outside the spectrum array (the sanitizers watch that), and the peak
// list files written hold no "nan" or "inf", no control character but the
// line end, and nothing but UTF-8.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "program/display/fit_window_commands.h"
#include "program/fitting/fit_drivers.h"
#include "program/fitting/gaussfit.h"
#include "engine/text/shown_text.h"
#include "program/shell/scripted_operator.h"
#include "written_file_checks.h"

namespace {

constexpr int kMaxFuzzChannels = 4096;

// What a broken invariant is about, printed before the abort.
void dump(const ge::AnalysisState& st) {
  std::fprintf(stderr, "chancount %d aa %.17g bb %.17g cc %.17g ssa %.9g ssb %.9g\n", st.chancount, st.aa, st.bb,
               st.cc, static_cast<double>(st.ssa), static_cast<double>(st.ssb));
  std::fprintf(stderr, "fitpar %.17g %.17g %.17g %.17g %.17g\n", st.fitpar[1], st.fitpar[2], st.fitpar[3],
               st.fitpar[4], st.fitpar[5]);
  const ge::TartRecord& r = st.tart[1];
  std::fprintf(stderr, "tart[1] %d..%d tipus %d par %g %g %g ter %g %g szigmakev %g\n", r.xk, r.xv, r.tipus,
               static_cast<double>(r.par[1]), static_cast<double>(r.par[2]), static_cast<double>(r.par[3]),
               static_cast<double>(r.ter), static_cast<double>(r.terhiba), static_cast<double>(r.szigmakev));
  if (std::getenv("FUZZ_DUMP_COUNTS")) {
    for (int i = std::max(1, r.xk - 0); i <= std::min<int>(st.chancount, r.xv); ++i)
      std::fprintf(stderr, "%d:%d ", i, st.spektrum[static_cast<std::size_t>(i)]);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "fiterr %g %g %g %g %g\n", st.fiterr[1], st.fiterr[2], st.fiterr[3], st.fiterr[4],
               st.fiterr[5]);
}

// The state of the run under way, shown when an invariant breaks.
const ge::AnalysisState* current = nullptr;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (current) dump(*current);
  std::abort();
}

bool isFinite(double v) { return std::isfinite(v); }

void fillSpectrum(ge::AnalysisState& st, FuzzedDataProvider& in) {
  const int n = in.ConsumeIntegralInRange(1, kMaxFuzzChannels);
  const int shape = in.ConsumeIntegralInRange(0, 3);
  const int32_t level = in.ConsumeIntegral<int32_t>();
  const int spikeAt = in.ConsumeIntegralInRange(1, n);
  const double area = in.ConsumeFloatingPointInRange(0.0, 1e9);
  const double sigma = in.ConsumeFloatingPointInRange(0.05, 500.0);
  const double centroid = in.ConsumeFloatingPointInRange(-50.0, n + 50.0);
  const double slope = in.ConsumeFloatingPointInRange(-10.0, 10.0);
  const double constant = in.ConsumeFloatingPointInRange(0.0, 1e6);
  for (int i = 1; i <= n; ++i) {
    int32_t v = 0;
    switch (shape) {
      case 0: v = in.ConsumeIntegral<int32_t>(); break;
      case 1: v = in.ConsumeIntegral<uint8_t>(); break;
      case 2: {
        const double t = (i - centroid) / sigma;
        const double mu = area * std::exp(-t * t / 2) / (2.50662827 * sigma) + slope * i + constant;
        v = static_cast<int32_t>(std::clamp(mu, -2e9, 2e9)) + in.ConsumeIntegral<int8_t>();
        break;
      }
      default: v = i == spikeAt ? level : (level & 0xFF); break;
    }
    st.spektrum[static_cast<std::size_t>(i)] = v;
  }
  st.chancount = n;
  st.nchan = static_cast<int16_t>(n);
}

void setCalibration(ge::AnalysisState& st, FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: break;  // start-up: aa 1, bb 0, cc 0
    case 1:
      st.aa = 0.5;
      st.bb = 1;
      st.ssa = 0.0005f;
      st.ssb = 0.8f;
      break;
    case 2:
      st.aa = in.ConsumeFloatingPointInRange(-5.0, 5.0);
      st.bb = in.ConsumeFloatingPointInRange(-1e3, 1e3);
      st.cc = in.ConsumeFloatingPointInRange(-1e-4, 1e-4);
      st.ssa = static_cast<float>(in.ConsumeFloatingPointInRange(-0.01, 0.01));
      st.ssb = static_cast<float>(in.ConsumeFloatingPointInRange(-5.0, 5.0));
      break;
    default:  // wide, but every energy and width still fits a Single
      st.aa = in.ConsumeFloatingPointInRange(-1e30, 1e30);
      st.bb = in.ConsumeFloatingPointInRange(-1e30, 1e30);
      st.cc = in.ConsumeFloatingPointInRange(-1e20, 1e20);
      st.ssa = static_cast<float>(in.ConsumeFloatingPointInRange(-1e30, 1e30));
      st.ssb = static_cast<float>(in.ConsumeFloatingPointInRange(-1e30, 1e30));
      break;
  }
}

// Start values a previous fit or a caller could have left.
void setStart(ge::AnalysisState& st, FuzzedDataProvider& in, int lo, int hi) {
  st.fitpar[1] = in.ConsumeFloatingPointInRange(-1e12, 1e12);
  st.fitpar[2] = in.ConsumeFloatingPointInRange(-1e4, 1e4);
  st.fitpar[3] = in.ConsumeFloatingPointInRange(lo - 1e4, hi + 1e4);
  st.fitpar[4] = in.ConsumeFloatingPointInRange(-1e6, 1e6);
  st.fitpar[5] = in.ConsumeFloatingPointInRange(-1e9, 1e9);
}

void checkNoText(const std::string& text, const char* what) {
  if (text.find("nan") == std::string::npos && text.find("inf") == std::string::npos) return;
  std::fprintf(stderr, "\"%s\"\n", text.c_str());
  check(false, what);
}

void checkState(const ge::Session& s) {
  const ge::AnalysisState& st = s.st;
  for (std::size_t k = 1; k <= 5; ++k) {
    check(isFinite(st.fitpar[k]), "fitpar not finite");
    check(isFinite(st.fiterr[k]), "fiterr not finite");
  }
  const ge::TartRecord& r = st.tart[1];
  for (std::size_t j = 1; j <= 3; ++j) check(isFinite(r.par[j]) && isFinite(r.parhiba[j]), "tart par not finite");
  check(isFinite(r.ter) && isFinite(r.terhiba) && isFinite(r.szigmakev), "tart net area not finite");
  for (int i = 1; i <= st.csucsszam; ++i)
    for (float v : st.csucstab[static_cast<std::size_t>(i)]) check(isFinite(v), "csucstab not finite");
  for (const auto& [name, control] : s.fitwin.controls.all()) checkNoText(control.caption, "a label shows nan or inf");
  check(isFinite(st.ymax), "ymax not finite");
  // Every calibration given here is finite; a fit must not make it otherwise.
  check(isFinite(st.aa) && isFinite(st.bb) && isFinite(st.cc) && isFinite(st.ssa) && isFinite(st.ssb),
        "calibration not finite");
}

namespace fs = std::filesystem;

// Where "Listába" writes: one folder for the whole fuzzing run, in memory
// where there is such a folder.
const fs::path& listFolder() {
  static const fs::path dir = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "gammaeval-fuzz-lists-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// Every peak list file written is checked, then removed.
void checkPeakLists(const ge::Session& s) {
  const std::vector<std::string> names{ge::writtenText(s.form.controls.caption("Text1")),
                                       ge::writtenText(s.form.controls.caption("Text2"))};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(listFolder(), ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const char* problem = ge::fuzzing::writtenFileProblem(text, names)) {
      std::fprintf(stderr, "%s:\n%s\n", e.path().c_str(), text.c_str());
      check(false, problem);
    }
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // One session for every run, set back to its start-up state each time:
  // allocating the 30000-channel arrays anew would cost more than the fit.
  static ge::ScriptedOperator op;
  static const ge::FixedClock clock{std::tm{}};
  static const std::unique_ptr<ge::Session> s = ge::makeSession(op, clock);
  static const auto fresh = std::make_unique<const ge::AnalysisState>();
  op = ge::ScriptedOperator{};
  s->st = *fresh;
  s->form = ge::MainWindowState{};
  s->fitwin = ge::FitWindowState{};
  op.defaultOkCancel = in.ConsumeBool();
  ge::AnalysisState& st = s->st;
  current = &st;
  const int action = in.ConsumeIntegralInRange(0, 2);
  setCalibration(st, in);
  const int n = [&] {
    fillSpectrum(st, in);
    return st.chancount;
  }();
  // Most regions are as wide as a peak; one in eight may span the spectrum.
  const bool wide = in.ConsumeIntegralInRange(0, 7) == 0;
  int lo = in.ConsumeIntegralInRange(-20, n + 20);
  int hi = lo + in.ConsumeIntegralInRange(-20, wide ? n + 40 : 300);
  setStart(st, in, lo, hi);
  st.ymax = static_cast<float>(in.ConsumeIntegralInRange(0, n));

  switch (action) {
    case 0: {
      st.akttart = 0;
      st.tartszam = static_cast<int16_t>(in.ConsumeIntegralInRange(1, 3));
      st.kevtilt = static_cast<int16_t>(in.ConsumeIntegralInRange(0, 3));
      for (std::size_t k = 1; k <= 3; ++k) {
        ge::TartRecord& r = st.tart[k];
        r.xk = static_cast<int16_t>(lo);
        r.xv = static_cast<int16_t>(hi);
        r.tipus = static_cast<int16_t>(in.ConsumeIntegralInRange(0, 4));
        r.energia = static_cast<float>(in.ConsumeFloatingPointInRange(0.0, 3000.0));
      }
      ge::tartfit(*s, in.ConsumeIntegralInRange(0, 1));
      checkState(*s);
      // The window's buttons, as an operator might press them; the peak
      // list goes under a name made of the bytes, as one can be typed.
      std::string name = in.ConsumeRandomLengthString(24);
      for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
      s->form.controls["Text1"].caption = listFolder().string() + "/";
      s->form.controls["Text2"].caption = name;
      for (int press = 0; press < 6 && in.remaining_bytes() > 0 && st.akttart < st.tartszam; ++press) {
        static const char* const kButtons[] = {"Command1", "Command2", "Command3", "Command4",
                                               "Command5", "Command6", "Command7", "Command8"};
        ge::clickFitWindowButton(*s, kButtons[in.ConsumeIntegralInRange(0, 7)]);
        checkState(*s);
      }
      checkPeakLists(*s);
      break;
    }
    case 1: {
      const int mode = in.ConsumeIntegralInRange(-1, 4);
      const ge::FitOutcome out = ge::csucsfit(*s, lo, hi, "fuzz", mode);
      if (out.fitted)
        check(isFinite(out.area) && isFinite(out.sigma) && isFinite(out.centroid), "csucsfit output not finite");
      checkState(*s);
      break;
    }
    default: {
      const ge::FitSummary r = ge::fitgauss(*s, lo, hi);
      check(r.badRegion || (r.status >= 2 && r.status <= 5), "status outside 2..5");
      check(isFinite(r.redchi), "redchi not finite");
      if (!r.badRegion) {
        const ge::NetArea a = ge::netArea(st, r.status);
        check(isFinite(a.net) && isFinite(a.sigma) && isFinite(a.bg), "net area not finite");
      }
      checkState(*s);
      break;
    }
  }
  return 0;
}
