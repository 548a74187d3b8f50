// gammaeval-cli read: reads one spectrum file as the program's reader does and
// prints what it left in the analysis state as one JSON object.
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"

namespace {

struct ReadOptions {
  std::string file;
  std::string type;    // empty: from the file name's extension
  std::string column;  // answer to the table's spectrum question
  int spectrum = 0;    // 1-based; 0: not given
  bool counts = false;
  bool useFileCalibration = false;
};

// The stored calibration as the file defines it: a polynomial of k = channel - 1.
nlohmann::ordered_json fileCalibration(const ge::Spectrum& d) {
  if (!d.energyCalibration) return nullptr;
  nlohmann::ordered_json c;
  c["energy"] = d.energyCalibration->coefficients;
  c["kind"] = "polynomial";
  c["unit"] = "keV";
  c["variable"] = "zero-based channel index k = channel - 1";
  return c;
}

nlohmann::ordered_json optionalNumber(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

void addFileDetails(nlohmann::ordered_json& out, const ge::ShownFile& shown) {
  const ge::Spectrum& d = shown.details;
  out["format"] = ge::formatName(d.format);
  out["live_time"] = optionalNumber(shown.liveTimeSeconds);
  out["real_time"] = optionalNumber(shown.realTimeSeconds);
  out["start_time"] = d.startTime.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d.startTime);
  out["title"] = d.title;
  out["detector"] = d.detector;
  out["file_calibration"] = fileCalibration(d);
  out["spectra"] = d.spectrumCount;
  out["spectrum"] = d.spectrumIndex + 1;
  out["warnings"] = d.warnings;
}

int fail(const ge::ScriptedOperator& op) {
  const auto shown = op.messages();
  std::cerr << (shown.empty() ? std::string("the file was not read") : shown.back()) << "\n";
  return 1;
}

int runRead(const ReadOptions& o) {
  ge::ScriptedOperator op;
  if (!o.column.empty() && o.spectrum > 0) {
    std::cerr << "--column and --spectrum both choose the spectrum: give one of them\n";
    return 1;
  }
  if (!o.column.empty()) op.inputAnswers.push_back(o.column);
  if (o.spectrum > 0) op.inputAnswers.push_back(std::to_string(o.spectrum));
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  s->st.filetip = o.type.empty() ? ge::cli::typeOf(o.file) : o.type;
  ge::cli::nameFile(*s, o.file);
  if (!ge::loadSpectrumFile(*s)) return fail(op);
  const int held = s->form.shown.details.spectrumCount;
  if (o.spectrum > held) {
    // A file of one spectrum asks no question: the number is checked here.
    std::cerr << o.file << ": spectrum " << o.spectrum << " asked for, the file holds " << held
              << (held == 1 ? " spectrum" : " spectra") << " (1 to " << held << ")\n";
    return 1;
  }
  if (o.useFileCalibration && !ge::useFileCalibration(*s)) return fail(op);
  const ge::AnalysisState& st = s->st;
  nlohmann::ordered_json out;
  out["chancount"] = st.chancount;
  out["filetip"] = st.filetip;
  out["csatfaktor"] = ge::cli::shortest(s->form.csatfaktor);
  out["aa"] = st.aa;
  out["bb"] = st.bb;
  out["cc"] = st.cc;
  out["ssa"] = ge::cli::shortest(st.ssa);
  out["ssb"] = ge::cli::shortest(st.ssb);
  out["messages"] = op.messages();
  addFileDetails(out, s->form.shown);
  if (o.counts) {
    out["counts"] = nlohmann::json::array();
    for (int32_t i = 1; i <= st.chancount; ++i) out["counts"].push_back(st.spektrum[static_cast<std::size_t>(i)]);
  }
  // A shown line of a hostile file may hold bytes that are not UTF-8.
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ReadOptions>();
  CLI::App* sub = app.add_subcommand(
      "read",
      "Read a spectrum file (PMCA \"mca\", \"spm\", \"xds\", SPE, CHN, SPC, CNF, N42, IEC, CSV, TKA) and print "
      "the result as JSON");
  sub->add_option("FILE", o->file, "Spectrum file to read")->required();
  sub->add_option("--type", o->type,
                  "Type to read the file as; default: the file's extension if it names one of these, else spm. "
                  "A file starting with \"<<PMCA\" is read as mca, and an SPE, CHN, SPC, CNF, N42 or IEC file as "
                  "what it is, whatever the type; \"auto\" takes CSV and TKA files by their extension.")
      ->check(CLI::IsMember({"spm", "mca", "xds", "spe", "chn", "spc", "cnf", "n42", "iec", "csv", "tka", "auto"}));
  sub->add_option("--column", o->column,
                  "Answer to the question which spectrum of a PMCA table (\"Channel\" data) to take, 1-based");
  sub->add_option("--spectrum", o->spectrum,
                  "Which spectrum of a file that holds several (N42 foreground/background, a PMCA table), "
                  "counted from 1")
      ->check(CLI::PositiveNumber);
  sub->add_flag("--use-file-calibration", o->useFileCalibration,
                "Take the energy calibration stored in the file as aa, bb, cc (a PMCA file's <<CALIBRATION>> "
                "table; the other laboratory formats' calibration is taken anyway)");
  sub->add_flag("--counts", o->counts, "Also print the counts of channels 1..chancount as \"counts\"");
  sub->footer(
      "Prints one JSON object: chancount, filetip, csatfaktor, the calibration aa, bb, cc, ssa, ssb as the "
      "read leaves them (start-up values unless an xds file sets them), messages (texts of the message boxes "
      "shown, such as the first PMCA data line), what the file holds beside the counts: format, live_time and "
      "real_time (seconds, null when the file has none), start_time (ISO 8601), title, detector, "
      "file_calibration ({\"energy\": [c0, c1, ...], \"kind\": \"polynomial\", \"unit\": \"keV\"} of the zero-based "
      "channel index k = channel - 1, or null), spectra (how many the file holds), spectrum (which was read, "
      "from 1), warnings; and, with --counts, counts.\n"
      "A file that cannot be read prints the message on stderr and exits with 1.");
  sub->callback([o, &exitCode] { exitCode = runRead(*o); });
});

}  // namespace
