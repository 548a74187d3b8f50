#include "program/analysis/batch.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/batch/activity.h"
#include "engine/files/whole_file.h"
#include "engine/text/shown_text.h"
#include "engine/text/vbformat.h"
#include "program/analysis/fit_commands.h"
#include "program/calibration/calibration.h"
#include "program/calibration/line_calibrations.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"

namespace ge {

const char* const kFitresHeader =
    "csucshely #, csucsenergia(keV), csucs-szigma (keV), ster, ster-hiba, Minta-Fajl.Akt (Bq/kg), "
    "F.Akt-hiba";
const char* const kNoFitMark = "nincs illesztés";
const char* const kNoResultMark = "(nincs eredmény)";

namespace {

constexpr unsigned kRunningColour = 0xFF0000;   // blue
constexpr unsigned kFinishedColour = 0x008000;  // green

// A calibration mode read as a number: only the whole numbers 1..5 name a
// calibration; anything else keeps the one in force.
int calibrationModeOf(double mode) {
  if (!(mode >= 1 && mode <= 5) || mode != std::floor(mode)) return 0;
  return static_cast<int>(mode);
}

// A name from the ana file in a message or a progress line: no control
// character reaches the box or stderr (the name is not cut).
std::string shown(std::string_view text) { return shownExcerpt(text, 4096); }
std::string inQuotes(std::string_view text) { return "'" + shown(text) + "'"; }

// `hatterrata` and `hatterhiba` of every line of one "hatter" record.
struct BackgroundRates {
  std::array<BackgroundRate, kMaxRecords + 1> line{};
  std::array<bool, kMaxRecords + 1> measured{};  // the line's fit gave a result
};

// One run: the open files, the background rates, and the report.
class BatchRun {
 public:
  BatchRun(Session& s, BatchReport& report, OutputFile& fitres, OutputFile& fres,
           std::string anaPath, std::string notesPath)
      : s_(s), st_(s.st), report_(report), fitres_(fitres), fres_(fres),
        anaPath_(std::move(anaPath)), notesPath_(std::move(notesPath)) {}

  ~BatchRun() {
    if (notes_) notes_->close();
  }

  // Applies records until the file ends, the operator stops or an error.
  void run(AnaReader& reader) {
    st_.leallit = 0;
    while (!reader.atEnd() && st_.leallit != 1) {
      const AnaStep step = reader.next({st_.nvonal, vonalmod_});
      if (step.error) {
        fail(describeAnaError(*step.error, shown(anaPath_)));
        break;
      }
      if (step.atEnd() || !apply(*step.record)) break;
    }
    if (st_.leallit == 1 && !report_.error) report_.stopped = true;
    const std::size_t unlisted = report_.unknownWordsTotal - report_.unknownWords.size();
    if (unlisted > 0) {
      s_.op.progress(shown(anaPath_) + ": " + std::to_string(unlisted) + " more unknown words skipped");
    }
  }

 private:
  // Returns false when the run is to end.
  bool apply(const AnaRecord& record) {
    if (const auto* v = std::get_if<AnaVonal>(&record)) return applyVonal(*v);
    if (const auto* c = std::get_if<AnaKalabc>(&record)) {
      st_.aa = c->aa;
      st_.bb = c->bb;
      st_.cc = c->cc;
      return true;
    }
    if (const auto* h = std::get_if<AnaHatasfok>(&record)) {
      for (std::size_t i = 0; i < h->values.size(); ++i) st_.anahatasfok[i + 1] = h->values[i];
      return true;
    }
    if (const auto* e = std::get_if<AnaErosit>(&record)) {
      float k = static_cast<float>(e->k / 4000);
      if (k < 0 || k > 2) k = 1.0f;
      s_.form.csatfaktor = k;
      return true;
    }
    if (const auto* r = std::get_if<AnaRajz>(&record)) {
      st_.rajzmod = r->r != 0 ? 1 : 0;
      return true;
    }
    if (const auto* w = std::get_if<AnaSkipped>(&record)) {
      unknownWord(*w);
      return true;
    }
    return evaluate(std::get<AnaMeasurement>(record));
  }

