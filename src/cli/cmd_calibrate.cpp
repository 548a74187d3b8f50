// gammaeval-cli calibrate: reads a spectrum file and calibrates it from its
// known lines as the Ecal menu or the batch run does, then prints the
// calibration and the fitted lines as one JSON object.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "program/calibration/line_calibrations.h"
#include "program/display/fit_window_commands.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"

namespace {

struct CalibrateOptions {
  std::string file;
  std::string mode;
  std::optional<float> csatfaktor;
};

nlohmann::ordered_json lineJson(const ge::LineFit& f) {
  nlohmann::ordered_json j;
  j["name"] = f.name;
  j["energy"] = f.energy;
  j["window"] = {f.lo, f.hi};
  j["fitted"] = f.fitted;
  if (f.fitted) {
    j["region"] = {f.fitLo, f.fitHi};
    j["centroid"] = f.centroid;
    j["sigma"] = f.sigma;
    j["area"] = f.area;
  }
  j["status"] = f.fitted ? f.status : std::string("refused");
  return j;
}

// What the region shown in the fit result window holds, as a line.
ge::LineFit regionLine(const ge::Session& s, int i) {
  const ge::TartRecord& r = s.st.tart[static_cast<std::size_t>(i)];
  ge::LineFit f;
  f.name = r.cim;
  f.energy = r.energia;
  f.lo = r.xk;
  f.hi = r.xv;
  f.fitLo = r.xk;
  f.fitHi = r.xv;
  // The fitted values are NaN until the region's fit has run.
  f.fitted = !std::isnan(r.par[3]);
  f.area = r.par[1];
  f.sigma = r.par[2];
  f.centroid = r.par[3];
  if (f.fitted) f.status = s.fitwin.controls.caption("Label8");
  return f;
}

// "Th-K" and "U-Th-K": the run is finished by the fit result window's O.K.,
// pressed here once for every region, as the operator would.
ge::LineCalibration regionRun(ge::Session& s, ge::ScriptedOperator& op, bool (*start)(ge::Session&)) {
  ge::LineCalibration r;
  if (!start(s)) {
    r.lines.push_back(regionLine(s, 1));
    return r;
  }
  const int regions = s.st.tartszam;
  for (int pressed = 0; pressed < regions && s.fitwin.visible; ++pressed) {
    r.lines.push_back(regionLine(s, s.st.akttart + 1));
    // A region whose fit was refused leaves nothing to accept: the operator
    // can only close the window.
    if (!ge::acceptFit(s)) break;
  }
  const auto shown = op.messages();
  const auto refused = [&shown](const char* prefix) {
    return std::any_of(shown.begin(), shown.end(),
                       [prefix](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  r.calibrated = s.st.akttart >= regions && !refused(ge::kZeroDivisorCalibrationMessage) &&
                 !refused(ge::kLineNotFittedMessage) && !refused(ge::kLineFitRejectedMessage) &&
                 !refused(ge::kCalibrationRejectedMessage) && !refused(ge::kNoValidFitMessage);
  return r;
}

std::optional<ge::LineCalibration> calibrate(ge::Session& s, ge::ScriptedOperator& op,
                                             const std::string& mode) {
  if (mode == "1") return ge::thkvonal(s);
  if (mode == "2") return ge::uthcal(s);
  if (mode == "3") return ge::uecalb(s);
  if (mode == "4") return ge::annk(s);
  if (mode == "5") return ge::europiumst(s);
  if (mode == "csakuran") return ge::csakuran(s);
  if (mode == "thkecal") return regionRun(s, op, ge::thkecal);
  if (mode == "uecal") return regionRun(s, op, ge::uecal);
  return std::nullopt;
}

int runCalibrate(const CalibrateOptions& o) {
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  s->st.filetip = ge::cli::typeOf(o.file);
  ge::cli::nameFile(*s, o.file);
  if (!ge::loadSpectrumFile(*s)) {
    const auto shown = op.messages();
    std::cerr << (shown.empty() ? std::string("the file was not read") : shown.back()) << "\n";
    return 1;
  }
  if (o.csatfaktor) s->form.csatfaktor = *o.csatfaktor;
  const std::size_t readMessages = op.messages().size();

  const std::optional<ge::LineCalibration> r = calibrate(*s, op, o.mode);
  if (!r) {
    std::cerr << "unknown mode: " << o.mode << "\n";
    return 2;
  }
  const ge::AnalysisState& st = s->st;
  nlohmann::ordered_json out;
  out["mode"] = o.mode;
  out["chancount"] = st.chancount;
  out["csatfaktor"] = ge::cli::shortest(s->form.csatfaktor);
  out["calibrated"] = r->calibrated;
  out["aa"] = st.aa;
  out["bb"] = st.bb;
  out["cc"] = st.cc;
  out["ssa"] = ge::cli::shortest(st.ssa);
  out["ssb"] = ge::cli::shortest(st.ssb);
  out["lines"] = nlohmann::json::array();
  for (const ge::LineFit& f : r->lines) out["lines"].push_back(lineJson(f));
  const auto shown = op.messages();
  out["messages"] = std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(readMessages),
                                             shown.end());
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  if (!r->calibrated) {
    std::cerr << (shown.empty() ? std::string("not calibrated") : shown.back()) << "\n";
    return 1;
  }
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<CalibrateOptions>();
  CLI::App* sub = app.add_subcommand(
      "calibrate", "Read a spectrum file and calibrate it from known lines (Ecal menu, batch modes)");
  sub->add_option("FILE", o->file, "Spectrum file to read (type from the extension: mca, xds, else spm)")
      ->required();
  sub->add_option("--mode", o->mode,
                  "1 thorium/potassium, 2 uthcal (U-Th), 3 uecalb (U-Th-K quadratic), 4 annk (K-511), "
                  "5 europiumst (Eu152), thkecal (Th-K), uecal (U-Th-K), csakuran (U)")
      ->required()
      ->check(CLI::IsMember({"1", "2", "3", "4", "5", "thkecal", "uecal", "csakuran"}));
  sub->add_option("--csatfaktor", o->csatfaktor,
                  "Channel scale factor of the line windows (given for 4000 channels); default: as the "
                  "read leaves it");
  sub->footer(
      "Prints one JSON object: mode, chancount, csatfaktor, calibrated, the calibration aa, bb, cc, ssa, "
      "ssb in force afterwards, lines (name, energy, window asked for, fitted, the region fitted, "
      "centroid and sigma in channels, area, status: the solver's end state, or \"refused\") and "
      "messages (the message boxes shown). For thkecal and uecal the fit result window's O.K. is "
      "pressed for every region. A refused calibration keeps the calibration in force, prints the "
      "reason on stderr and exits with 1.");
  sub->callback([o, &exitCode] { exitCode = runCalibrate(*o); });
});

}  // namespace
