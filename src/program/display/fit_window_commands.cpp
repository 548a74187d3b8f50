#include "program/display/fit_window_commands.h"

#include <cmath>
#include <memory>

#include "engine/text/vbformat.h"
#include "program/calibration/calibration.h"
#include "program/calibration/line_calibrations.h"
#include "program/display/fit_window.h"
#include "program/fitting/fit_drivers.h"
#include "engine/text/shown_text.h"

namespace ge {

const char* const kZeroDivisorCalibrationMessage =
    "A kalibráció nem számolható ki (nullával osztás: két csúcs helye vagy energiája "
    "egybeesik)! A régi kalibráció marad.";
const char* const kPeakListWriteMessage = "Nem tudom írni a csúcslista fájlt: ";
const char* const kNoValidFitMessage =
    "Az ablakban nincs érvényes illesztés (az utolsó illesztés elmaradt): nem fogadható el és "
    "nem írható a csúcslistába. Illeszd újra a tartományt a nyilakkal, vagy zárd be az ablakot.";

namespace {

// The region the window shows, or null when the run has gone past the table.
TartRecord* openRegion(Session& s) {
  const int j = s.st.akttart + 1;
  if (j < 1 || j > kMaxRecords) return nullptr;
  return &s.st.tart[static_cast<std::size_t>(j)];
}

// A region of the run as a calibration point: its energy and fitted values.
CalibrationLinePoint pointOf(const TartRecord& r) { return {r.energia, r.par[3], r.par[2]}; }

void finishCalibrationRun(Session& s) {
  AnalysisState& st = s.st;
  CalibrationSolve c;
  if (st.kevtilt == 2) {
    c = twoLineCalibration(pointOf(st.tart[1]), pointOf(st.tart[2]));
  } else if (st.kevtilt == 3) {
    c = threeLineCalibration(pointOf(st.tart[1]), pointOf(st.tart[2]), pointOf(st.tart[3]));
  } else {
    return;
  }
  // A region whose fit was refused (or whose fit belongs to a spectrum read
  // since) holds no centroid of this spectrum; say so rather than blaming a
  // division by zero.
  for (int j = 1; j <= st.kevtilt; ++j) {
    const TartRecord& r = st.tart[static_cast<std::size_t>(j)];
    if (r.fitStatus == 0 || !std::isfinite(r.par[2]) || !std::isfinite(r.par[3])) {
      s.op.message(std::string(kLineNotFittedMessage) + r.cim);
      return;
    }
  }
  // Each region as it stands, the operator's moves of its ends included.
  for (int j = 1; j <= st.kevtilt; ++j) {
    const TartRecord& r = st.tart[static_cast<std::size_t>(j)];
    const LineFitCheck check{r.cim, r.fitStatus, r.par[1], r.par[2], r.par[3], r.xk, r.xv, r.ter, r.terhiba};
    if (auto why = lineFitProblem(st, check)) {
      s.op.message(std::string(kLineFitRejectedMessage) + r.cim + ": " + *why);
      return;
    }
  }
  // This run has always given one reason for both refusals.
  if (c.status != CalibrationSolveStatus::Ok) {
    s.op.message(kZeroDivisorCalibrationMessage);
    return;
  }
  if (auto why = calibrationProblem(c.coefficients, st.chancount)) {
    s.op.message(std::string(kCalibrationRejectedMessage) + *why);
    return;
  }
  st.aa = c.coefficients.aa;
  st.bb = c.coefficients.bb;
  st.cc = c.coefficients.cc;
  st.ssa = c.coefficients.ssa;
  st.ssb = c.coefficients.ssb;
}

// The entry for region `r`: the two header lines when `first`, then the data
// line. Zones as a line printer writes them; UTF-8, LF line ends.
std::string peakListEntry(const Session& s, const TartRecord& r, int16_t number, bool first) {
  const AnalysisState& st = s.st;
  // Typed by the operator or taken from an ana file: no control character
  // may break the header line, and the file stays UTF-8.
  const std::string text1 = writtenText(s.form.controls.caption("Text1"));
  const std::string text2 = writtenText(s.form.controls.caption("Text2"));
  std::string entry;
  if (first) {
    const std::tm now = s.clock.now();
    entry += vb::PrintLine()
                 .text(text1)
                 .text(text2)
                 .zone()
                 .text("időpont: ")
                 .zone()
                 .text(vb::dateMdy(now))
                 .zone()
                 .text(vb::timeHms(now))
                 .str();
    entry += '\n';
    entry += " sorszám, csúcs helye, ster, ster bizonytalansága, vonal szélessege (szigma)\n";
  }
  const double c = r.par[3];
  const double energy = energyOfChannel(st, c);
  const char* unit = st.filetip == "xds" ? "fok" : "keV";
  entry += vb::PrintLine()
               .number(static_cast<int>(number))
               .zone()
               .number(energy)
               .text(unit)
               .zone()
               .number(r.ter)
               .number(r.terhiba)
               .number(r.szigmakev)
               .text(unit)
               .str();
  entry += '\n';
  return entry;
}

// Appends the entry as one unit: a file that cannot be opened is left alone,
// and a write that fails half way (a full disk) is cut back off, so the
// entries already in the file stay whole. Append mode never moves or
// truncates what was there before.
bool appendFile(FileSystem& files, const std::string& path, const std::string& bytes) {
  std::unique_ptr<OutputFile> f = files.open(path, FileSystem::Mode::Append);
  if (!f) return false;
  const bool appended = appendUnit(*f, bytes);
  return f->close() && appended;
}

std::size_t utf8Length(std::string_view t) {
  std::size_t n = 0;
  for (unsigned char ch : t)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

bool moveRegion(Session& s, RegionMove move) {
  TartRecord* r = openRegion(s);
  if (!r) return false;
  const int xk = r->xk;
  const int xv = r->xv;
  int mode = 1;
  switch (move) {
    case RegionMove::LowerLeft:
      if (!(xk > 15)) return false;
      r->xk = static_cast<int16_t>(xk - 10);
      break;
    case RegionMove::LowerRightKeep:
      mode = 0;
      [[fallthrough]];
    case RegionMove::LowerRight:
      if (!(xk + 10 < xv - 10)) return false;
      r->xk = static_cast<int16_t>(xk + 10);
      break;
    case RegionMove::UpperLeftKeep:
      mode = 0;
      [[fallthrough]];
    case RegionMove::UpperLeft:
      if (!(xv - 10 > xk + 10)) return false;
      r->xv = static_cast<int16_t>(xv - 10);
      break;
    case RegionMove::UpperRight:
      if (!(xv < s.st.chancount - 15)) return false;
      r->xv = static_cast<int16_t>(xv + 10);
      break;
  }
  tartfit(s, mode);
  return true;
}

bool acceptFit(Session& s) {
  // Without a fit in the window "O.K." still closes it or goes on to the
  // next region: nothing of this region is taken (a calibration run that
  // reaches its end refuses to finish without it).
  AnalysisState& st = s.st;
  st.akttart = static_cast<int16_t>(st.akttart + 1);
  if (st.akttart >= st.tartszam) {
    closeFitWindow(s);
    finishCalibrationRun(s);
    return true;
  }
  tartfit(s, 1);
  return true;
}

bool appendToPeakList(Session& s) {
  if (s.fitwin.noValidFit) {
    s.op.message(kNoValidFitMessage);
    return false;
  }
  const TartRecord* r = openRegion(s);
  if (!r) return false;
  const std::string stem = peakListStem(s.form.controls.caption("Text2"));
  // Worked out aside: a failed write must leave the numbering as it was.
  const int16_t number = static_cast<int16_t>((stem == s.fitwin.elozofile ? s.st.sorszam : 0) + 1);
  const std::string path = s.form.controls.caption("Text1") + "csucsok_" + stem;
  if (!appendFile(s.files, path, peakListEntry(s, *r, number, number == 1))) {
    std::string message = std::string(kPeakListWriteMessage) + shownExcerpt(path, 4096);
    const FileProblem why = s.files.problemWith(path);
    if (why == FileProblem::Link || why == FileProblem::NotRegular)
      message += " (" + describeFileProblem(why) + ")";
    s.op.message(message);
    return false;
  }
  s.st.sorszam = number;
  s.fitwin.elozofile = stem;
  acceptFit(s);
  return true;
}

bool clickFitWindowButton(Session& s, std::string_view control) {
  if (control == "Command1") return acceptFit(s);
  if (control == "Command2") return moveRegion(s, RegionMove::LowerLeft);
  if (control == "Command3") return moveRegion(s, RegionMove::UpperRight);
  if (control == "Command4") return moveRegion(s, RegionMove::LowerRight);
  if (control == "Command5") return moveRegion(s, RegionMove::UpperLeft);
  if (control == "Command6") return moveRegion(s, RegionMove::LowerRightKeep);
  if (control == "Command7") return moveRegion(s, RegionMove::UpperLeftKeep);
  if (control == "Command8") return appendToPeakList(s);
  return false;
}

std::string peakListStem(std::string_view text2) {
  // Three characters, not bytes: a name may end in accented letters.
  std::size_t keep = utf8Length(text2);
  keep = keep >= 3 ? keep - 3 : 0;
  std::size_t pos = 0;
  for (std::size_t n = 0; pos < text2.size(); ++pos) {
    if ((static_cast<unsigned char>(text2[pos]) & 0xC0) != 0x80) {
      if (n == keep) break;
      ++n;
    }
  }
  return std::string(text2.substr(0, pos)) + "txt";
}

}  // namespace ge
