// gammaeval-cli efficiency: the full-energy-peak efficiency curve from the
// spectrum of a certified source. The spectrum is analysed (peaks, fits,
// calibration), each peak on a certificate line gives one efficiency
// (decay-corrected to the start of the count), and the curve
// ln eps = sum a_i (ln E)^i is fitted with its covariance. The curve file is
// written whole or not at all, and printed.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/activity_support.h"
#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "engine/activity/certificate.h"
#include "engine/activity/efficiency.h"
#include "engine/activity/plausibility.h"
#include "engine/activity/sample_chain.h"

namespace {

constexpr std::uintmax_t kMaxTableBytes = 16u * 1024u * 1024u;

struct EfficiencyCliOptions {
  std::string spectrum;
  std::string certificate;
  std::string corrections;
  ge::ChainSpectrumOptions spectrumOptions;
  std::optional<int> order;
  double tolerance = 1.0;
  std::string output;
  std::string library;
};

int runEfficiency(const EfficiencyCliOptions& o) {
  if (auto problem = ge::cli::useLibraryFile(o.library)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  if (!o.spectrumOptions.calib.empty() && !ge::cli::numberList(o.spectrumOptions.calib, 3)) {
    std::cerr << "--calib needs three numbers aa,bb,cc\n";
    return 2;
  }
  const ge::NuclideLibrary& lib = ge::cli::library();
  std::string text;
  if (auto problem = ge::cli::readTextFile(o.certificate, kMaxTableBytes, text)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  const ge::CertificateRead cert = ge::readCertificate(text, o.certificate, lib);
  if (!cert.ok()) {
    std::cerr << cert.error << "\n";
    return 1;
  }
  std::vector<ge::LineCorrection> corrections;
  if (!o.corrections.empty()) {
    if (auto problem = ge::cli::readTextFile(o.corrections, kMaxTableBytes, text)) {
      std::cerr << *problem << "\n";
      return 1;
    }
    ge::LineCorrectionsRead c = ge::readLineCorrections(text, o.corrections, lib);
    if (!c.ok()) {
      std::cerr << c.error << "\n";
      return 1;
    }
    corrections = std::move(c.corrections);
  }
  ge::ChainSpectrum s;
  if (auto problem = ge::cli::chainSpectrum(o.spectrum, o.spectrumOptions, s)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  if (!s.timing.start) {
    std::cerr << o.spectrum << ": the file holds no start date; give it with --start\n";
    return 1;
  }
  auto refused = ge::cli::sampleProblem(o.spectrum, s);
  if (auto p = ge::certificateDatesProblem(cert.entries, s.timing.start, ge::cli::nowSeconds()); !refused && p)
    refused = o.certificate + ": " + *p;
  if (refused) {
    std::cerr << *refused << "\n";
    return 1;
  }
  ge::AnalysisOptions ao = s.analysis;
  ao.library = &lib;
  const ge::AnalysisResult a = ge::analyzeSpectrum(s.counts, ao);
  for (const auto& w : a.warnings) std::cerr << o.spectrum << ": " << w << "\n";
  if (!a.ok) {
    std::cerr << o.spectrum << ": " << a.refusal << "\n";
    return 1;
  }
  ge::EfficiencyOptions eo;
  eo.order = o.order;
  eo.matchToleranceKev = o.tolerance;
  const ge::EfficiencyResult r =
      ge::calibrateEfficiency(ge::peakAreasOf(a), s.timing, cert.entries, corrections, lib, eo);
  if (!r.ok()) {
    std::cerr << o.spectrum << ": " << r.error << "\n";
    return 1;
  }
  if (auto p = ge::efficiencyCurveProblem(r.curve)) {
    std::cerr << o.spectrum << ": " << *p << "; nothing written\n";
    return 1;
  }
  ge::cli::EfficiencyProvenance from;
  from.spectrum = std::filesystem::path(o.spectrum).filename().string();
  from.certificate = std::filesystem::path(o.certificate).filename().string();
  if (!o.corrections.empty()) from.corrections = std::filesystem::path(o.corrections).filename().string();
  std::optional<std::string> startText = o.spectrumOptions.start;
  from.measurementStart = startText.value_or("");
  from.liveTimeSeconds = s.timing.liveTimeSeconds;
  if (from.measurementStart.empty()) {
    ge::Spectrum file;
    if (!ge::cli::readSpectrumFile(o.spectrum, file)) from.measurementStart = file.startTime;
  }
  const std::string json =
      ge::cli::efficiencyJson(r.curve, from).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (auto problem = ge::cli::writeWhole(o.output, json, {o.spectrum, o.certificate, o.corrections})) {
    std::cerr << *problem << "\n";
    return 1;
  }
  for (const std::string& n : r.curve.notes) std::cerr << n << "\n";
  for (const std::string& w : r.curve.warnings) std::cerr << o.spectrum << ": warning: " << w << "\n";
  std::cout << json;
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<EfficiencyCliOptions>();
  CLI::App* sub = app.add_subcommand(
      "efficiency", "Fit the full-energy-peak efficiency curve to the spectrum of a certified source");
  sub->add_option("SPECTRUM", o->spectrum, "Spectrum of the calibration source (any format analyze reads)")
      ->required();
  sub->add_option("--certificate", o->certificate,
                  "Certificate CSV: nuclide,activity_bq,activity_u_bq,reference_date (ISO dates)")
      ->required();
  sub->add_option("--corrections", o->corrections,
                  "Per-line correction factors CSV: nuclide,energy_kev,factor,factor_u (e.g. coincidence summing)");
  ge::cli::addSpectrumOptions(sub, o->spectrumOptions);
  sub->add_option("--order", o->order, "Order of the curve in ln E (2 to 5); default: chosen by AICc")
      ->check(CLI::Range(2, 5));
  sub->add_option("--tolerance", o->tolerance, "A peak within this many keV of a certificate line is that line")
      ->check(CLI::PositiveNumber);
  sub->add_option("-o,--output", o->output, "Efficiency file to write (JSON)")->required();
  sub->add_option("--library", o->library, "Nuclide library file whose lines add to or override the shipped ones");
  sub->footer(
      "Writes and prints one JSON object: model, reference_energy_kev (E0), order, coefficients (c_i of "
      "ln eps in powers of ln(E/E0)), plain_coefficients (a_i of ln eps in powers of ln E), covariance "
      "of the c_i, energy_range_kev, chi2, degrees_of_freedom, covariance_scale, chi2_per_dof, points (per line: "
      "nuclide, energy_kev, efficiency, rel_u, fitted, residual, residual_sigmas), notes, warnings (chi2/dof "
      "above 2, points beyond 3 sigma, named, with the likely cause; also on stderr), source_spectrum, "
      "certificate, measurement_start, live_time_s and nuclear_data_source. A bad certificate line "
      "prints FILE:LINE: problem and writes nothing.");
  sub->callback([o, &exitCode] { exitCode = runEfficiency(*o); });
});

}  // namespace
