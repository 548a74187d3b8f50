#include "program/files/read_spectrum.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "engine/files/whole_file.h"
#include "engine/formats/format_readers.h"
#include "engine/text/shown_text.h"
#include "engine/text/vbformat.h"
#include "program/display/main_plot.h"
#include "program/files/file_chooser.h"
#include "program/fitting/fit_drivers.h"

namespace ge {

const char* const kSpectrumLostQuestion = "Az eddigi spektrum adatai és illesztései elvesznek!";
const char* const kNoUsableCalibrationText =
    "the file holds no energy calibration the program can use: the spectrum is shown in channels "
    "(aa = 1, bb = 0, cc = 0)";

namespace {

namespace fs = std::filesystem;

// E = c0 + c1 k + c2 k^2 of the zero-based index k as the program's aa, bb, cc
// of the channel; a higher degree is not taken (said in the details).
bool applyCalibration(AnalysisState& st, const EnergyPolynomial& p) {
  const std::optional<ProgramCalibration> c = programCalibration(p);
  if (!c) return false;
  st.aa = c->aa;
  st.bb = c->bb;
  st.cc = c->cc;
  return true;
}

// The channel scale factor follows the first spectrum read and is then kept:
// only a value still at exactly 1.0 is derived from the channel count.
void commit(Session& s, const Spectrum& p) {
  AnalysisState& st = s.st;
  float& csatfaktor = s.form.csatfaktor;
  const int32_t n = p.chancount();
  std::copy(p.counts.begin(), p.counts.end(), st.spektrum.begin() + 1);
  st.chancount = n;
  switch (p.format) {
    case SpectrumFormat::Pmca:
      st.filetip = formatName(p.format);
      if (csatfaktor == 1.0f) csatfaktor = static_cast<float>(n * 0.91 / 4096);
      break;
    case SpectrumFormat::Spm:
      if (csatfaktor == 1.0f && n > 7500) csatfaktor = 1.6f;
      break;
    case SpectrumFormat::Xds:
      if (p.scanAxis) {
        // The scan brings its own axis: channel ch lies at x1 + (ch - 1) * dx degrees.
        csatfaktor = 1.0f;
        st.aa = p.scanAxis->dx;
        st.bb = p.scanAxis->x1 - p.scanAxis->dx;
        st.ssa = 0.0f;
        st.ssb = 0.15f;
      }
      break;
    default:
      // A laboratory file's own energy calibration is the one its user has
      // worked with: the energy axis and every keV value follow it at once.
      // Without one the calibration of the spectrum shown before would pass
      // for this one's (its lines named as that one's nuclides): the
      // spectrum is shown in channels instead.
      if (!p.energyCalibration || !applyCalibration(st, *p.energyCalibration)) {
        st.aa = 1;
        st.bb = 0;
        st.cc = 0;
      }
      break;
  }
  st.nchan = static_cast<int16_t>(n);  // n <= kMaxChannels fits
}

// What the file held beside the counts, for the displays and the file's
// calibration command; a calibration the program cannot take is said here.
Spectrum detailsOf(const ReadResult& read) {
  Spectrum d = read.spectrum;
  d.counts.clear();
  d.counts.shrink_to_fit();
  if (d.energyCalibration && !programCalibration(*d.energyCalibration))
    d.warnings.push_back("energy calibration of degree " + std::to_string(d.energyCalibration->coefficients.size() - 1) +
                         " not used: the program's calibration has at most a square term");
  return d;
}

// Shown after every read, also a failed one: the whole current spectrum.
void showWholeSpectrum(Session& s) {
  MainWindowState& f = s.form;
  f.xkezd = 0;
  f.xveg = s.st.chancount;
  f.rangeSet = true;
  f.controls["Label9"].caption = std::to_string(s.st.chancount);
  rajzpic1(s, 1.0, f.xkezd, f.xveg);
  f.betoltve = 1;
}

// A PMCA table holds several spectra. The reader is first asked with no
// answer: it stops at the table's header with the number of spectra, and the
// first data line it read is shown before the question, as the operator has
// always seen them. Then the read is made again for the spectrum chosen.
ReadResult readAskingTheOperator(Session& s, std::string_view bytes, const std::string& path,
                                 std::string_view type) {
  const std::optional<SpectrumFormat> chosen = chosenFormat(type.empty() ? std::string_view(s.st.filetip) : type, path);
  int spectra = 0;
  ReadOptions probe;
  probe.choose = [&spectra](int count) -> std::optional<int> {
    spectra = count;
    return std::nullopt;
  };
  ReadResult read = readSpectrum(bytes, chosen, probe);
  // The file's own text: an escape sequence there must not reach a terminal.
  if (read.firstDataLine) s.op.message(shownExcerpt(*read.firstDataLine, 4096));
  if (spectra == 0) return read;
  const std::size_t headerLine = read.error ? read.error->line : 0;
  const SpectrumChoice choice = parseSpectrumNumber(s.op.input(spectrumQuestion(spectra)), spectra);
  if (!choice.index) {
    ReadResult refused;
    refused.error = ReadProblem{false, headerLine, choice.problem};
    return refused;
  }
  ReadOptions answer;
  answer.spectrumIndex = *choice.index;
  ReadResult picked = readSpectrum(bytes, chosen, answer);
  // A PMCA table does not count its spectra itself: the question did.
  picked.spectrum.spectrumCount = spectra;
  picked.spectrum.spectrumIndex = *choice.index;
  return picked;
}

// What the operator must know of a laboratory file read: the reader's
// warnings, and that it brought no calibration the program can use (so the
// spectrum is in channels now). One message box; in a batch run progress
// lines, so that the run does not stop at every file.
void sayWhatTheReadLeft(Session& s, const std::string& shownPath, SpectrumFormat format, const Spectrum& details,
                        bool inBatch) {
  const SpectrumFileFormat* row = findFormat(format);
  if (!row || row->inChooser) return;
  std::vector<std::string> lines;
  for (const std::string& w : details.warnings) lines.push_back(shownExcerpt(w, 4096));
  if (!details.energyCalibration || !programCalibration(*details.energyCalibration))
    lines.push_back(std::string(kNoUsableCalibrationText));
  if (lines.empty()) return;
  if (inBatch) {
    for (const std::string& l : lines) s.op.progress("warning: " + shownPath + ": " + l);
    return;
  }
  std::string text = shownPath + ":";
  for (const std::string& l : lines) text += "\n" + l;
  s.op.message(text);
}

bool readAndCommit(Session& s, const std::string& path, std::string_view type, bool inBatch) {
  // The name may come from an ana file: no control character in a message.
  const std::string shownPath = shownExcerpt(path, 4096);
  const WholeFile file = readWholeFile(path, kMaxSpectrumFileBytes);
  if (!file.bytes) {
    std::string problem = describe(file.problem, "the file", kMaxSpectrumFileBytes);
    if (file.problem == WholeFileProblem::TooLarge) problem += ", too large for a spectrum";
    s.op.message(shownPath + ": " + problem);
    return false;
  }
  ReadResult read = readAskingTheOperator(s, *file.bytes, path, type);
  if (!read.ok()) {
    // Every refusal names its file, the one of an unknown type included.
    const std::string text = describeReadError(*read.error, shownPath);
    s.op.message(read.error->unknownType ? shownPath + ": " + text : text);
    return false;
  }
  // The PMCA header's times and calibration are kept beside the counts; the
  // PMCA read itself stays as it always was.
  if (read.spectrum.format == SpectrumFormat::Pmca) readPmcaMetadata(*file.bytes, read.spectrum);
  commit(s, read.spectrum);
  forgetFitsOfOldSpectrum(s);
  ShownFile& shown = s.form.shown;
  shown.path = path;
  const bool own = findFormat(read.spectrum.format) && findFormat(read.spectrum.format)->inChooser;
  shown.format = own ? s.st.filetip : std::string(formatName(read.spectrum.format));
  shown.reads += 1;
  shown.liveTimeSeconds = read.spectrum.liveTimeSeconds;
  shown.realTimeSeconds = read.spectrum.realTimeSeconds;
  shown.details = detailsOf(read);
  sayWhatTheReadLeft(s, shownPath, read.spectrum.format, shown.details, inBatch);
  return true;
}

}  // namespace

bool loadSpectrumFile(Session& s, std::string_view type, bool inBatch) {
  const std::string path = s.form.controls.caption("Text1") + s.form.controls.caption("Text2");
  const bool ok = readAndCommit(s, path, type, inBatch);
  showWholeSpectrum(s);
  return ok;
}

void adatbeo(Session& s) { loadSpectrumFile(s); }

void adatbe(Session& s) {
  if (s.form.betoltve == 1 && !s.op.okCancel(kSpectrumLostQuestion)) return;
  s.st.sorszam = 0;
  showChooser(s);
}

void ohfilebe(Session&) {}

bool useFileCalibration(Session& s) {
  const ShownFile& shown = s.form.shown;
  const std::string name = shownExcerpt(shown.path, 4096);
  if (shown.reads == 0) {
    s.op.message("no spectrum has been read");
    return false;
  }
  if (!shown.details.energyCalibration) {
    s.op.message(name + ": the file holds no energy calibration");
    return false;
  }
  if (!applyCalibration(s.st, *shown.details.energyCalibration)) {
    s.op.message(name + ": the file's energy calibration has terms above the square one, which the program cannot use");
    return false;
  }
  s.op.message("aa=" + vb::general(s.st.aa) + "   bb=" + vb::general(s.st.bb) + "   cc=" + vb::general(s.st.cc),
               "paraméterek");
  rajzpic1(s, 1.0, s.form.xkezd, s.form.xveg);
  return true;
}

void text2Changed(Session& s, const std::string& newText) {
  s.form.controls["Text2"].caption = newText;
  const std::string path = s.form.controls.caption("Text1") + newText;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  // A typed name says its type: after an ".mca" file, a typed "minta1.spm"
  // is an spm file, not a PMCA file without its header.
  const SpectrumFileFormat* f = findFormatByPath(newText);
  if (f && f->inChooser) s.st.filetip = std::string(f->name);
  loadSpectrumFile(s, f && !f->inChooser ? f->name : std::string_view{});
}

}  // namespace ge