  // A misspelt keyword, or a file separated by ";", is nothing but unknown
  // words: each is said, so such a file does not do nothing silently. Only
  // so many are kept; a file of a million is counted, not stored. A blank
  // field (an empty line) is no word.
  void unknownWord(const AnaSkipped& w) {
    if (w.word.empty()) return;
    ++report_.unknownWordsTotal;
    if (report_.unknownWords.size() >= kMaxReportedWords) return;
    UnknownWord u{shownExcerpt(w.word, 80), w.line};
    s_.op.progress(describeAnaError({u.line, "unknown word '" + u.word + "' skipped"}, shown(anaPath_)));
    report_.unknownWords.push_back(std::move(u));
  }

  bool applyVonal(const AnaVonal& v) {
    st_.nvonal = v.n;
    st_.rajzmod = v.r != 0 ? 1 : 0;
    s_.form.csatfaktor = static_cast<float>(v.k / 4000);
    vonalmod_ = v.lineMode;
    for (int i = 1; i <= v.n; ++i) {
      const AnaLine& l = v.lines[static_cast<std::size_t>(i - 1)];
      const auto k = static_cast<std::size_t>(i);
      st_.anaenergia[k] = l.energia;
      st_.anahatasfok[k] = l.hatasfok;
      st_.anahozam[k] = l.hozam;
      if (v.lineMode == 1) {
        s_.form.eps0[k] = l.eps0;
        s_.form.mu[k] = l.mu;
      }
    }
    return writeExcHeader();
  }

  bool writeExcHeader() {
    std::string line = vonalmod_ == 0 ? "fájlnév; " : "filenév; ";
    for (int i = 1; i <= st_.nvonal; ++i) {
      const float e = st_.anaenergia[static_cast<std::size_t>(i)];
      if (vonalmod_ == 0) {
        line += "Ter(" + vb::general(e) + ");  bizt;  ";
      } else {
        line += vb::format(e, "####0.0") + "; " + "bizt; ";
      }
    }
    return written("", line + '\n');
  }

  std::string where(const AnaMeasurement& m) const {
    return describeAnaError({m.line, ""}, shown(anaPath_));
  }

  // The divisors of the activities, checked before anything is fitted.
  std::optional<std::string> divisorProblem(const AnaMeasurement& m) const {
    const std::string at = where(m);
    const std::string of = "of " + inQuotes(m.specnev);
    if (m.ido == 0) return at + "the live time " + of + " is 0";
    if (m.tomeg == 0) return at + "the sample mass " + of + " is 0";
    for (int i = 1; i <= st_.nvonal; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const std::string line = "line " + std::to_string(i) + " (" +
                               vb::general(st_.anaenergia[k]) + " keV)";
      const float eff = st_.anahatasfok[k];
      if (eff == 0 || !std::isfinite(eff)) {
        return at + "the efficiency of " + line + " for " + inQuotes(m.specnev) + " is " +
               vb::general(eff);
      }
      if (st_.anahozam[k] == 0) return at + "the emission probability of " + line + " is 0";
    }
    return std::nullopt;
  }

