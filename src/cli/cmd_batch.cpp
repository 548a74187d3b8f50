// gammaeval-cli batch: runs the batch evaluation of an ana file without
// windows. Every stop question is answered OK (or Cancel at the N-th with
// --stop-after N), message boxes are recorded; the result files are written
// beside the ana file as the program writes them. A progress line per
// spectrum (and a warning per line without a result, per unknown word) goes
// to stderr, a JSON summary to stdout.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/command_registry.h"
#include "program/analysis/batch.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "engine/text/shown_text.h"

namespace {

struct BatchOptions {
  std::string file;
  int stopAfter = 0;      // 0: never Cancel
  std::string type = "spm";
};

// Messages and progress lines kept for the summary: a file of a million
// unreadable records must not hold a million messages in memory. All of
// them still go to stderr.
constexpr std::size_t kMaxKeptLines = 1000;

// The scripted operator with the stop question counted and progress and
// messages echoed to stderr as they happen.
class BatchOperator final : public ge::ScriptedOperator {
 public:
  explicit BatchOperator(int stopAfter) : stopAfter_(stopAfter) {}

  void message(std::string_view text, std::string_view title) override {
    if (++messagesTotal <= kMaxKeptLines) ge::ScriptedOperator::message(text, title);
    std::cerr << "message: " << text << "\n";
  }
  // Answered, counted, not kept: the summary counts the shown fits.
  bool okCancel(std::string_view text, std::string_view) override {
    if (text != ge::kStopQuestion) return defaultOkCancel;
    ++fitsShown;
    return !(stopAfter_ > 0 && fitsShown == stopAfter_);
  }
  void progress(std::string_view line) override {
    if (progressLines.size() < kMaxKeptLines) ge::ScriptedOperator::progress(line);
    std::cerr << line << "\n";
  }

  int fitsShown = 0;
  std::size_t messagesTotal = 0;

 private:
  int stopAfter_;
};

nlohmann::ordered_json lineJson(const ge::BatchLine& l) {
  nlohmann::ordered_json j;
  j["line"] = l.index;
  j["fitted"] = l.fitted;
  if (l.fitted) {
    j["energy_kev"] = l.energy;
    j["net"] = l.net;
    j["net_error"] = l.netError;
    j["activity_bq_per_kg"] = l.activity;
    j["activity_error"] = l.activityError;
    if (!l.note.empty()) j["note"] = l.note;
  } else {
    j["reason"] = l.reason;
  }
  return j;
}

int runBatch(const BatchOptions& o) {
  namespace fs = std::filesystem;
  BatchOperator op(o.stopAfter);
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  ge::startup(*s);
  s->st.filetip = o.type;
  const fs::path path = fs::absolute(fs::path(o.file));
  s->st.anamappa = path.parent_path().string();
  if (s->st.anamappa.empty() || s->st.anamappa.back() != '/') s->st.anamappa += '/';
  s->st.anafile = path.filename().string();

  const ge::BatchReport r = ge::runAnalysis(*s);

  nlohmann::ordered_json out;
  out["ana_file"] = path.string();
  if (r.started) {
    out["fitres"] = s->st.anamappa + ge::kFitresName;
    out["fres_exc"] = s->st.anamappa + ge::kFresExcName;
  }
  out["spectra_evaluated"] = r.spectraEvaluated;
  out["spectra_skipped"] = r.spectraSkipped;
  out["lines_fitted"] = r.linesFitted;
  out["lines_failed"] = r.linesFailed;
  out["stopped"] = r.stopped;
  out["fits_shown"] = op.fitsShown;
  if (r.stopped) {
    // How far the last spectrum got before the operator's Cancel.
    nlohmann::ordered_json at;
    at["file"] = ge::writtenText(r.stoppedIn);
    at["lines_evaluated"] = r.stoppedAfterLines;
    at["lines"] = s->st.nvonal;
    out["stopped_in"] = at;
  }
  out["error"] = r.error ? nlohmann::json(*r.error) : nlohmann::json();
  out["skipped_words"] = nlohmann::json::array();
  out["unknown_words"] = nlohmann::json::array();
  for (const ge::UnknownWord& w : r.unknownWords) {
    out["skipped_words"].push_back(w.word);
    out["unknown_words"].push_back({{"line", w.line}, {"word", w.word}});
  }
  out["unknown_words_total"] = r.unknownWordsTotal;
  out["spectra"] = nlohmann::json::array();
  for (const ge::BatchSpectrum& sp : r.spectra) {
    nlohmann::ordered_json j;
    j["file"] = ge::writtenText(sp.specnev);
    j["kind"] = sp.kind == ge::AnaMeasurement::Hatter ? "hatter"
                : sp.kind == ge::AnaMeasurement::Cster ? "cster" : "ter";
    j["notes"] = sp.notes;
    j["lines"] = nlohmann::json::array();
    for (const ge::BatchLine& l : sp.lines) j["lines"].push_back(lineJson(l));
    out["spectra"].push_back(j);
  }
  out["messages"] = op.messages();
  out["messages_total"] = op.messagesTotal;
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return r.error ? 1 : 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<BatchOptions>();
  CLI::App* sub = app.add_subcommand(
      "batch", "Evaluate the spectra an ana file names (the \"Ana-File\" menu without windows)");
  sub->add_option("FILE", o->file, "Analysis file (.ana)")->required();
  sub->add_option("--stop-after", o->stopAfter,
                  "Answer Cancel (\"cancel=egész ana-nak vége\") to the N-th shown fit; by "
                  "default every stop question is answered OK")
      ->check(CLI::PositiveNumber);
  sub->add_option("--type", o->type,
                  "Spectrum type picked in the file chooser (spm, mca or xds); default spm. "
                  "PMCA files are recognised whatever the type.")
      ->check(CLI::IsMember({"spm", "mca", "xds"}));
  sub->footer(
      "Writes fitres.txt and fres_exc.txt beside the ana file, a progress line per spectrum "
      "on stderr (with a warning for every line without a result, every refused calibration "
      "and every unknown word), and a JSON summary on stdout: spectra evaluated and skipped, "
      "lines fitted and failed, the unknown words with their lines, per spectrum its notes and "
      "per line the activity (Bq/kg) and its uncertainty or why there is none, where a stop "
      "came (stopped_in), and the messages shown (the first 1000). Exits with 1 when the run "
      "ended on an error, was refused, or evaluated no spectrum of a file that names some.");
  sub->callback([o, &exitCode] { exitCode = runBatch(*o); });
});

}  // namespace
