// gammaeval-cli activity: activities per nuclide of a sample spectrum from an
// efficiency file: the analysis finds and fits the peaks and identifies the
// nuclides; the activities, their uncertainty budgets and the ISO 11929
// characteristic limits follow, with the indices for building materials when
// a mass is given. Nuclides the analysis did not find (of those always asked
// for) are given as limits. Prints JSON, and writes the report (HTML or PDF)
// when asked. With --sheet it evaluates many samples into one CSV.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/activity_support.h"
#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "engine/activity/certificate.h"
#include "engine/activity/csv_table.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/plausibility.h"
#include "engine/activity/sample_chain.h"
#include "engine/report/activity_report.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uintmax_t kMaxTableBytes = 16u * 1024u * 1024u;
constexpr std::size_t kSheetMaxRows = 100000;

struct ActivityCliOptions {
  std::string spectrum;
  std::string efficiency;
  std::string background;
  std::optional<double> mass;
  double massRelU = 0;
  std::optional<std::string> referenceDate, sealDate;
  ge::ChainSpectrumOptions spectrumOptions;  // the sample's; its start is the --start default
  std::string backgroundCalib;
  std::string corrections;
  std::string report;
  std::string nuclides = "K-40,Ra-226,Th-232,Cs-137";
  std::string sheet;
  std::string output;
  bool refuseExtrapolation = false;
  bool allowExtrapolation = false;
  ge::LimitSettings limits;
  std::string library;
};

struct Failure {
  int exitCode = 1;
  std::string message;
};

std::optional<std::int64_t> dateOption(const std::optional<std::string>& text, const char* option,
                                       std::optional<Failure>& failure) {
  if (!text) return std::nullopt;
  const auto t = ge::parseIsoDate(*text);
  if (!t) failure = Failure{2, std::string(option) + ": '" + *text + "' is no date YYYY-MM-DD[THH:MM[:SS]]"};
  return t;
}

nlohmann::ordered_json limitsFields(nlohmann::ordered_json j, const ge::CharacteristicLimits& l) {
  j["decision_threshold"] = l.decisionThreshold;
  j["detection_limit"] = l.detectionLimit ? nlohmann::ordered_json(*l.detectionLimit) : nlohmann::ordered_json();
  if (!l.detectionLimit) j["detection_limit_note"] = l.detectionLimitNote;
  j["best_estimate"] = l.bestEstimate;
  j["best_estimate_u"] = l.bestEstimateU;
  j["coverage"] = {l.coverageLow, l.coverageHigh};
  j["detected"] = l.detected;
  return j;
}

nlohmann::ordered_json budgetJson(const std::vector<ge::BudgetEntry>& budget) {
  nlohmann::ordered_json out = nlohmann::json::array();
  for (const ge::BudgetEntry& b : budget) out.push_back({{"name", b.name}, {"variance", b.variance}, {"share", b.share}});
  return out;
}

nlohmann::ordered_json nuclideJson(const ge::NuclideResult& n) {
  nlohmann::ordered_json j;
  j["name"] = n.name;
  j["unit"] = n.unit;
  j["activity_bq"] = n.activityBq;
  j["activity_bq_u"] = n.activityBqU;
  j["activity_bq_per_kg"] = n.specificActivity ? nlohmann::ordered_json(*n.specificActivity) : nlohmann::ordered_json();
  j["status"] = n.status == ge::ResultStatus::Value           ? "value"
                : n.status == ge::ResultStatus::LinesDisagree ? "lines disagree"
                                                              : "not determined";
  if (!n.reason.empty()) j["reason"] = n.reason;
  j["value"] = n.value;
  j["u"] = n.u;
  j["U_k2"] = n.expandedU;
  j = limitsFields(j, n.limits);
  j["reported"] = ge::reportedResult(n);
  j["extrapolated"] = n.extrapolated;
  j["lines"] = nlohmann::json::array();
  for (const ge::LineResult& l : n.lines) {
    nlohmann::ordered_json x;
    x["emitter"] = l.emitter;
    x["energy_kev"] = l.energyKev;
    x["peak_energy_kev"] = l.peakEnergyKev;
    x["emission_probability"] = l.emissionProbability;
    x["efficiency"] = l.efficiency;
    x["efficiency_extrapolated"] = l.efficiencyExtrapolated;
    x["net_counts"] = l.netCounts;
    x["subtracted_counts"] = l.subtractedCounts;
    x["neighbours"] = l.neighbours;
    x["activity"] = l.value;
    x["u"] = l.u;
    x = limitsFields(x, l.limits);
    x["used"] = l.used;
    x["note"] = l.note;
    j["lines"].push_back(x);
  }
  j["chi2"] = n.chi2;
  j["degrees_of_freedom"] = n.degreesOfFreedom;
  j["birge"] = n.birge;
  j["p_value"] = n.pValue;
  j["lines_scatter"] = n.linesScatter;
  j["lines_disagree"] = n.linesDisagree;
  j["outlying_lines"] = n.outlyingLines;
  j["budget"] = budgetJson(n.budget);
  j["notes"] = n.notes;
  return j;
}