  bool evaluate(const AnaMeasurement& m) {
    ++report_.spectrumRecords;
    if (vonalmod_ == 1 && m.y) {
      for (int i = 1; i <= st_.nvonal; ++i) {
        const auto k = static_cast<std::size_t>(i);
        st_.anahatasfok[k] =
            static_cast<float>(s_.form.eps0[k] * std::exp(-static_cast<double>(s_.form.mu[k]) * *m.y));
      }
    }
    if (auto problem = divisorProblem(m)) {
      fail(*problem + ": the batch run ends here; the results so far are kept");
      return false;
    }
    st_.specnev = m.specnev;
    s_.form.controls["Text1"].caption = st_.anamappa;
    s_.form.controls["Text2"].caption = m.specnev;
    // Without this check the fits would run on the previous spectrum and be
    // written under this record's name.
    if (!loadSpectrumFile(s_, {}, true)) {
      ++report_.spectraSkipped;
      s_.op.progress(shown(m.specnev) + ": not read, no results written");
      // The samples after it must not pass for background-corrected.
      if (m.kind == AnaMeasurement::Hatter) missingBackground_ = m.specnev;
      return true;
    }
    BatchSpectrum spectrum;
    spectrum.specnev = m.specnev;
    spectrum.kind = m.kind;
    calibrate(spectrum, calibrationModeOf(m.calibMode));
    if (st_.leallit == 1) {
      // Cancel to a calibration fit's stop question: the operator asked to
      // end the whole run, so this spectrum's lines are not fitted.
      s_.op.progress(shown(m.specnev) + ": stopped during the calibration, no results written");
      report_.stoppedIn = m.specnev;
      report_.stoppedAfterLines = 0;
      return false;
    }
    if (m.kind != AnaMeasurement::Hatter && missingBackground_) {
      addNote(spectrum, "the background spectrum " + inQuotes(*missingBackground_) +
                            " could not be read: " +
                            (background_ ? "the background read before it is subtracted"
                                         : "no background is subtracted"));
    }
    fitLines(spectrum);
    BackgroundRates own;
    if (m.kind == AnaMeasurement::Hatter) own = measureBackground(spectrum, m.ido);
    computeActivities(spectrum, m, m.kind == AnaMeasurement::Hatter ? own : background());
    if (!allFinite(spectrum)) {
      csucstorol(st_);
      fail(where(m) + "the results of " + inQuotes(m.specnev) + " are not finite numbers (live time " +
           vb::general(m.ido) + ", mass " + vb::general(m.tomeg) +
           "): the batch run ends here; the results so far are kept");
      return false;
    }
    if (m.kind == AnaMeasurement::Hatter) {
      background_ = own;
      missingBackground_.reset();
    }
    const bool resultsWritten = writeSpectrum(spectrum);
    csucstorol(st_);
    if (!resultsWritten) return false;
    report(spectrum);
    return true;
  }

  // A refused calibration leaves the one in force, which serves as it does
  // for the modes without a calibration; the files say so.
  void calibrate(BatchSpectrum& spectrum, int mode) {
    std::string refusal;
    if (calibrateByMode(s_, mode, &refusal)) return;
    addNote(spectrum, "calibration mode " + std::to_string(mode) + " refused (" + shown(refusal) +
                          "): the calibration in force is used");
  }

  void addNote(BatchSpectrum& spectrum, const std::string& text) {
    const std::string note = shown(spectrum.specnev) + ": " + text;
    s_.op.progress("warning: " + note);
    spectrum.notes.push_back(note);
  }

  // One `csucsfit` per line at the line's energy; row i of `csucstab` is
  // line i, an empty row standing for a refused fit.
  void fitLines(BatchSpectrum& spectrum) {
    st_.akttart = 0;
    st_.kevtilt = 0;
    st_.tartszam = st_.nvonal;
    for (int i = 1; i <= st_.nvonal; ++i) {
      st_.tart[static_cast<std::size_t>(i)].energia = st_.anaenergia[static_cast<std::size_t>(i)];
    }
    csucstorol(st_);
    for (int i = 1; i <= st_.nvonal; ++i) {
      spectrum.lines.push_back(fitLine(i));
      if (st_.leallit == 1) break;
    }
  }

  BatchLine fitLine(int i) {
    BatchLine line;
    line.index = i;
    const double e = st_.anaenergia[static_cast<std::size_t>(i)];
    const EnergyWindowResult w = energyWindow(st_, e);
    const int before = st_.csucsszam;
    st_.leallit = 0;
    if (w.window) {
      const FitOutcome out = csucsfit(s_, w.window->lo, w.window->hi, "manual-" + vb::general(i), st_.rajzmod);
      line.ran = out.fitted && st_.csucsszam == before + 1;
      line.fitted = line.ran && isResult(out);
      line.reason = !out.fitted ? (out.summary.badRegion ? kBadBoundsMessage : kZeroSlopeMessage)
                    : !line.ran ? kPeakTableFullMessage
                                : whyNoResult(st_, out);
    } else {
      line.reason = energyWindowMessage(w.error, e);
      s_.op.message(line.reason);
    }
    if (!line.ran) {
      st_.csucsszam = static_cast<int16_t>(before + 1);
      st_.csucstab[static_cast<std::size_t>(st_.csucsszam)].fill(0.0f);
    }
    return line;
  }

