// gammaeval-cli fit: reads a spectrum file, fits one region as the program's
// region fit does (`tartfit` with widening) and prints the result as JSON.
#include <cmath>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "engine/peakfit/sandwich.h"
#include "program/analysis/fit_commands.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"

namespace {

struct FitOptions {
  std::string file;
  int lo = 0;
  int hi = 0;
  int type = 3;
  std::string calib;  // "aa,bb,cc"
  std::string width;  // "ssa,ssb"
  int repeat = 0;
  std::optional<double> energy;  // fit at this energy instead of lo..hi
  bool haveRange = false;        // --lo and --hi both given
};

nlohmann::json slots(const ge::ParamVector& v) {
  nlohmann::json a = nlohmann::json::array();
  for (std::size_t k = 1; k <= 5; ++k) a.push_back(v[k]);
  return a;
}

// Uncertainties of the fitted slots that hold for Poisson counts: the
// sandwich covariance of the unweighted estimate over the fitted region
// (fiterr is the inverse normal matrix alone, which carries no count units).
// Null when it cannot be formed.
nlohmann::json sandwichSlots(const ge::AnalysisState& st, const ge::FitOutcome& out) {
  ge::LinePeakParameters par{};
  std::array<bool, 5> free{};
  for (std::size_t k = 0; k < 5; ++k) {
    par[k] = st.fitpar[k + 1];
    free[k] = st.fitflag[k + 1] == 1;
  }
  const ge::SandwichErrors e = ge::sandwichErrors(out.lo, out.hi, par, free);
  if (!e.ok) return nullptr;
  return e.err;
}

// Mean time of one solver run from the start values the driver used, on the
// region it fitted. Nothing of the session changes.
double microsecondsPerFit(const ge::AnalysisState& st, const ge::FitOutcome& out, int repeat) {
  const std::span<const int32_t> counts(st.spektrum.data() + out.lo, static_cast<std::size_t>(out.hi - out.lo + 1));
  ge::ParamVector par{}, err{}, dyda{};
  int sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) {
    for (std::size_t k = 1; k <= 5; ++k) par[k] = out.start[k];
    sink += ge::fitGaussCounts(counts, out.lo, par, st.fitflag, err, dyda).niter;
  }
  const auto t1 = std::chrono::steady_clock::now();
  if (sink < 0) std::cerr << "";  // keeps the loop from being optimised away
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / repeat;
}

int fail(const std::vector<std::string>& shown, const std::string& fallback) {
  for (const auto& m : shown) std::cerr << m << "\n";
  if (shown.empty()) std::cerr << fallback << "\n";
  return 1;
}

