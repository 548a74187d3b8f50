// gammaeval-cli convert: reads a spectrum file in any format the program
// reads and writes it as N42-2011, SPE, CSV or spm, keeping counts, times,
// start, calibration and title where the target format holds them.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/command_registry.h"
#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "engine/files/whole_file.h"
#include "engine/formats/format_writers.h"
#include "engine/text/shown_text.h"
#include "program/files/read_spectrum.h"
#include "program/shell/file_system.h"

namespace {

namespace fs = std::filesystem;

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string to;     // empty: from OUT's extension
  std::string type;   // empty: by content, then IN's extension
  int spectrum = 1;   // 1-based
};

struct Writer {
  const char* name;
  const char* extensions;  // as format patterns: "*.n42;*.xml"
  std::string (*write)(const ge::Spectrum&);
};

constexpr Writer kWriters[] = {
    {"n42", "*.n42;*.xml", ge::writeN42},
    {"spe", "*.spe", ge::writeSpe},
    {"csv", "*.csv", ge::writeCsv},
    {"spm", "*.spm", ge::writeSpm},
};

const Writer* writerNamed(const std::string& name) {
  for (const Writer& w : kWriters)
    if (name == w.name) return &w;
  return nullptr;
}

const Writer* writerForPath(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext.empty()) return nullptr;
  for (const Writer& w : kWriters)
    if (ge::patternMatchesExtension(w.extensions, ext)) return &w;
  return nullptr;
}

int refuse(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

// The spectrum of IN, or the message that says why not. The spectrum number
// counts from 1 as the user does; a file of several spectra is asked for it
// through the choice, one of one spectrum is checked after the read.
std::optional<ge::Spectrum> readInput(const ConvertOptions& o, std::string& message) {
  const std::string shownIn = ge::shownExcerpt(o.in, 4096);
  const ge::WholeFile file = ge::readWholeFile(o.in, ge::kMaxSpectrumFileBytes);
  if (!file.bytes) {
    message = shownIn + ": " + ge::describe(file.problem, "the file", ge::kMaxSpectrumFileBytes);
    return std::nullopt;
  }
  std::optional<ge::SpectrumFormat> type;
  if (!o.type.empty()) type = ge::findFormatByName(o.type)->format;  // the option checked the name
  int held = 1;
  ge::ReadOptions options;
  options.choose = [&o, &held](int count) -> std::optional<int> {
    held = count;
    if (o.spectrum > count) return std::nullopt;
    return o.spectrum - 1;
  };
  const ge::ReadResult read = ge::readSpectrumAs(*file.bytes, o.in, type, options);
  const auto outOfRange = [&] {
    return shownIn + ": spectrum " + std::to_string(o.spectrum) + " asked for, the file holds " + std::to_string(held) +
           (held == 1 ? " spectrum" : " spectra") + " (1 to " + std::to_string(held) + ")";
  };
  if (!read.ok()) {
    message = o.spectrum > held ? outOfRange() : ge::describeReadError(*read.error, shownIn);
    if (read.error->unknownType) message = shownIn + ": " + message;
    return std::nullopt;
  }
  if (o.spectrum > held) {
    message = outOfRange();
    return std::nullopt;
  }
  return read.spectrum;
}

int runConvert(const ConvertOptions& o) {
  // Writing over the input would lose the original if anything went wrong.
  std::error_code ec;
  if (ge::sameFile(o.in, o.out) || fs::absolute(o.in, ec).lexically_normal() == fs::absolute(o.out, ec).lexically_normal())
    return refuse(ge::shownExcerpt(o.out, 4096) + ": is the input file; convert writes a new file beside it");
  const Writer* writer = o.to.empty() ? writerForPath(o.out) : writerNamed(o.to);
  if (!writer)
    return refuse(ge::shownExcerpt(o.out, 4096) +
                  ": no format named by the extension; give --to n42, spe, csv or spm");
  std::string message;
  const std::optional<ge::Spectrum> spectrum = readInput(o, message);
  if (!spectrum) return refuse(message);
  const std::string bytes = writer->write(*spectrum);
  // The input is compared again as a file when the output is written: it
  // may have been made a second name of the output meanwhile.
  const ge::ReplaceProblem why = ge::replaceFileChecked(ge::realFileSystem(), o.out, bytes, {o.in});
  if (why != ge::ReplaceProblem::None)
    return refuse(ge::shownExcerpt(o.out, 4096) + ": cannot write the file (" + ge::describeReplaceProblem(why) +
                  "; it is kept as it was)");
  nlohmann::ordered_json summary;
  summary["input"] = o.in;
  summary["format"] = ge::formatName(spectrum->format);
  summary["spectrum"] = o.spectrum;
  summary["output"] = o.out;
  summary["to"] = writer->name;
  summary["channels"] = spectrum->chancount();
  summary["warnings"] = spectrum->warnings;
  std::cout << summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<ConvertOptions>();
  CLI::App* sub = app.add_subcommand(
      "convert", "Write a spectrum file of any format the program reads as N42, SPE, CSV or spm");
  sub->add_option("IN", o->in, "Spectrum file to read")->required();
  sub->add_option("OUT", o->out, "File to write (replaced as a whole once complete; never IN itself)")->required();
  sub->add_option("--to", o->to, "Format to write; default: OUT's extension (.n42/.xml, .spe, .csv, .spm)")
      ->check(CLI::IsMember({"n42", "spe", "csv", "spm"}));
  sub->add_option("--type", o->type,
                  "Read IN as this format, whatever its content; default: by content, then by extension")
      ->check(CLI::IsMember({"spm", "mca", "xds", "spe", "chn", "spc", "cnf", "n42", "iec", "csv", "tka"}));
  sub->add_option("--spectrum", o->spectrum,
                  "Which spectrum of a file that holds several (N42, a PMCA table), counted from 1")
      ->check(CLI::PositiveNumber);
  sub->footer(
      "Keeps counts, live and real time, start time, energy calibration and title where the target format "
      "holds them (spm holds the counts only). Prints one JSON object: input, format, spectrum, output, to, "
      "channels, warnings. A file that cannot be read prints its message (file and line) on stderr, exits with "
      "1 and leaves OUT as it was.");
  sub->callback([o, &exitCode] { exitCode = runConvert(*o); });
});

}  // namespace