  // Rates of a "hatter" record, stored only once its results are sound.
  BackgroundRates measureBackground(const BatchSpectrum& spectrum, double ido) const {
    BackgroundRates b;
    for (const BatchLine& l : spectrum.lines) {
      const auto k = static_cast<std::size_t>(l.index);
      const auto& row = st_.csucstab[k];
      b.line[k] = backgroundRate(row[kNet], row[kNetError], ido);
      b.measured[k] = l.fitted;
    }
    return b;
  }

  // The rates subtracted from a sample: the last background's, else none.
  const BackgroundRates& background() const {
    static const BackgroundRates none;
    return background_ ? *background_ : none;
  }

  void computeActivities(BatchSpectrum& spectrum, const AnaMeasurement& m, const BackgroundRates& bg) {
    for (BatchLine& l : spectrum.lines) {
      const auto k = static_cast<std::size_t>(l.index);
      const auto& row = st_.csucstab[k];
      l.centroid = row[kCentroid];
      l.energy = energyOfChannel(st_, row[kCentroid]);
      l.net = row[kNet];
      l.netError = row[kNetError];
      l.sigmaKev = row[kSigmaKev];
      l.efficiency = st_.anahatasfok[k];
      const SpecificActivity a = specificActivity(row[kNet], row[kNetError], m.ido, m.tomeg,
                                                  st_.anahatasfok[k], st_.anahozam[k], bg.line[k]);
      l.activity = a.activity;
      l.activityError = a.activityError;
      if (l.fitted && m.kind != AnaMeasurement::Hatter && background_ && !bg.measured[k])
        l.note = "no background subtracted: the background's fit of this line gave no result";
    }
  }

  // Every number a written row holds. A live time of 1e-300 or a mass of
  // 1e-320 makes them infinite, and "inf" in a result file is no result.
  bool allFinite(const BatchSpectrum& spectrum) const {
    for (const BatchLine& l : spectrum.lines) {
      if (!l.ran) continue;
      for (double v : {static_cast<double>(l.centroid), l.energy, static_cast<double>(l.sigmaKev),
                       static_cast<double>(l.net), static_cast<double>(l.netError), l.activity,
                       l.activityError, static_cast<double>(l.efficiency)})
        if (!std::isfinite(v)) return false;
    }
    return true;
  }

  bool writeSpectrum(const BatchSpectrum& spectrum) {
    writeNotes(spectrum);
    std::string block = writtenText(st_.anamappa + spectrum.specnev) + '\n';
    std::string exc = spreadsheetCell(spectrum.specnev) + "; ";
    for (const BatchLine& l : spectrum.lines) {
      vb::PrintLine p;
      p.number(l.index);
      if (!l.ran) {
        p.text(kNoFitMark);
        exc += "; ; ";
      } else {
        p.text(vb::format(l.centroid, "###0.00  "))
            .zone()
            .text(vb::format(l.energy, "####0.00  "))
            .text(vb::format(l.sigmaKev, "###0.00  "))
            .text(vb::format(l.net, "######0  "))
            .text(vb::format(l.netError, "######0  "))
            .zone()
            .text(vb::format(l.activity, "######0.000  "))
            .text(vb::format(l.activityError, "######0.000 "));
        if (vonalmod_ == 1) p.text(vb::format(l.efficiency, "  ##0.00%"));
        if (l.fitted) {
          exc += vb::format(l.activity, "0.000") + "; " + vb::format(l.activityError, "0.000") + "; ";
          if (!l.note.empty()) p.text("  (" + l.note + ")");
        } else {
          // The row stays as it is laid out, and says it is no result.
          p.text("  " + writtenText(l.reason) + " " + kNoResultMark);
          exc += "; ; ";
        }
      }
      block += p.str() + '\n';
    }
    return written(block, exc + '\n');
  }

