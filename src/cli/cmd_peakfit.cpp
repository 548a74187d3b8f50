// gammaeval-cli peakfit: fits up to eight peaks on one background over a
// region of a spectrum file by Poisson maximum likelihood (or a chi-square)
// and prints peaks, background, covariance, goodness of fit and residuals as
// JSON. It reads the file as the program does and changes nothing.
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
#include "engine/peakfit/peakfit.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"

namespace {

struct PeakFitCliOptions {
  std::string file;
  int lo = 0;
  int hi = 0;
  std::string at;      // "c1,c2,..."
  int peaks = 0;
  std::string cost = "poisson";
  std::string background = "linear";
  std::string widths;  // empty: calibrated with --width, shared for several peaks, else free
  bool tail = false;
  bool integrate = false;
  std::string calib;   // "aa,bb,cc"
  std::string width;   // "ssa,ssb"
  int repeat = 0;
  int maxIter = 50;
};

// "c1,c2,..." as 1..8 finite numbers, or nothing.
std::optional<std::vector<double>> centroidList(const std::string& text) {
  std::size_t count = 1;
  for (char ch : text) count += ch == ',';
  if (count > 8) return std::nullopt;
  return ge::cli::numberList(text, count);
}

// Text of an option word, or nothing for an unknown word.
std::optional<ge::PeakFitCost> costOf(const std::string& w) {
  if (w == "poisson") return ge::PeakFitCost::Poisson;
  if (w == "chi2") return ge::PeakFitCost::Chi2;
  if (w == "lsq") return ge::PeakFitCost::LeastSquares;
  return std::nullopt;
}

std::optional<ge::PeakBackground> backgroundOf(const std::string& w) {
  if (w == "linear") return ge::PeakBackground::Linear;
  if (w == "quadratic") return ge::PeakBackground::Quadratic;
  if (w == "step") return ge::PeakBackground::Step;
  return std::nullopt;
}

std::optional<ge::PeakWidths> widthsOf(const std::string& w) {
  if (w == "free") return ge::PeakWidths::Free;
  if (w == "shared") return ge::PeakWidths::Shared;
  if (w == "calibrated") return ge::PeakWidths::Calibrated;
  return std::nullopt;
}

// The fit options from the command line, or a message for stderr (exit 2).
std::optional<std::string> buildOptions(const PeakFitCliOptions& o, ge::PeakFitOptions& fit) {
  const auto cost = costOf(o.cost);
  if (!cost) return "--cost must be poisson, chi2 or lsq";
  const auto background = backgroundOf(o.background);
  if (!background) return "--background must be linear, quadratic or step";
  fit.cost = *cost;
  fit.background = *background;
  fit.tail = o.tail;
  fit.integrate = o.integrate;
  fit.iterationLimit = o.maxIter;
  if (!o.at.empty()) {
    const auto at = centroidList(o.at);
    if (!at) return "--at needs one to eight numbers c1,c2,...";
    fit.centroids = *at;
  }
  fit.peakCount = o.peaks;
  if (!o.calib.empty()) {
    const auto c = ge::cli::numberList(o.calib, 3);
    if (!c) return "--calib needs three numbers aa,bb,cc";
    fit.calibration.aa = (*c)[0];
    fit.calibration.bb = (*c)[1];
    fit.calibration.cc = (*c)[2];
  }
  if (!o.width.empty()) {
    const auto w = ge::cli::numberList(o.width, 2);
    if (!w) return "--width needs two numbers ssa,ssb";
    fit.calibration.ssa = (*w)[0];
    fit.calibration.ssb = (*w)[1];
  }
  const std::size_t peaks = !fit.centroids.empty() ? fit.centroids.size() : static_cast<std::size_t>(std::max(o.peaks, 1));
  if (o.widths.empty()) {
    fit.widths = !o.width.empty() ? ge::PeakWidths::Calibrated
                                  : (peaks > 1 ? ge::PeakWidths::Shared : ge::PeakWidths::Free);
  } else {
    const auto w = widthsOf(o.widths);
    if (!w) return "--widths must be free, shared or calibrated";
    fit.widths = *w;
  }
  return std::nullopt;
}

nlohmann::ordered_json peakJson(const ge::FittedPeak& k, const ge::PeakFitOptions& o) {
  nlohmann::ordered_json p;
  p["centroid"] = k.centroid;
  p["centroid_err"] = k.centroidErr;
  p["area"] = k.area;
  p["area_err"] = k.areaErr;
  p["sigma"] = k.sigma;
  p["sigma_err"] = k.sigmaErr;
  p["energy"] = k.energy;
  p["energy_err"] = k.energyErr;
  p["fwhm_kev"] = k.fwhmKev;
  if (o.tail) {
    p["tail_fraction"] = k.tailFraction;
    p["tail_fraction_err"] = k.tailFractionErr;
    p["tail_length"] = k.tailLength;
    p["tail_length_err"] = k.tailLengthErr;
  }
  if (o.background == ge::PeakBackground::Step) {
    p["step"] = k.step;
    p["step_err"] = k.stepErr;
  }
  return p;
}

const char* costName(ge::PeakFitCost c) {
  switch (c) {
    case ge::PeakFitCost::Poisson: return "poisson";
    case ge::PeakFitCost::Chi2: return "chi2";
    case ge::PeakFitCost::LeastSquares: return "lsq";
  }
  return "";
}

nlohmann::ordered_json resultJson(const ge::PeakFitResult& r, const ge::PeakFitOptions& o) {
  nlohmann::ordered_json j;
  j["lo"] = r.lo;
  j["hi"] = r.hi;
  j["peaks"] = nlohmann::json::array();
  for (const ge::FittedPeak& k : r.peaks) j["peaks"].push_back(peakJson(k, o));
  j["background"] = r.background;
  j["background_err"] = r.backgroundErr;
  j["background_reference"] = r.backgroundReference;
  j["parameters"] = r.parameterNames;
  j["values"] = r.parameters;
  j["covariance"] = r.covariance;
  j["cost"] = costName(o.cost);
  j["deviance"] = r.summary.deviance;
  j["dof"] = r.summary.dof;
  j["p_value"] = r.summary.pValue;
  j["status"] = ge::peakFitStatusText(r.summary.status);
  j["status_text"] = r.summary.reason.empty() ? ge::peakFitStatusDescription(r.summary.status) : r.summary.reason;
  j["niter"] = r.summary.iterations;
  j["residuals"] = r.residuals;
  return j;
}

// Mean time of one fit of the region with the same options, over `repeat` fits.
double microsecondsPerFit(std::span<const int32_t> counts, const PeakFitCliOptions& o,
                          const ge::PeakFitOptions& fit) {
  ge::PeakFitter fitter;
  int sink = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < o.repeat; ++i) sink += fitter.fit(counts, o.lo, o.hi, fit).summary.iterations;
  const auto t1 = std::chrono::steady_clock::now();
  if (sink < 0) std::cerr << "";  // keeps the loop from being optimised away
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / o.repeat;
}