nlohmann::ordered_json indicesJson(const std::optional<ge::IndicesResult>& x) {
  nlohmann::ordered_json j;
  if (!x) {
    j["error"] = "no mass given, so no activity concentrations";
    return j;
  }
  if (!x->ok()) {
    j["error"] = x->error;
    return j;
  }
  for (const ge::IndexValue& v : x->values)
    j[v.name] = {{"value", v.value}, {"u", v.u}, {"U_k2", v.expandedU}, {"unit", v.unit}};
  j["rule"] = x->rule;
  j["conforms"] = x->conformity == ge::Conformity::Conforms     ? nlohmann::ordered_json(true)
                  : x->conformity == ge::Conformity::DoesNotConform ? nlohmann::ordered_json(false)
                                                                     : nlohmann::ordered_json();
  j["statement"] = x->statement;
  j["below_threshold"] = x->belowThreshold;
  j["dose_coefficients"] = x->doseCoefficients;
  return j;
}

// Everything one sample needs besides its spectrum.
struct SampleSetup {
  std::string spectrum;
  std::string sample;
  std::optional<double> mass;
  std::optional<std::int64_t> referenceTime, sealTime;
  std::optional<std::string> referenceDate, sealDate, startDate;
  const ge::EfficiencyCurve* efficiency = nullptr;
  std::string efficiencyFile;
  ge::cli::EfficiencyProvenance efficiencyFrom;
  const ge::AnalysedBackground* background = nullptr;
  std::string backgroundFile;
  double backgroundLive = 0;
};

struct SampleRun {
  ge::Spectrum file;
  ge::ChainSpectrum spectrum;
  ge::SampleChainResult result;
};

// A run that gives none of the nuclides asked for has evaluated nothing that
// was asked: a failure, not an empty success.
std::optional<std::string> noneEvaluated(const ge::SampleChainResult& r, const std::vector<std::string>& asked) {
  for (const ge::NuclideResult& n : r.activities.nuclides)
    // A row that only says "not determined" answers nothing.
    if (n.status != ge::ResultStatus::NotDetermined &&
        (asked.empty() || std::find(asked.begin(), asked.end(), n.name) != asked.end()))
      return std::nullopt;
  std::string names;
  for (const std::string& a : asked) names += (names.empty() ? "" : ", ") + a;
  return "none of the nuclides asked for (" + names + ") was evaluated";
}

std::optional<std::string> runSample(const SampleSetup& s, const ActivityCliOptions& o,
                                     const std::vector<ge::LineCorrection>& corrections, SampleRun& run) {
  ge::ChainSpectrumOptions so = o.spectrumOptions;
  if (s.startDate) so.start = s.startDate;
  if (auto problem = ge::cli::chainSpectrum(s.spectrum, so, run.spectrum, &run.file)) return problem;
  if (auto problem = ge::cli::sampleProblem(s.spectrum, run.spectrum, s.referenceTime, s.sealTime)) return problem;
  ge::SampleChainOptions co;
  co.alwaysReported = ge::cli::commaNames(o.nuclides);
  co.activity.massKg = s.mass.value_or(0);
  co.activity.massRelU = o.massRelU;
  co.activity.referenceTime = s.referenceTime;
  co.activity.sealTime = s.sealTime;
  co.activity.corrections = corrections;
  co.activity.limits = o.limits;
  co.activity.refuseExtrapolation = o.refuseExtrapolation;
  co.activity.allowExtrapolation = o.allowExtrapolation;
  run.result = ge::evaluateSample(run.spectrum, s.background, *s.efficiency, ge::cli::library(), co);
  if (!run.result.ok()) return s.spectrum + ": " + run.result.error;
  if (auto problem = noneEvaluated(run.result, co.alwaysReported)) return s.spectrum + ": " + *problem;
  return std::nullopt;
}