  // A spectrum's notes into the side file (made at the first note). The
  // notes have been said as warnings already; a side file that cannot be
  // written is said too, and the run goes on.
  void writeNotes(const BatchSpectrum& spectrum) {
    if (spectrum.notes.empty() || notesFailed_) return;
    std::string text;
    for (const std::string& note : spectrum.notes) text += "note: " + writtenText(note) + '\n';
    if (!notes_) notes_ = s_.files.open(notesPath_, FileSystem::Mode::Replace);
    if (!notes_ || !appendUnit(*notes_, text)) {
      notesFailed_ = true;
      s_.op.progress("warning: cannot write the notes to " + inQuotes(notesPath_));
    }
  }

  void report(BatchSpectrum& spectrum) {
    ++report_.spectraEvaluated;
    int fitted = 0;
    const std::string name = shown(spectrum.specnev);
    for (const BatchLine& l : spectrum.lines) {
      fitted += l.fitted ? 1 : 0;
      if (l.ran && !l.fitted) {
        s_.op.progress("warning: " + name + ": line " + std::to_string(l.index) + " (" +
                       vb::general(st_.anaenergia[static_cast<std::size_t>(l.index)]) +
                       " keV) gave no result: " + l.reason);
      }
    }
    const int evaluated = static_cast<int>(spectrum.lines.size());
    report_.linesFitted += fitted;
    report_.linesFailed += evaluated - fitted;
    if (st_.leallit == 1) {
      report_.stoppedIn = spectrum.specnev;
      report_.stoppedAfterLines = evaluated;
      s_.op.progress(name + ": stopped after " + std::to_string(evaluated) + " of " +
                     std::to_string(st_.nvonal) + " lines, " + std::to_string(fitted) + " fitted");
    } else {
      s_.op.progress(name + ": " + std::to_string(fitted) + " of " + std::to_string(st_.nvonal) +
                     " lines fitted");
    }
    report_.spectra.push_back(std::move(spectrum));
  }

  // Appends a spectrum's block to `fitres.txt` and its row to `fres_exc.txt`
  // as one unit, on disk before the next spectrum is read. A failed write
  // (a full disk) ends the run and is cut back off both files, so each
  // holds the whole results of the same spectra before it and nothing more.
  bool written(const std::string& fitresText, const std::string& fresText) {
    const std::int64_t fitresBefore = fitres_.size();
    if (fitresBefore >= 0 && appendUnit(fitres_, fitresText)) {
      if (appendUnit(fres_, fresText)) return true;
      fitres_.truncate(fitresBefore);
      fitres_.flush();
    }
    fail("cannot write the result files in " + inQuotes(st_.anamappa) +
         ": the batch run ends here");
    return false;
  }

  void fail(const std::string& message) {
    report_.error = message;
    s_.op.message(message);
  }

