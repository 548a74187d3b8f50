#include "program/analysis/batch.h"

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

namespace {

constexpr unsigned kRunningColour = 0xFF0000;   // blue
constexpr unsigned kFinishedColour = 0x008000;  // green

// A calibration mode read as a number: only the whole numbers 1..5 name a
// calibration; anything else keeps the one in force.
int calibrationModeOf(double mode) {
  if (!(mode >= 1 && mode <= 5) || mode != std::floor(mode)) return 0;
  return static_cast<int>(mode);
}

// A name from the ana file in a message: no control character reaches the
// box or stderr (the name is not cut).
std::string inQuotes(std::string_view text) { return "'" + shownExcerpt(text, 4096) + "'"; }

// One run: the open files, the background rates, and the report.
class BatchRun {
 public:
  BatchRun(Session& s, BatchReport& report, OutputFile& fitres, OutputFile& fres,
           std::string anaPath)
      : s_(s), st_(s.st), report_(report), fitres_(fitres), fres_(fres),
        anaPath_(std::move(anaPath)) {}

  // Applies records until the file ends, the operator stops or an error.
  void run(AnaReader& reader) {
    st_.leallit = 0;
    while (!reader.atEnd() && st_.leallit != 1) {
      const AnaStep step = reader.next({st_.nvonal, vonalmod_});
      if (step.error) {
        fail(describeAnaError(*step.error, anaPath_));
        break;
      }
      if (step.atEnd() || !apply(*step.record)) break;
    }
    if (st_.leallit == 1 && !report_.error) report_.stopped = true;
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
      report_.skippedWords.push_back(w->word);
      return true;
    }
    return evaluate(std::get<AnaMeasurement>(record));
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

  // The divisors of the activities, checked before anything is fitted.
  std::optional<std::string> divisorProblem(const AnaMeasurement& m) const {
    const std::string where = describeAnaError({m.line, ""}, anaPath_);
    const std::string of = "of " + inQuotes(m.specnev);
    if (m.ido == 0) return where + "the live time " + of + " is 0";
    if (m.tomeg == 0) return where + "the sample mass " + of + " is 0";
    for (int i = 1; i <= st_.nvonal; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const std::string line = "line " + std::to_string(i) + " (" +
                               vb::general(st_.anaenergia[k]) + " keV)";
      const float eff = st_.anahatasfok[k];
      if (eff == 0 || !std::isfinite(eff)) {
        return where + "the efficiency of " + line + " for " + inQuotes(m.specnev) + " is " +
               vb::general(eff);
      }
      if (st_.anahozam[k] == 0) return where + "the emission probability of " + line + " is 0";
    }
    return std::nullopt;
  }

  bool evaluate(const AnaMeasurement& m) {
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
    if (!loadSpectrumFile(s_)) {
      ++report_.spectraSkipped;
      s_.op.progress(m.specnev + ": not read, no results written");
      return true;
    }
    // A refused calibration has been reported and left the one in force,
    // which serves as it does for the modes without a calibration.
    if (!calibrateByMode(s_, calibrationModeOf(m.calibMode))) {
      s_.op.progress(m.specnev + ": calibration refused, the calibration in force is used");
    }
    if (st_.leallit == 1) {
      // Cancel to a calibration fit's stop question: the operator asked to
      // end the whole run, so this spectrum's lines are not fitted.
      s_.op.progress(m.specnev + ": stopped during the calibration, no results written");
      return false;
    }
    BatchSpectrum spectrum;
    spectrum.specnev = m.specnev;
    spectrum.kind = m.kind;
    fitLines(spectrum);
    if (m.kind == AnaMeasurement::Hatter) storeBackground(spectrum, m.ido);
    computeActivities(spectrum, m);
    const bool resultsWritten = writeSpectrum(spectrum);
    csucstorol(st_);
    if (!resultsWritten) return false;
    ++report_.spectraEvaluated;
    int fitted = 0;
    for (const BatchLine& l : spectrum.lines) fitted += l.fitted ? 1 : 0;
    report_.linesFitted += fitted;
    report_.linesFailed += static_cast<int>(spectrum.lines.size()) - fitted;
    s_.op.progress(m.specnev + ": " + std::to_string(fitted) + " of " +
                   std::to_string(st_.nvonal) + " lines fitted");
    report_.spectra.push_back(std::move(spectrum));
    return true;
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
      const double e = st_.anaenergia[static_cast<std::size_t>(i)];
      const EnergyWindowResult w = energyWindow(st_, e);
      const int before = st_.csucsszam;
      st_.leallit = 0;
      bool fitted = false;
      if (w.window) {
        fitted = csucsfit(s_, w.window->lo, w.window->hi, "manual-" + vb::general(i), st_.rajzmod).fitted &&
                 st_.csucsszam == before + 1;
      } else {
        s_.op.message(energyWindowMessage(w.error, e));
      }
      if (!fitted) {
        st_.csucsszam = static_cast<int16_t>(before + 1);
        st_.csucstab[static_cast<std::size_t>(st_.csucsszam)].fill(0.0f);
      }
      BatchLine line;
      line.index = i;
      line.fitted = fitted;
      spectrum.lines.push_back(line);
      if (st_.leallit == 1) break;
    }
  }