ge::ActivityReportInput reportInput(const SampleSetup& s, const SampleRun& run, const ActivityCliOptions& o) {
  ge::ActivityReportInput in;
  in.sample = s.sample.empty() ? (run.file.title.empty() ? fs::path(s.spectrum).filename().string() : run.file.title)
                               : s.sample;
  in.spectrumFile = fs::path(s.spectrum).filename().string();
  in.measurementStart = s.startDate.value_or(run.file.startTime);
  in.liveTimeSeconds = run.spectrum.timing.liveTimeSeconds;
  in.realTimeSeconds = run.spectrum.timing.realTimeSeconds;
  in.referenceDate = s.referenceDate.value_or("");
  in.sealDate = s.sealDate.value_or("");
  in.massKg = s.mass.value_or(0);
  if (s.background) {
    in.backgroundFile = fs::path(s.backgroundFile).filename().string();
    in.backgroundLiveTimeSeconds = s.backgroundLive;
  }
  const ge::CalibrationReport& c = run.result.analysis.calibration;
  in.aa = c.aa;
  in.bb = c.bb;
  in.cc = c.cc;
  in.calibrationSource = ge::calibrationSourceName(c.source);
  in.efficiencyFile = fs::path(s.efficiencyFile).filename().string();
  in.efficiencySpectrum = s.efficiencyFrom.spectrum;
  in.efficiencyCertificate = s.efficiencyFrom.certificate;
  in.efficiency = s.efficiency;
  in.counts = run.spectrum.counts;
  in.activities = &run.result.activities;
  in.indices = run.result.indices ? &*run.result.indices : nullptr;
  in.notes = run.result.notes;
  in.limits = o.limits;
  in.programVersion = GAMMAEVAL_VERSION;
  return in;
}

std::optional<Failure> readCorrections(const std::string& path, std::vector<ge::LineCorrection>& out) {
  if (path.empty()) return std::nullopt;
  std::string text;
  if (auto problem = ge::cli::readTextFile(path, kMaxTableBytes, text)) return Failure{1, *problem};
  ge::LineCorrectionsRead c = ge::readLineCorrections(text, path, ge::cli::library());
  if (!c.ok()) return Failure{1, c.error};
  out = std::move(c.corrections);
  return std::nullopt;
}

std::optional<Failure> loadBackground(const std::string& path, const ActivityCliOptions& o,
                                      ge::AnalysedBackground& out, double& live) {
  // The background is its own file: its own calibration unless one is given for it.
  ge::ChainSpectrum bg;
  if (auto problem = ge::cli::chainSpectrum(path, o.backgroundCalib, std::nullopt, bg)) {
    if (problem->rfind("--calib", 0) == 0) return Failure{2, "--background" + problem->substr(1)};
    return Failure{1, *problem};
  }
  out = ge::analyzeBackground(bg, ge::cli::library());
  if (!out.ok()) return Failure{1, path + ": " + out.error};
  live = bg.timing.liveTimeSeconds;
  return std::nullopt;
}

