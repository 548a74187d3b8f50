// gammaeval-cli analyze: the automatic analysis of one spectrum file in one
// step (peak search, region fits, width model, energy calibration given, from
// the file or found without knowing the gain, nuclide identification), printed
// as one JSON object. It reads every format the readers know and changes
// nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_helpers.h"
#include "cli/command_registry.h"
#include "engine/analysis/analysis.h"
#include "engine/files/format_table.h"
#include "engine/formats/extra_formats.h"
#include "engine/library/library_reader.h"
#include "engine/spectrum/spectrum.h"
#include "engine/spectrum/spectrum_read.h"
#include "program/activity/activity_files.h"

namespace {

// Larger than any spectrum file of 30000 channels in any format we read; a
// bigger file is refused before it is loaded.
constexpr std::uintmax_t kMaxInputBytes = 64u * 1024u * 1024u;

// Filled directly by the CLI11 options set up in the registrar below. An empty string means the
// option was not given, and fromKev or toKev stay unset when absent. No value here is checked
// until readAnySpectrum, buildOptions and runAnalyze run.
struct AnalyzeCliOptions {
  std::string file;
  std::string calib;          // "aa,bb,cc"
  std::string autoCalibrate;  // "natural" or "Eu-152,Ba-133,..."
  std::string width;          // "ssa,ssb"
  std::string library;        // user file merged over the shipped library
  // Only the default lives here; buildOptions refuses zero, a negative value or a non-finite value
  // with exit code 2.
  double threshold = 3;
  std::optional<double> fromKev, toKev;
  int spectrum = 1;           // 1-based, for files that hold several
  bool noRecalibrate = false;
};

// Everything that ends the command early: exit code and the line for stderr.
struct Failure {
  // As used in this file, 1 means a file, library or analysis problem and 2 means a bad
  // command-line value.
  int exitCode = 1;
  std::string message;
};

// "a,b,c" as exactly `count` finite numbers, or nothing.
std::optional<std::vector<double>> numbers(const std::string& text, std::size_t count) {
  // Each comma-separated word must parse completely. For example, "0.5, 1,0" with count 3 gives
  // {0.5, 1, 0}, because std::stod skips leading blanks. An empty text, "1,,2" or "1,2," all
  // produce an empty word, std::stod throws on it, and the result is nothing.
  std::vector<double> out;
  std::size_t start = 0;
  // Using <= runs the loop once more after a trailing comma, so the empty last word is parsed and
  // refused rather than ignored.
  while (start <= text.size()) {
    // find gives npos when there are no more commas; clamping to the size makes the last word run
    // to the end of the text.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string word = text.substr(start, comma - start);
    std::size_t used = 0;
    double v = 0;
    try {
      v = std::stod(word, &used);
    } catch (...) {
      return std::nullopt;
    }
    // After the number only spaces or tabs may follow, so "1x" is refused. "inf" and "nan" parse
    // but are refused as non-finite.
    if (word.find_first_not_of(" \t", used) != std::string::npos || !std::isfinite(v)) return std::nullopt;
    out.push_back(v);
    start = comma + 1;
  }
  // The count is checked only after every word has parsed, so "1,2" asked for 3 fails here, not
  // inside the loop.
  if (out.size() != count) return std::nullopt;
  return out;
}

// Produces "file:12: problem" when the reader knows a line, and "file: problem" when line is 0.
std::string located(const std::string& path, const ge::ReadProblem& p) {
  return path + (p.line > 0 ? ":" + std::to_string(p.line) : std::string()) + ": " + p.problem;
}

// The spectrum of any format we read: recognised by content, then by
// extension; the program's own formats go through its format table, which
// also takes a file of no known mark as its start-up type.
std::optional<Failure> readAnySpectrum(const AnalyzeCliOptions& o, ge::Spectrum& out) {
  std::string bytes;
  // The size cap is applied while reading, so an oversized file ends the command with exit code 1
  // before any parsing.
  if (auto problem = ge::readTextFile(o.file, kMaxInputBytes, bytes)) return Failure{1, *problem};
  // The readers number spectra from 0; the user counts from 1. The choice is
  // made here, so that a number out of range is told in the user's count.
  ge::ReadOptions ro;
  // Stays 0 when the reader never calls choose, which is how a file of one spectrum is told apart
  // below.
  int held = 0;  // spectra in the file, when it holds several
  // The callback records how many spectra the file holds and maps the user's 1-based number to the
  // reader's 0-based index. It returns nothing when the number is out of range.
  ro.choose = [&](int count) -> std::optional<int> {
    held = count;
    if (o.spectrum < 1 || o.spectrum > count) return std::nullopt;
    return o.spectrum - 1;
  };
  const auto format = ge::sniffFormat(bytes, o.file);
  ge::ReadResult r;
  if (format && ge::findExtraFormat(*format)) {
    r = ge::readExtraFormat(*format, bytes, ro);
  } else {
    r = ge::readSpectrum(bytes, format.value_or(ge::SpectrumFormat::Spm), ro);
  }
  // This is checked before r.ok() so that a refused choice is reported in the user's count, for
  // example "holds 4 spectra (1 to 4), not 6", instead of with whatever error the reader returned.
  if (held > 0 && (o.spectrum < 1 || o.spectrum > held))
    return Failure{1, o.file + ": holds " + std::to_string(held) + " spectra (1 to " + std::to_string(held) +
                          "), not " + std::to_string(o.spectrum)};
  if (!r.ok()) return Failure{1, located(o.file, *r.error)};
  // A reader that leaves spectrumCount at 0 still counts as one spectrum. For such a file,
  // --spectrum 2 gives "holds 1 spectrum, not 2".
  const int count = std::max(1, r.spectrum.spectrumCount);
  if (held == 0 && o.spectrum > count)
    return Failure{1, o.file + ": holds " + std::to_string(count) + (count == 1 ? " spectrum" : " spectra") +
                          ", not " + std::to_string(o.spectrum)};
  // Warnings reach stderr only when the read succeeded, and always before any JSON on stdout.
  for (const auto& w : r.spectrum.warnings) std::cerr << o.file << ": " << w << "\n";
  out = std::move(r.spectrum);
  return std::nullopt;
}

// A stored calibration that can turn channels into energies: rising, finite.
std::optional<ge::ProgramCalibration> usableFileCalibration(const ge::Spectrum& s) {
  // The stored calibration must convert to the program's aa, bb, cc form and have finite
  // coefficients; otherwise the caller falls back to automatic calibration.
  if (!s.energyCalibration) return std::nullopt;
  const auto c = ge::programCalibration(*s.energyCalibration);
  if (!c || !std::isfinite(c->aa) || !std::isfinite(c->bb) || !std::isfinite(c->cc)) return std::nullopt;
  // The value is kept at least 1 so that an empty spectrum still gives a range to test.
  const double n = std::max<double>(s.chancount(), 1);
  // The slope at the first and last channel: a calibration that falls is no calibration.
  if (c->aa + 2 * c->cc <= 0 || c->aa + 2 * c->cc * n <= 0) return std::nullopt;
  return c;
}

// The analysis options from the command line; `library` holds a merged library.
std::optional<Failure> buildOptions(const AnalyzeCliOptions& o, const ge::Spectrum& s, ge::NuclideLibrary& library,
                                    ge::AnalysisOptions& a) {
  if (!std::isfinite(o.threshold) || o.threshold <= 0) return Failure{2, "--threshold must be a positive number"};
  a.thresholdSigma = o.threshold;
  a.recalibrate = !o.noRecalibrate;
  // The comparison is made only when both bounds are given; a single bound passes through
  // unchecked.
  if (o.fromKev && o.toKev && *o.fromKev >= *o.toKev) return Failure{2, "--from must be below --to"};
  a.fromKev = o.fromKev;
  a.toKev = o.toKev;
  if (!o.width.empty()) {
    const auto w = numbers(o.width, 2);
    if (!w) return Failure{2, "--width needs two numbers ssa,ssb"};
    a.widthLine = ge::WidthLine{(*w)[0], (*w)[1]};
  }
  // The branches are exclusive, so exactly one calibration route is set: given numbers, named
  // automatic sources, a usable stored calibration, or natural lines as the last resort.
  if (!o.calib.empty()) {
    const auto c = numbers(o.calib, 3);
    if (!c) return Failure{2, "--calib needs three numbers aa,bb,cc"};
    a.calibration = ge::ProgramCalibration{(*c)[0], (*c)[1], (*c)[2]};
    a.calibrationSource = ge::CalibrationSource::Given;
  } else if (!o.autoCalibrate.empty()) {
    a.autoCalibrate = ge::cli::commaNames(o.autoCalibrate);
    // A text that yields no names, such as ",", is refused here with exit code 2 instead of
    // reaching the analysis with an empty list.
    if (a.autoCalibrate.empty()) return Failure{2, "--auto-calibrate needs natural or source names"};
  } else if (const auto c = usableFileCalibration(s)) {
    a.calibration = *c;
    a.calibrationSource = ge::CalibrationSource::File;
  } else {
    a.autoCalibrate = {"natural"};
  }
  // Without --library, a.library stays unset and the caller's library stays default-constructed.
  if (!o.library.empty()) {
    std::string text;
    if (auto problem = ge::readTextFile(o.library, ge::kLibraryMaxBytes, text)) return Failure{1, *problem};
    ge::LibraryReadResult merged = ge::mergeNuclideLibrary(ge::shippedNuclideLibrary(), text, o.library);
    if (!merged.ok()) return Failure{1, *merged.error};
    library = std::move(merged.library);
    // The options keep a pointer to the caller's library, so that library must outlive every use
    // of the options. runAnalyze keeps both in the same scope for this reason.
    a.library = &library;
  }
  return std::nullopt;
}

// The recalibration object is written only when a recalibration was tried, so its absence in the
// JSON means none was attempted.
nlohmann::ordered_json calibrationJson(const ge::CalibrationReport& c) {
  nlohmann::ordered_json j;
  j["aa"] = c.aa;
  j["bb"] = c.bb;
  j["cc"] = c.cc;
  j["source"] = ge::calibrationSourceName(c.source);
  // The key is set as an array so that a calibration with no fitted lines prints [] rather than
  // null. The same pattern is used for every list below.
  j["lines"] = nlohmann::json::array();
  for (const auto& l : c.lines) {
    nlohmann::ordered_json line;
    line["energy"] = l.energyKev;
    line["centroid"] = l.centroid;
    line["residual_kev"] = l.residualKev;
    line["nuclide"] = l.nuclide;
    j["lines"].push_back(line);
  }
  if (c.recalibrationTried) {
    const auto& rc = c.recalibration;
    nlohmann::ordered_json x;
    x["applied"] = rc.applied;
    x["note"] = rc.note;
    x["c0"] = rc.c0;
    x["c1"] = rc.c1;
    x["c2"] = rc.c2;
    x["largest_change_kev"] = rc.largestChangeKev;
    x["lines"] = nlohmann::json::array();
    for (const auto& l : rc.lines) {
      nlohmann::ordered_json line;
      line["energy"] = l.lineEnergy;
      line["peak_energy_before"] = l.peakEnergy;
      line["residual_kev"] = l.residualKev;
      line["nuclide"] = l.nuclide;
      x["lines"].push_back(line);
    }
    j["recalibration"] = x;
  }
  return j;
}

nlohmann::ordered_json peakJson(const ge::FoundPeak& p) {
  nlohmann::ordered_json j;
  j["centroid"] = p.centroid;
  j["centroid_err"] = p.centroidErr;
  j["energy"] = p.energy;
  j["energy_err"] = p.energyErr;
  j["area"] = p.area;
  j["area_err"] = p.areaErr;
  j["fwhm_kev"] = p.fwhmKev;
  j["significance"] = p.significance;
  // The region is written as a two-element array of its first and last channel.
  j["region"] = {p.regionFirst, p.regionLast};
  j["multiplet"] = p.multiplet;
  j["assigned"] = nlohmann::json::array();
  for (const auto& a : p.assigned) {
    nlohmann::ordered_json x;
    x["nuclide"] = a.nuclide;
    x["energy"] = a.energyKev;
    x["kind"] = a.kind;
    j["assigned"].push_back(x);
  }
  return j;
}

// ordered_json keeps the keys in insertion order, so the output follows the order written here.
nlohmann::ordered_json resultJson(const ge::AnalysisResult& r) {
  nlohmann::ordered_json j;
  j["calibration"] = calibrationJson(r.calibration);
  j["fwhm"] = {{"w0", r.fwhm.w0}, {"w1", r.fwhm.w1}, {"w2", r.fwhm.w2}};
  j["fwhm"]["typical"] = r.fwhm.typical;
  j["fwhm"]["tail_fraction"] = r.fwhm.tailFraction;
  j["fwhm"]["tail_sigmas"] = r.fwhm.tailSigmas;
  j["fwhm"]["lines"] = nlohmann::json::array();
  for (const auto& l : r.fwhm.lines) {
    nlohmann::ordered_json x;
    x["energy"] = l.energy;
    x["fwhm_kev"] = l.fwhmKev;
    x["fwhm_err_kev"] = l.fwhmErrKev;
    x["residual_kev"] = l.residualKev;
    x["used"] = l.used;
    j["fwhm"]["lines"].push_back(x);
  }
  j["peaks"] = nlohmann::json::array();
  for (const auto& p : r.peaks) j["peaks"].push_back(peakJson(p));
  j["nuclides"] = nlohmann::json::array();
  for (const auto& n : r.nuclides) {
    nlohmann::ordered_json x;
    x["name"] = n.name;
    x["lines_found"] = n.linesFound;
    x["lines_expected"] = n.linesExpected;
    j["nuclides"].push_back(x);
  }
  j["unassigned"] = r.unassigned;
  j["library"] = r.librarySource;
  return j;
}

// The steps run in a fixed order: check the spectrum number, read the file, build the options
// (which need the spectrum for its stored calibration), analyse, and print. Each failure ends the
// run with its own exit code.
int runAnalyze(const AnalyzeCliOptions& o) {
  // This is checked before reading, so 0 or a negative number is a usage error (exit 2) rather
  // than a read error.
  if (o.spectrum < 1) {
    std::cerr << "--spectrum counts from 1\n";
    return 2;
  }
  ge::Spectrum spectrum;
  if (auto f = readAnySpectrum(o, spectrum)) {
    std::cerr << f->message << "\n";
    return f->exitCode;
  }
  ge::NuclideLibrary library;
  ge::AnalysisOptions options;
  if (auto f = buildOptions(o, spectrum, library, options)) {
    std::cerr << f->message << "\n";
    return f->exitCode;
  }
  // Only the counts are passed on; any calibration taken from the file has already been copied
  // into the options.
  const ge::AnalysisResult r = ge::analyzeSpectrum(spectrum.counts, options);
  for (const auto& w : r.warnings) std::cerr << w << "\n";
  // Warnings have already gone to stderr, so a refusal prints them followed by the reason.
  if (!r.ok) {
    std::cerr << o.file << ": " << r.refusal << "\n";
    return 1;
  }
  // The JSON is printed as one compact line. The replace handler substitutes invalid UTF-8 in
  // strings instead of throwing during dump.
  std::cout << resultJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  // The shared pointer is captured by the callback, so the options outlive this lambda until the
  // subcommand runs.
  auto o = std::make_shared<AnalyzeCliOptions>();
  CLI::App* sub = app.add_subcommand(
      "analyze", "Find peaks, calibrate, fit and identify nuclides in one spectrum file and print JSON");
  sub->add_option("FILE", o->file, "Spectrum file (SPE, CHN, SPC, CNF, N42, IEC, CSV, TKA, mca, spm)")->required();
  CLI::Option* calib =
      sub->add_option("--calib", o->calib, "Energy calibration aa,bb,cc: E(ch) = aa*ch + bb + cc*ch^2 keV");
  sub->add_option("--auto-calibrate", o->autoCalibrate,
                  "Find the calibration from the lines of natural background (natural) or of named sources "
                  "(e.g. Eu-152,Ba-133), without knowing the gain")
      ->excludes(calib);
  sub->add_option("--width", o->width, "Width line sigma(E) = ssa*E + ssb keV instead of a fitted width model");
  sub->add_option("--library", o->library, "Nuclide library file whose lines add to or override the shipped ones");
  sub->add_option("--threshold", o->threshold, "Peaks below this many standard deviations are dropped (default 3)");
  sub->add_option("--from", o->fromKev, "Report peaks and expect lines from this energy (keV)");
  sub->add_option("--to", o->toKev, "Report peaks and expect lines up to this energy (keV)");
  sub->add_option("--spectrum", o->spectrum, "Which spectrum of a file that holds several (1 = first)");
  sub->add_flag("--no-recalibrate", o->noRecalibrate,
                "Keep a given or stored calibration as it is instead of refining it on the sample's strong lines");
  sub->footer(
      "Calibration: --calib, else --auto-calibrate, else the one stored in the file, else found from the "
      "natural lines. A given or stored calibration is refined on the sample's strong library lines (a shift "
      "and gain change, quadratic with eight lines or more) unless --no-recalibrate; the analysis is refused "
      "when they ask for a change of more than 2 keV and 0.4 % anywhere in the range.\n"
      "Prints one JSON object: calibration (aa, bb, cc, source given|file|auto, lines: energy, centroid, "
      "residual_kev, nuclide of the lines an automatic calibration was fitted to; recalibration: applied, note, "
      "c0, c1, c2 of E' = c0 + c1 E + c2 E^2, largest_change_kev, lines: energy, peak_energy_before, "
      "residual_kev, nuclide), fwhm (w0, w1, w2 of "
      "FWHM(E) = sqrt(w0 + w1 E + w2 E^2) keV; typical: true when fewer than three peaks could carry it and a "
      "typical germanium width scaled to them is used; tail_fraction, tail_sigmas: the low-energy tail the "
      "peaks were fitted with, 0 for none; lines: energy, fwhm_kev, fwhm_err_kev, residual_kev, used of the "
      "peaks the model was fitted to), peaks (centroid, centroid_err in channels, energy, energy_err, "
      "area, area_err, fwhm_kev, significance, region [first, last channel], multiplet, assigned: nuclide, "
      "energy, kind), nuclides (name, lines_found, lines_expected), unassigned (0-based indices into peaks) "
      "and library (the source of the nuclear data).\n"
      "A file that cannot be read, a bad library line or a refused analysis (such as an automatic "
      "calibration that matches fewer than three lines) prints the reason on stderr and exits with 1.");
  // exitCode is captured by reference and written only when the analyze subcommand is chosen.
  sub->callback([o, &exitCode] { exitCode = runAnalyze(*o); });
});

}  // namespace