int runPeakFit(const PeakFitCliOptions& o) {
  ge::PeakFitOptions fit;
  if (const auto problem = buildOptions(o, fit)) {
    std::cerr << *problem << "\n";
    return 2;
  }
  ge::ScriptedOperator op;
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  ge::AnalysisState& st = s->st;
  st.filetip = ge::cli::typeOf(o.file);
  ge::cli::nameFile(*s, o.file);
  const bool read = ge::loadSpectrumFile(*s);
  for (const auto& m : op.messages()) std::cerr << m << "\n";
  if (!read) {
    if (op.messages().empty()) std::cerr << "the file was not read\n";
    return 1;
  }
  // The calibration in force after the read (an xds file brings its own),
  // unless the command line gives one.
  if (o.calib.empty()) {
    fit.calibration.aa = st.aa;
    fit.calibration.bb = st.bb;
    fit.calibration.cc = st.cc;
  }
  if (o.width.empty()) {
    fit.calibration.ssa = st.ssa;
    fit.calibration.ssb = st.ssb;
  }
  const std::span<const int32_t> counts(st.spektrum.data() + 1, static_cast<std::size_t>(st.chancount));
  const ge::PeakFitResult r = ge::fitPeaks(counts, o.lo, o.hi, fit);
  if (r.summary.status == ge::PeakFitStatus::Refused) {
    std::cerr << "refused: " << r.summary.reason << "\n";
    return 1;
  }
  nlohmann::ordered_json j = resultJson(r, fit);
  if (o.repeat > 0) j["us_per_fit"] = microsecondsPerFit(counts, o, fit);
  std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  if (!r.ok()) {
    std::cerr << ge::peakFitStatusText(r.summary.status) << ": " << r.summary.reason << "\n";
    return 1;
  }
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<PeakFitCliOptions>();
  CLI::App* sub = app.add_subcommand(
      "peakfit", "Fit up to eight peaks on one background by Poisson maximum likelihood and print JSON");
  sub->add_option("FILE", o->file, "Spectrum file to read")->required();
  sub->add_option("--lo", o->lo, "First channel of the region")->required();
  sub->add_option("--hi", o->hi, "Last channel of the region")->required();
  CLI::Option* at = sub->add_option("--at", o->at, "Start centroids c1,c2,... (channels), one per peak");
  sub->add_option("--peaks", o->peaks, "Without --at: find this many peaks in the smoothed second difference")
      ->check(CLI::Range(1, 8))
      ->excludes(at);
  sub->add_option("--cost", o->cost,
                  "poisson (maximum likelihood, default), chi2 (Neyman, weights 1/max(n,1)) or lsq (unweighted, "
                  "sandwich covariance)");
  sub->add_option("--background", o->background,
                  "linear (default), quadratic, or step (linear plus an erfc step under each peak)");
  sub->add_option("--widths", o->widths,
                  "free, shared (one width for the region) or calibrated (from --width); default: calibrated "
                  "with --width, shared for several peaks, else free");
  sub->add_flag("--tail", o->tail, "Add a low-energy exponential tail to every peak");
  sub->add_flag("--integrate", o->integrate, "Integrate the model over each channel (peaks narrower than ~1.5 channels)");
  sub->add_option("--calib", o->calib, "Energy calibration aa,bb,cc: E(ch) = aa*ch + bb + cc*ch^2 keV");
  sub->add_option("--width", o->width, "Width calibration ssa,ssb: sigma(E) = ssa*E + ssb keV");
  sub->add_option("--max-iter", o->maxIter, "Iteration limit (default 50)")->check(CLI::Range(1, 100000));
  sub->add_option("--repeat", o->repeat, "Time N fits of the region and add us_per_fit")
      ->check(CLI::Range(1, 100000000));
  sub->footer(
      "Prints one JSON object: lo, hi, peaks (centroid, centroid_err, area, area_err, sigma, sigma_err in "
      "channels, energy, energy_err, fwhm_kev; with --tail tail_fraction, tail_length; with a step background "
      "step), background (b0, b1[, b2] of b0 + b1 u + b2 u^2, u = channel - background_reference), "
      "background_err, background_reference, parameters (names), values, covariance, cost, deviance (the "
      "minimised statistic; the Poisson deviance for lsq), dof, p_value, status, status_text, niter, residuals "
      "(per channel lo..hi) and, with --repeat, us_per_fit. A refused region exits with 1 and the reason on "
      "stderr; a fit that does not converge prints its JSON and exits with 1.");
  sub->callback([o, &exitCode] { exitCode = runPeakFit(*o); });
});

}  // namespace