int runOne(const ActivityCliOptions& o) {
  std::optional<Failure> failure;
  SampleSetup s;
  s.spectrum = o.spectrum;
  s.mass = o.mass;
  s.referenceDate = o.referenceDate;
  s.sealDate = o.sealDate;
  s.startDate = o.spectrumOptions.start;
  s.referenceTime = dateOption(o.referenceDate, "--reference-date", failure);
  s.sealTime = dateOption(o.sealDate, "--seal-date", failure);
  if (s.startDate && !ge::parseIsoDate(*s.startDate))
    failure = Failure{2, "--start: '" + *s.startDate + "' is no date YYYY-MM-DD[THH:MM[:SS]]"};
  if (o.mass && ge::boundsProblem("--mass", *o.mass, ge::kMinMassKg, ge::kMaxMassKg, "kg"))
    failure = Failure{2, *ge::boundsProblem("--mass", *o.mass, ge::kMinMassKg, ge::kMaxMassKg, "kg")};
  if (!o.spectrumOptions.calib.empty() && !ge::cli::numberList(o.spectrumOptions.calib, 3))
    failure = Failure{2, "--calib needs three numbers aa,bb,cc"};
  if (!o.report.empty()) {
    const std::string ext = fs::path(o.report).extension().string();
    if (ext != ".pdf" && ext != ".html" && ext != ".htm") failure = Failure{2, "--report must end in .pdf or .html"};
  }
  if (failure) {
    std::cerr << failure->message << "\n";
    return failure->exitCode;
  }
  ge::EfficiencyCurve curve;
  if (auto problem = ge::cli::readEfficiencyFile(o.efficiency, curve, &s.efficiencyFrom)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  s.efficiency = &curve;
  s.efficiencyFile = o.efficiency;
  std::vector<ge::LineCorrection> corrections;
  if (auto f = readCorrections(o.corrections, corrections)) {
    std::cerr << f->message << "\n";
    return f->exitCode;
  }
  ge::AnalysedBackground bg;
  if (!o.background.empty()) {
    if (auto f = loadBackground(o.background, o, bg, s.backgroundLive)) {
      std::cerr << f->message << "\n";
      return f->exitCode;
    }
    s.background = &bg;
    s.backgroundFile = o.background;
  }
  SampleRun run;
  if (auto problem = runSample(s, o, corrections, run)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  const ge::SampleChainResult& r = run.result;
  nlohmann::ordered_json out;
  out["spectrum"] = fs::path(o.spectrum).filename().string();
  out["nuclides"] = nlohmann::json::array();
  for (const ge::NuclideResult& n : r.activities.nuclides) out["nuclides"].push_back(nuclideJson(n));
  out["indices"] = indicesJson(r.indices);
  out["identified"] = r.emitters;
  std::vector<std::string> notes = r.notes;
  notes.insert(notes.end(), r.activities.notes.begin(), r.activities.notes.end());
  out["notes"] = notes;
  out["efficiency_file"] = fs::path(o.efficiency).filename().string();
  out["efficiency_warnings"] = curve.warnings;
  out["nuclear_data_source"] = r.activities.librarySource;
  if (!o.report.empty()) {
    const ge::ActivityReportInput in = reportInput(s, run, o);
    const std::string ext = fs::path(o.report).extension().string();
    const std::string bytes = ext == ".pdf" ? ge::activityReportPdf(in) : ge::activityReportHtml(in);
    if (auto problem = ge::cli::writeWhole(o.report, bytes, {o.spectrum, o.efficiency, o.background, o.corrections})) {
      std::cerr << *problem << "\n";
      return 1;
    }
  }
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

// ---------------------------------------------------------------------------
// The sheet: one row per sample.

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

struct SheetRow {
  int line = 0;
  SampleSetup setup;
  std::string efficiencyPath, backgroundPath;
};

// Every row checked before anything is computed: a bad row stops the run
// with its line, before any output exists.
std::optional<Failure> readSheet(const ActivityCliOptions& o, std::vector<SheetRow>& rows) {
  std::string text;
  if (auto problem = ge::cli::readTextFile(o.sheet, kMaxTableBytes, text)) return Failure{1, *problem};
  const ge::CsvRead csv = ge::readCsvTable(text, o.sheet, {"file"}, kSheetMaxRows);
  if (!csv.ok()) return Failure{1, csv.error};
  const ge::CsvTable& t = csv.table;
  const auto col = [&t](const char* name) { return t.column(name); };
  const auto cFile = col("file"), cMass = col("mass_kg"), cRef = col("reference_date"), cSeal = col("seal_date"),
             cStart = col("start_date"), cEff = col("efficiency"), cBg = col("background"), cName = col("sample");
  if (!cEff && o.efficiency.empty())
    return Failure{1, t.located(t.headerLine, "no efficiency column, and no --efficiency given")};
  const fs::path base = fs::path(o.sheet).parent_path();
  auto resolve = [&base](const std::string& f) { return fs::path(f).is_absolute() ? f : (base / f).string(); };
  for (const ge::CsvRow& row : t.rows) {
    SheetRow r;
    r.line = row.line;
    auto field = [&row](const std::optional<std::size_t>& c) { return c ? row.fields[*c] : std::string(); };
    if (field(cFile).empty()) return Failure{1, t.located(row.line, "file is empty")};
    r.setup.spectrum = resolve(field(cFile));
    std::error_code ec;
    if (!fs::is_regular_file(r.setup.spectrum, ec))
      return Failure{1, t.located(row.line, "spectrum '" + field(cFile) + "' not found")};
    r.setup.sample = field(cName);
    if (!field(cMass).empty()) {
      double m = 0;
      if (auto e = ge::readNumberField(t, row, *cMass, m)) return Failure{1, *e};
      if (!(m > 0)) return Failure{1, t.located(row.line, "mass_kg '" + field(cMass) + "' must be > 0")};
      if (auto p = ge::boundsProblem("mass_kg", m, ge::kMinMassKg, ge::kMaxMassKg, "kg"))
        return Failure{1, t.located(row.line, *p)};
      r.setup.mass = m;
    }
    struct DateColumn {
      const std::optional<std::size_t>& column;
      const char* name;
      std::optional<std::string>& text;
      std::optional<std::int64_t>* time;
    };
    std::optional<std::int64_t> startTime;
    const DateColumn dates[] = {{cRef, "reference_date", r.setup.referenceDate, &r.setup.referenceTime},
                                {cSeal, "seal_date", r.setup.sealDate, &r.setup.sealTime},
                                {cStart, "start_date", r.setup.startDate, &startTime}};
    for (const DateColumn& d : dates) {
      const std::string v = field(d.column);
      if (v.empty()) continue;
      const auto time = ge::parseIsoDate(v);
      if (!time) return Failure{1, t.located(row.line, std::string(d.name) + " '" + v + "' is no date YYYY-MM-DD")};
      d.text = v;
      *d.time = time;
    }
    r.efficiencyPath = field(cEff).empty() ? o.efficiency : resolve(field(cEff));
    if (r.efficiencyPath.empty()) return Failure{1, t.located(row.line, "no efficiency file")};
    if (!fs::is_regular_file(r.efficiencyPath, ec))
      return Failure{1, t.located(row.line, "efficiency file '" + field(cEff) + "' not found")};
    r.backgroundPath = field(cBg).empty() ? o.background : resolve(field(cBg));
    if (!r.backgroundPath.empty() && !fs::is_regular_file(r.backgroundPath, ec))
      return Failure{1, t.located(row.line, "background '" + field(cBg) + "' not found")};
    rows.push_back(std::move(r));
  }
  return std::nullopt;
}

int runSheet(const ActivityCliOptions& o) {
  if (o.output.empty()) {
    std::cerr << "--sheet needs -o RESULTS.csv\n";
    return 2;
  }
  std::vector<SheetRow> rows;
  if (auto f = readSheet(o, rows)) {
    std::cerr << f->message << "\n";
    return f->exitCode;
  }
  std::vector<ge::LineCorrection> corrections;
  if (auto f = readCorrections(o.corrections, corrections)) {
    std::cerr << f->message << "\n";
    return f->exitCode;
  }
  // Efficiency files and backgrounds are read and analysed once each.
  std::map<std::string, std::pair<ge::EfficiencyCurve, ge::cli::EfficiencyProvenance>> curves;
  std::map<std::string, std::pair<ge::AnalysedBackground, double>> backgrounds;
  const std::string sheetName = o.sheet;
  auto located = [&sheetName](int line, const std::string& m) { return sheetName + ":" + std::to_string(line) + ": " + m; };
  for (SheetRow& r : rows) {
    if (!curves.count(r.efficiencyPath)) {
      auto& slot = curves[r.efficiencyPath];
      if (auto problem = ge::cli::readEfficiencyFile(r.efficiencyPath, slot.first, &slot.second)) {
        std::cerr << located(r.line, *problem) << "\n";
        return 1;
      }
    }
    r.setup.efficiency = &curves[r.efficiencyPath].first;
    r.setup.efficiencyFile = r.efficiencyPath;
    r.setup.efficiencyFrom = curves[r.efficiencyPath].second;
    if (!r.backgroundPath.empty()) {
      if (!backgrounds.count(r.backgroundPath)) {
        auto& slot = backgrounds[r.backgroundPath];
        if (auto f = loadBackground(r.backgroundPath, o, slot.first, slot.second)) {
          std::cerr << located(r.line, f->message) << "\n";
          return 1;
        }
      }
      r.setup.background = &backgrounds[r.backgroundPath].first;
      r.setup.backgroundFile = r.backgroundPath;
      r.setup.backgroundLive = backgrounds[r.backgroundPath].second;
    }
  }
  std::string csv =
      "sample,file,nuclide,unit,value,u,U_k2,decision_threshold,detection_limit,detected,reported,best_estimate,"
      "coverage_low,coverage_high,lines_used,birge,lines_disagree,index_I,index_I_U_k2,conformity\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SheetRow& r = rows[i];
    std::cerr << "[" << i + 1 << "/" << rows.size() << "] " << r.setup.spectrum << "\n";
    SampleRun run;
    if (auto problem = runSample(r.setup, o, corrections, run)) {
      std::cerr << located(r.line, *problem) << "\n";
      return 1;
    }
    std::string index, indexU, conformity;
    if (run.result.indices && run.result.indices->ok()) {
      if (const ge::IndexValue* v = run.result.indices->find("I")) {
        index = num(v->value);
        indexU = num(v->expandedU);
      }
      conformity = run.result.indices->conformity == ge::Conformity::Conforms         ? "conforms"
                   : run.result.indices->conformity == ge::Conformity::DoesNotConform ? "does not conform"
                                                                                      : "not shown";
    }
    const std::string name = r.setup.sample.empty() ? fs::path(r.setup.spectrum).stem().string() : r.setup.sample;
    for (const ge::NuclideResult& n : run.result.activities.nuclides) {
      int used = 0;
      for (const ge::LineResult& l : n.lines) used += l.used;
      const auto& l = n.limits;
      // A row without a value keeps its numbers out of the number columns: "reported" says why.
      const bool value = n.status == ge::ResultStatus::Value;
      auto cell = [value](double v) { return value ? num(v) : std::string(); };
      csv += csvField(name) + "," + csvField(fs::path(r.setup.spectrum).filename().string()) + "," + n.name + "," +
             n.unit + "," + cell(n.value) + "," + cell(n.u) + "," + cell(n.expandedU) + "," +
             cell(l.decisionThreshold) + "," + (value && l.detectionLimit ? num(*l.detectionLimit) : "") + "," +
             (l.detected && value ? "yes" : "no") + "," + csvField(ge::reportedResult(n)) + "," +
             cell(l.bestEstimate) + "," + cell(l.coverageLow) + "," + cell(l.coverageHigh) + "," +
             std::to_string(used) + "," + num(n.birge) + "," +
             (n.linesDisagree ? "yes" : "no") + "," + index + "," + indexU + "," + conformity + "\n";
    }
  }
  // The sheet, and every file it names, is an input the results must not overwrite.
  std::vector<std::string> inputs{o.sheet, o.corrections, o.efficiency, o.background};
  for (const SheetRow& r : rows) inputs.insert(inputs.end(), {r.setup.spectrum, r.efficiencyPath, r.backgroundPath});
  if (auto problem = ge::cli::writeWhole(o.output, csv, inputs)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  std::cerr << rows.size() << " samples written to " << o.output << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ActivityCliOptions>();
  CLI::App* sub = app.add_subcommand(
      "activity", "Activities per nuclide with uncertainty budget, ISO 11929 limits, indices and report");
  sub->add_option("SPECTRUM", o->spectrum, "Sample spectrum (any format analyze reads)");
  sub->add_option("--efficiency", o->efficiency, "Efficiency file written by gammaeval-cli efficiency");
  sub->add_option("--background", o->background, "Background spectrum of the empty container, scaled by live time");
  sub->add_option("--mass", o->mass, "Sample mass (kg): results in Bq/kg and the indices");
  sub->add_option("--mass-rel-u", o->massRelU, "Relative standard uncertainty of the mass (fraction)")
      ->check(CLI::Range(0.0, 1.0));
  sub->add_option("--reference-date", o->referenceDate, "Decay-correct to this date (default: start of the count)");
  sub->add_option("--seal-date", o->sealDate, "Date the sample was sealed: radon ingrowth of Pb-214 and Bi-214");
  sub->add_option("--corrections", o->corrections,
                  "Per-line correction factors CSV: nuclide,energy_kev,factor,factor_u");
  sub->add_option("--report", o->report, "Write the report: OUT.pdf or OUT.html");
  ge::cli::addSpectrumOptions(sub, o->spectrumOptions);
  sub->add_option("--background-calib", o->backgroundCalib,
                  "Energy calibration aa,bb,cc of the background spectrum (default: its file's, else found)");
  sub->add_option("--nuclides", o->nuclides,
                  "Nuclides always reported, as limits when not found (default K-40,Ra-226,Th-232,Cs-137)");
  CLI::Option* refuse = sub->add_flag(
      "--refuse-extrapolation", o->refuseExtrapolation,
      "Do not use lines outside the efficiency curve's energy range at all (default: within 5 % of its ends, marked)");
  sub->add_flag("--allow-extrapolation", o->allowExtrapolation,
                "Use lines beyond the efficiency curve's range by more than 5 % too (marked extrapolated)")
      ->excludes(refuse);
  sub->add_option("--k-alpha", o->limits.kAlpha, "k_(1-alpha), default 1.645");
  sub->add_option("--k-beta", o->limits.kBeta, "k_(1-beta), default 1.645");
  sub->add_option("--gamma", o->limits.gamma, "1 - gamma is the coverage probability, default 0.05");
  sub->add_option("--sheet", o->sheet,
                  "Sample sheet CSV: file[,mass_kg,reference_date,seal_date,start_date,efficiency,background,"
                  "sample]; paths relative to the sheet");
  sub->add_option("-o,--output", o->output, "Result CSV of --sheet");
  sub->footer(
      "Prints one JSON object: nuclides (one for every nuclide asked: name, status (value, lines disagree, not "
      "determined), reason, unit, activity_bq, activity_bq_per_kg, value, u, U_k2, "
      "decision_threshold, detection_limit, best_estimate, best_estimate_u, coverage [lo, hi], detected, "
      "reported (\"< a#\" below the decision threshold), lines (each with its own activity and limits), chi2, "
      "birge, lines_scatter (p < 0.05), lines_disagree (p < 0.001: no value), outlying_lines, extrapolated, budget "
      "(variance shares), notes), indices (I, Ra_eq, H_ex, H_in, D, E ..., rule, "
      "conforms, statement; or error: why not), identified, notes, efficiency_warnings and nuclear_data_source.\n"
      "With --sheet: one row per sample and nuclide in the -o CSV, progress on stderr; a bad sheet line "
      "prints SHEET:LINE: problem and writes nothing.");
  sub->add_option("--library", o->library, "Nuclide library file whose lines add to or override the shipped ones");
  sub->callback([o, &exitCode] {
    if (auto problem = ge::cli::useLibraryFile(o->library)) {
      std::cerr << *problem << "\n";
      exitCode = 1;
      return;
    }
    if (!o->sheet.empty()) {
      exitCode = runSheet(*o);
      return;
    }
    if (o->spectrum.empty() || o->efficiency.empty()) {
      std::cerr << "activity: give SPECTRUM and --efficiency, or --sheet\n";
      exitCode = 2;
      return;
    }
    exitCode = runOne(*o);
  });
});

}  // namespace
