// gammaeval-cli synth: writes a synthetic batch (a background, samples made
// from known specific activities, and the ana file naming them) into a
// folder, so the examples and test batches can be made again at will.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/activity_support.h"
#include "cli/command_registry.h"
#include "engine/activity/synthetic_sample.h"
#include "engine/formats/format_writers.h"
#include "engine/synthetic/synthetic_batch.h"

namespace {

struct SynthOptions {
  std::string folder;
  std::string ana = "pelda.ana";
  uint64_t seed = 1;
  bool noiseless = false;
  int samples = 0;  // 0: the example batch
  int lines = 10;
  bool activityExample = false;
};

// The activity example: a calibration source with its certificate, a
// background, two samples and the sheet that names them; the truth on stdout.
int runActivityExample(const SynthOptions& o) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(o.folder, ec);
  const ge::NuclideLibrary& lib = ge::cli::library();
  const ge::ActivityExample x = ge::activityExample(o.seed);
  auto measurement = [&](const ge::SyntheticMeasurement& m) {
    ge::SyntheticMeasurement copy = m;
    return ge::writeSpe(ge::syntheticMeasurement(lib, x.setup, copy));
  };
  std::vector<std::pair<std::string, std::string>> files = {
      {"calibration.spe", measurement(x.calibration)},
      {"certificate.csv", ge::exampleCertificateCsv(x)},
      {"background.spe", measurement(x.background)}};
  std::string sheet = "file,mass_kg,reference_date,efficiency,background\n";
  for (const ge::ExampleSample& s : x.samples) {
    files.emplace_back(s.file, measurement(s.measurement));
    char mass[32];
    std::snprintf(mass, sizeof mass, "%g", s.massKg);
    sheet += s.file + "," + mass + "," + s.measurement.start + ",efficiency.json,background.spe\n";
  }
  files.emplace_back("samples.csv", sheet);
  for (const auto& [name, bytes] : files)
    if (auto problem = ge::cli::writeWhole((fs::path(o.folder) / name).string(), bytes)) {
      std::cerr << *problem << "\n";
      return 1;
    }
  nlohmann::ordered_json out;
  out["seed"] = o.seed;
  out["efficiency_model"] = "ln eps = sum c_i (ln(E / 300 keV))^i";
  out["efficiency_coefficients"] = x.setup.efficiency.coefficients;
  out["certificate_reference_date"] = x.referenceDate;
  out["samples"] = nlohmann::json::array();
  for (const ge::ExampleSample& s : x.samples) {
    nlohmann::ordered_json j;
    j["file"] = s.file;
    j["mass_kg"] = s.massKg;
    j["start"] = s.measurement.start;
    j["live_time_s"] = s.measurement.liveTimeSeconds;
    nlohmann::ordered_json a;
    for (const ge::ActivityTruth& t : s.measurement.activities) a[t.nuclide] = t.activityBq / s.massKg;
    j["activity_bq_per_kg"] = a;
    out["samples"].push_back(j);
  }
  std::cout << out.dump(2) << "\n";
  return 0;
}

int runSynth(const SynthOptions& o) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(o.folder, ec);
  if (o.activityExample) return runActivityExample(o);
  const ge::SyntheticBatch b =
      o.samples > 0 ? ge::largeBatch(o.samples, o.lines) : ge::exampleBatch();
  const std::string err = ge::writeSyntheticBatch(b, o.folder, o.ana, o.seed, o.noiseless);
  if (!err.empty()) {
    std::cerr << err << "\n";
    return 1;
  }
  // The truth the evaluation should recover.
  nlohmann::ordered_json out;
  out["ana_file"] = (fs::path(o.folder) / o.ana).string();
  out["seed"] = o.seed;
  out["noiseless"] = o.noiseless;
  out["lines"] = nlohmann::json::array();
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    out["lines"].push_back({{"nuclide", b.lines[i].nuclide},
                            {"energy_kev", b.lines[i].energyKev},
                            {"efficiency", b.efficiency(i)},
                            {"yield", b.lines[i].yield},
                            {"background_cps", b.backgroundRate[i]}});
  }
  out["samples"] = nlohmann::json::array();
  for (const ge::SyntheticSample& s : b.samples) {
    out["samples"].push_back({{"file", s.file},
                              {"mass_g", s.massGrams},
                              {"live_time_s", s.liveTime},
                              {"calibration_mode", s.calibMode},
                              {"activity_bq_per_kg", s.activity}});
  }
  std::cout << out.dump(2) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<SynthOptions>();
  CLI::App* sub = app.add_subcommand(
      "synth", "Write a synthetic batch: background and sample spectra made from known activities, "
               "and the ana file that evaluates them");
  sub->add_option("FOLDER", o->folder, "Folder to write into (created if missing)")->required();
  sub->add_option("--ana", o->ana, "Name of the ana file; default pelda.ana");
  sub->add_option("--seed", o->seed, "Seed of the Poisson counts; spectrum k uses seed + k");
  sub->add_flag("--noiseless", o->noiseless, "Write the rounded expected counts instead");
  sub->add_option("--samples", o->samples,
                  "Write this many samples of the benchmark's kind instead of the example batch")
      ->check(CLI::PositiveNumber);
  sub->add_option("--lines", o->lines, "Analysis lines of those samples (3 to 10); default 10")
      ->check(CLI::Range(3, 10));
  sub->add_flag("--activity-example", o->activityExample,
                "Write the activity example instead: calibration.spe with certificate.csv, background.spe, "
                "soil.spe, brick.spe and the sheet samples.csv (SPE files of 8192 channels)");
  sub->footer(
      "Spectra are spm files of 8192 channels (E = 0.3363*ch + 1.2 + 2e-9*ch^2 keV) holding the "
      "Th 2614.53, K 1460.8 and U 609.32 keV lines for calibration modes 1 and 3. Prints the "
      "truth as JSON: per line the efficiency, yield and background rate, per sample its mass, "
      "live time and specific activities (Bq/kg).");
  sub->callback([o, &exitCode] { exitCode = runSynth(*o); });
});

}  // namespace