int runFit(const FitOptions& o) {
  if (o.energy.has_value() == o.haveRange) {
    std::cerr << "give either --lo and --hi, or --energy\n";
    return 2;
  }
  std::optional<std::vector<double>> calib, width;
  if (!o.calib.empty() && !(calib = ge::cli::numberList(o.calib, 3))) {
    std::cerr << "--calib needs three numbers aa,bb,cc\n";
    return 2;
  }
  if (!o.width.empty() && !(width = ge::cli::numberList(o.width, 2))) {
    std::cerr << "--width needs two numbers ssa,ssb\n";
    return 2;
  }

  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  ge::AnalysisState& st = s->st;
  st.filetip = ge::cli::typeOf(o.file);
  ge::cli::nameFile(*s, o.file);
  if (!ge::loadSpectrumFile(*s)) return fail(op.messages(), "the file was not read");
  op.shown.clear();
  if (calib) {
    st.aa = (*calib)[0];
    st.bb = (*calib)[1];
    st.cc = (*calib)[2];
  }
  if (width) {
    st.ssa = static_cast<float>((*width)[0]);
    st.ssb = static_cast<float>((*width)[1]);
  }
  st.specnev = s->form.controls.caption("Text2");

  ge::TartRecord& rec = st.tart[1];
  ge::FitOutcome out;
  if (o.energy) {
    // As "Manual-cal" does with a typed energy: refused while uncalibrated,
    // the window from the calibration, start values of type `rajzmod`.
    out = ge::manualEnergyFit(*s, static_cast<float>(*o.energy));
  } else {
    // One region record, fitted as the channel-range command does.
    st.akttart = 0;
    st.tartszam = 1;
    rec.xk = static_cast<int16_t>(o.lo);
    rec.xv = static_cast<int16_t>(o.hi);
    rec.tipus = static_cast<int16_t>(o.type);
    out = ge::tartfit(*s, 1);
  }
  const std::vector<std::string> messages = op.messages();
  if (!out.fitted) return fail(messages, "the region was not fitted");
  for (const auto& m : messages) std::cerr << m << "\n";

  nlohmann::ordered_json j;
  if (o.energy) j["name"] = rec.cim;
  j["lo"] = rec.xk;
  j["hi"] = rec.xv;
  j["fitpar"] = slots(st.fitpar);
  j["fiterr"] = slots(st.fiterr);
  j["fiterr_sandwich"] = sandwichSlots(st, out);
  j["redchi"] = out.summary.redchi;
  j["status"] = out.summary.status;
  j["status_text"] = st.fitmsg[static_cast<std::size_t>(out.summary.status)];
  // A fit that ran without a result (its net area is 0 by rule) says so.
  j["fitted"] = ge::isResult(out);
  if (!ge::isResult(out)) j["reason"] = ge::whyNoResult(st, out);
  j["niter"] = out.summary.niter;
  j["net"] = ge::cli::shortest(rec.ter);
  j["net_err"] = ge::cli::shortest(rec.terhiba);
  j["sigma_kev"] = ge::cli::shortest(rec.szigmakev);
  j["energy"] = out.energy;
  j["messages"] = messages;
  if (o.repeat > 0) j["us_per_fit"] = microsecondsPerFit(st, out, o.repeat);
  std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<FitOptions>();
  CLI::App* sub = app.add_subcommand("fit", "Fit one peak region of a spectrum file and print the result as JSON");
  sub->add_option("FILE", o->file, "Spectrum file to read")->required();
  CLI::Option* lo =
      sub->add_option("--lo", o->lo, "First channel of the region")->check(CLI::Range(-32768, 32767));
  CLI::Option* hi =
      sub->add_option("--hi", o->hi, "Last channel of the region")->check(CLI::Range(-32768, 32767));
  lo->needs(hi);
  hi->needs(lo);
  sub->add_option("--energy", o->energy,
                  "Fit at this energy (keV) as \"Manual-cal\" does: needs --calib (refused while aa = 1); "
                  "the window is Int(chanofe(E)) +- 10 sigmas from --width, start values from the "
                  "calibration")
      ->excludes(lo)
      ->excludes(hi);
  sub->add_option("--type", o->type,
                  "Start values: 0 or 1 from the calibration (--calib, --width), 2 or 3 from the counts")
      ->check(CLI::Range(0, 3));
  sub->add_option("--calib", o->calib, "Energy calibration aa,bb,cc (keV), set after the file is read");
  sub->add_option("--width", o->width, "Width calibration ssa,ssb: sigma(E) = ssa*E + ssb keV");
  sub->add_option("--repeat", o->repeat, "Time N solver runs from the same start and add us_per_fit")
      ->check(CLI::Range(1, 100000000));
  sub->footer(
      "The region is widened as the program widens it (+-5 sigma from the counts, +-7 sigma from the "
      "calibration, at least 9 channels) and must then lie in 1..chancount.\n"
      "Prints one JSON object: name (with --energy: \"Manual - \" and the whole keV), lo, hi (after "
      "widening), fitpar and fiterr (area, sigma, centroid, slope, "
      "constant), redchi, status (2..5), status_text, fitted (false, with a reason, when the fit ended "
      "without a result: other than converged or settled), niter, net, net_err, sigma_kev, energy, messages "
      "and, with --repeat, us_per_fit. Messages also go to stderr; a refused region exits with 1.");
  sub->callback([o, lo, &exitCode] {
    o->haveRange = lo->count() > 0;
    exitCode = runFit(*o);
  });
});

}  // namespace