  void storeBackground(const BatchSpectrum& spectrum, double ido) {
    for (const BatchLine& l : spectrum.lines) {
      const auto& row = st_.csucstab[static_cast<std::size_t>(l.index)];
      hatter_[static_cast<std::size_t>(l.index)] = backgroundRate(row[kNet], row[kNetError], ido);
    }
  }

  void computeActivities(BatchSpectrum& spectrum, const AnaMeasurement& m) {
    for (BatchLine& l : spectrum.lines) {
      const auto k = static_cast<std::size_t>(l.index);
      const auto& row = st_.csucstab[k];
      l.centroid = row[kCentroid];
      const double c = row[kCentroid];
      l.energy = energyOfChannel(st_, c);
      l.net = row[kNet];
      l.netError = row[kNetError];
      l.sigmaKev = row[kSigmaKev];
      l.efficiency = st_.anahatasfok[k];
      const SpecificActivity a = specificActivity(row[kNet], row[kNetError], m.ido, m.tomeg,
                                                  st_.anahatasfok[k], st_.anahozam[k], hatter_[k]);
      l.activity = a.activity;
      l.activityError = a.activityError;
    }
  }

  bool writeSpectrum(const BatchSpectrum& spectrum) {
    std::string block = st_.anamappa + spectrum.specnev + '\n';
    std::string exc = spectrum.specnev + "; ";
    for (const BatchLine& l : spectrum.lines) {
      vb::PrintLine p;
      p.number(l.index);
      if (!l.fitted) {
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
        exc += vb::format(l.activity, "0.000") + "; " + vb::format(l.activityError, "0.000") + "; ";
      }
      block += p.str() + '\n';
    }
    return written(block, exc + '\n');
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
  // `hatterrata` and `hatterhiba` of every line.
  std::array<BackgroundRate, kMaxRecords + 1> hatter_{};
};

void setLabel8Colour(Session& s, unsigned colour) {
  s.form.controls["Label8"].colour = colour;
  s.op.windowChanged(Window::Main);
}

}  // namespace

BatchReport runAnalysis(Session& s) {
  BatchReport report;
  AnalysisState& st = s.st;
  const std::string anaPath = st.anamappa + st.anafile;
  const WholeFile ana = readWholeFile(anaPath, kMaxAnaFileBytes);
  if (!ana.bytes) {
    report.error = shownExcerpt(anaPath, 4096) + ": " + describe(ana.problem, "the ana file", kMaxAnaFileBytes);
    s.op.message(*report.error);
    return report;
  }
  // Both are opened without emptying them first: when the second cannot be
  // had, the first still holds the results of the previous run.
  const std::unique_ptr<OutputFile> fitres = s.files.open(st.anamappa + kFitresName, FileSystem::Mode::Append);
  const std::unique_ptr<OutputFile> fres =
      fitres ? s.files.open(st.anamappa + kFresExcName, FileSystem::Mode::Append) : nullptr;
  if (!fitres || !fres || !fitres->truncate(0) || !fres->truncate(0)) {
    report.error = "cannot create " + std::string(fitres ? kFresExcName : kFitresName) + " in '" +
                   st.anamappa + "': the batch run does not start";
    s.op.message(*report.error);
    return report;
  }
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
  if (appendUnit(*fitres, std::string(kFitresHeader) + '\n')) {
    BatchRun(s, report, *fitres, *fres, anaPath).run(reader);
  } else {
    report.error = "cannot write the result files in " + inQuotes(st.anamappa) + ": the batch run ends here";
    s.op.message(*report.error);
  }
  const bool fitresClosed = fitres->close();
  const bool fresClosed = fres->close();
  if (!(fitresClosed && fresClosed) && !report.error) {
    report.error = "cannot write the result files in " + inQuotes(st.anamappa) + ": the batch run ends here";
    s.op.message(*report.error);
  }
  setLabel8Colour(s, kFinishedColour);
  st.rajzmod = 1;
  return report;
}

void analizis(Session& s) { runAnalysis(s); }

}  // namespace ge
