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
  bool counts = false;
};

int runRead(const ReadOptions& o) {
  ge::ScriptedOperator op;
  if (!o.column.empty()) op.inputAnswers.push_back(o.column);
  ge::SystemClock clock;
  auto s = ge::makeSession(op, clock);
  s->st.filetip = o.type.empty() ? ge::cli::typeOf(o.file) : o.type;
  ge::cli::nameFile(*s, o.file);
  if (!ge::loadSpectrumFile(*s)) {
    const auto shown = op.messages();
    std::cerr << (shown.empty() ? std::string("the file was not read") : shown.back()) << "\n";
    return 1;
  }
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
      "read", "Read a spectrum file (PMCA \"mca\", \"spm\" or \"xds\") and print the result as JSON");
  sub->add_option("FILE", o->file, "Spectrum file to read")->required();
  sub->add_option("--type", o->type,
                  "Type picked in the file chooser; default: the file's extension if it is one of "
                  "these, else spm. A file starting with \"<<PMCA\" is read as mca whatever the type.")
      ->check(CLI::IsMember({"spm", "mca", "xds"}));
  sub->add_option("--column", o->column,
                  "Answer to the question which spectrum of a PMCA table (\"Channel\" data) to take, 1-based");
  sub->add_flag("--counts", o->counts, "Also print the counts of channels 1..chancount as \"counts\"");
  sub->footer(
      "Prints one JSON object: chancount, filetip, csatfaktor, the calibration aa, bb, cc, ssa, ssb as the "
      "read leaves them (start-up values unless an xds file sets them), messages (texts of the message boxes "
      "shown, such as the first PMCA data line) and, with --counts, counts.\n"
      "A file that cannot be read prints the message on stderr and exits with 1.");
  sub->callback([o, &exitCode] { exitCode = runRead(*o); });
});

}  // namespace