  Session& s_;
  AnalysisState& st_;
  BatchReport& report_;
  OutputFile& fitres_;
  OutputFile& fres_;
  std::string anaPath_;
  int vonalmod_ = 0;
  std::optional<BackgroundRates> background_;     // the last "hatter" record evaluated
  std::optional<std::string> missingBackground_;  // a later "hatter" that could not be read
  std::string notesPath_;
  std::unique_ptr<OutputFile> notes_;  // open from the first note on
  bool notesFailed_ = false;
};

void setLabel8Colour(Session& s, unsigned colour) {
  s.form.controls["Label8"].colour = colour;
  s.op.windowChanged(Window::Main);
}

// The files a run writes, by name in the ana file's folder.
struct OutputNames {
  std::string fitres, fres, lock;
};

// What names one of the run's own outputs: the ana file, or a spectrum of
// it (each as its record names it), compared as files so that another name
// for the same file (a link) counts too. Nothing when no input is an output.
std::optional<std::string> inputThatIsAnOutput(const std::string& anaPath, std::string_view bytes,
                                               const std::string& folder, const OutputNames& out) {
  const std::pair<const std::string*, const char*> outputs[] = {
      {&out.fitres, kFitresName}, {&out.fres, kFresExcName}, {&out.lock, kResultsLockName}};
  auto clash = [&outputs](const std::string& input) -> const char* {
    for (const auto& [path, name] : outputs)
      if (sameFile(input, *path)) return name;
    return nullptr;
  };
  const std::string tail = ": the batch run does not start";
  if (const char* name = clash(anaPath))
    return inQuotes(anaPath) + " is the result file " + name + " of its own run" + tail;
  // Spectra can only be outputs when outputs exist (a name that reaches
  // a file is the same file as itself).
  bool anyOutput = false;
  for (const auto& o : outputs) anyOutput = anyOutput || sameFile(*o.first, *o.first);
  if (!anyOutput) return std::nullopt;
  AnaReader reader(bytes);
  AnaContext ctx;
  while (!reader.atEnd()) {
    const AnaStep step = reader.next(ctx);
    if (!step.record) break;  // an error is reported when the run gets there
    if (const auto* v = std::get_if<AnaVonal>(&*step.record)) ctx = {v->n, v->lineMode};
    const auto* m = std::get_if<AnaMeasurement>(&*step.record);
    if (!m) continue;
    if (const char* name = clash(folder + m->specnev)) {
      return describeAnaError({m->line, "the spectrum " + inQuotes(m->specnev) + " is the result file " +
                                            name + " of this run"},
                              shown(anaPath)) +
             tail;
    }
  }
  return std::nullopt;
}

std::string cannotCreate(const char* name, const std::string& folder, FileProblem why) {
  std::string text = "cannot create " + std::string(name) + " in " + inQuotes(folder);
  if (why == FileProblem::Link || why == FileProblem::NotRegular) text += " (" + describeFileProblem(why) + ")";
  return text + ": the batch run does not start";
}

struct ResultFiles {
  std::unique_ptr<OutputFile> fitres;
  std::unique_ptr<OutputFile> fres;
};

// Both result files anew, `fitres.txt` with its header, or the reason why
// not with nothing changed. Each is written beside its name and renamed into
// place only when both could be made: a run that cannot write one of them
// must not have emptied the other.
std::optional<ResultFiles> newResultFiles(FileSystem& files, const std::string& folder,
                                          const OutputNames& out, std::string& why) {
  for (const auto& [path, name] : {std::pair{&out.fitres, kFitresName}, std::pair{&out.fres, kFresExcName}}) {
    const FileProblem p = files.problemWith(*path);
    if (p != FileProblem::None) {
      why = cannotCreate(name, folder, p);
      return std::nullopt;
    }
  }
  std::optional<NewFile> fitres = createBeside(files, out.fitres);
  if (!fitres) {
    why = cannotCreate(kFitresName, folder, FileProblem::None);
    return std::nullopt;
  }
  std::optional<NewFile> fres = createBeside(files, out.fres);
  auto dropBoth = [&] {
    fitres->file.reset();
    files.remove(fitres->path);
    if (fres) {
      fres->file.reset();
      files.remove(fres->path);
    }
  };
  if (!fres) {
    dropBoth();
    why = cannotCreate(kFresExcName, folder, FileProblem::None);
    return std::nullopt;
  }
  if (!appendUnit(*fitres->file, std::string(kFitresHeader) + '\n')) {
    dropBoth();
    why = "cannot write the result files in " + inQuotes(folder) + ": the batch run ends here";
    return std::nullopt;
  }
  // The spreadsheet file first: its rows name no folder and carry no date,
  // so of the two an old one left beside a new one misleads the more.
  if (!files.rename(fres->path, out.fres)) {
    dropBoth();
    why = cannotCreate(kFresExcName, folder, FileProblem::None);
    return std::nullopt;
  }
  fres->path.clear();
  if (!files.rename(fitres->path, out.fitres)) {
    fitres->file.reset();
    files.remove(fitres->path);
    why = cannotCreate(kFitresName, folder, FileProblem::None);
    return std::nullopt;
  }
  return ResultFiles{std::move(fitres->file), std::move(fres->file)};
}

// A run ends without evaluating anything although the file asked for it:
// a misspelt keyword, ";" as separator, spectra that could not be read.
std::optional<std::string> nothingEvaluated(const BatchReport& r, const std::string& anaPath) {
  if (r.error || r.stopped || r.spectraEvaluated > 0) return std::nullopt;
  if (r.spectrumRecords == 0 && r.unknownWordsTotal == 0) return std::nullopt;
  std::string text = shown(anaPath) + ": no spectrum was evaluated";
  if (r.spectrumRecords > 0)
    text += ": none of its " + std::to_string(r.spectrumRecords) + " spectrum records could be read";
  else
    text += ": it holds no \"hatter\", \"ter\" or \"cster\" record";
  if (r.unknownWordsTotal > 0)
    text += "; " + std::to_string(r.unknownWordsTotal) +
            " unknown words were skipped (records are separated by commas)";
  return text;
}

}  // namespace

BatchReport runAnalysis(Session& s) {
  BatchReport report;
  AnalysisState& st = s.st;
  const std::string anaPath = st.anamappa + st.anafile;
  auto refuse = [&s, &report](std::string message) {
    report.error = std::move(message);
    s.op.message(*report.error);
    return report;
  };
  const WholeFile ana = readWholeFile(anaPath, kMaxAnaFileBytes);
  if (!ana.bytes) return refuse(shown(anaPath) + ": " + describe(ana.problem, "the ana file", kMaxAnaFileBytes));
  if (auto e = anaEncodingProblem(*ana.bytes)) return refuse(describeAnaError(*e, shown(anaPath)));

  const OutputNames out{st.anamappa + kFitresName, st.anamappa + kFresExcName, st.anamappa + kResultsLockName};
  // Before the lock: taking it writes into the lock file.
  if (auto clash = inputThatIsAnOutput(anaPath, *ana.bytes, st.anamappa, out)) return refuse(*clash);
  // Two runs in one folder would interleave their rows in both files; the
  // second one is refused at once rather than made to wait.
  const LockAttempt lock =
      s.files.lock(out.lock, "batch run of '" + anaPath + "' (process " + std::to_string(::getpid()) + ")");
  if (lock.busy) {
    const std::string holder = lock.holder.empty() ? "batch run" : shown(lock.holder);
    return refuse("the result files in " + inQuotes(st.anamappa) + " are being written by another " + holder +
                  " (lock file " + inQuotes(out.lock) + "): the batch run does not start");
  }
  if (lock.problem != FileProblem::None) {
    return refuse("cannot lock the result files in " + inQuotes(st.anamappa) + ": the lock file " +
                  inQuotes(out.lock) + " is taken (" + describeFileProblem(lock.problem) +
                  "): the batch run does not start");
  }
  std::string why;
  std::optional<ResultFiles> files = newResultFiles(s.files, st.anamappa, out, why);
  if (!files) return refuse(why);
  report.started = true;

  const int previousLines = std::clamp<int>(st.nvonal, 0, kMaxRecords);
  for (int i = 1; i <= previousLines; ++i) {
    const auto k = static_cast<std::size_t>(i);
    st.anaenergia[k] = 0;
    st.anahatasfok[k] = 0;
    st.anahozam[k] = 0;
  }
  setLabel8Colour(s, kRunningColour);

  AnaReader reader(*ana.bytes);
  // Notes of an earlier run would pass for this run's.
  const std::string notesPath = st.anamappa + kFitresNotesName;
  if (s.files.problemWith(notesPath) == FileProblem::None) s.files.remove(notesPath);
  BatchRun(s, report, *files->fitres, *files->fres, anaPath, notesPath).run(reader);
  const bool fitresClosed = files->fitres->close();
  const bool fresClosed = files->fres->close();
  if (!(fitresClosed && fresClosed) && !report.error) {
    report.error = "cannot write the result files in " + inQuotes(st.anamappa) + ": the batch run ends here";
    s.op.message(*report.error);
  }
  if (auto nothing = nothingEvaluated(report, anaPath)) {
    report.error = *nothing;
    s.op.message(*nothing);
  }
  s.form.lastBatch = {report.spectraEvaluated, report.error.value_or("")};
  setLabel8Colour(s, kFinishedColour);
  st.rajzmod = 1;
  return report;
}

void analizis(Session& s) { runAnalysis(s); }

}  // namespace ge
