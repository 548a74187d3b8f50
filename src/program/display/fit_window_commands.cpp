#include "program/display/fit_window_commands.h"

#include <cmath>
#include <memory>

#include "program/calibration/line_calibrations.h"
#include "program/display/fit_window.h"
#include "program/fitting/fit_drivers.h"
#include "engine/text/shown_text.h"
#include "engine/text/vbformat.h"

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

struct Calibration {
  double aa, bb, cc;
  float ssa, ssb;
};

bool finite(const Calibration& c) {
  return std::isfinite(c.aa) && std::isfinite(c.bb) && std::isfinite(c.cc) &&
         std::isfinite(c.ssa) && std::isfinite(c.ssb);
}

// Straight line through (c1, E1), (c2, E2); width line through (E1, s1), (E2, s2).
bool twoLineCalibration(const AnalysisState& st, Calibration& out) {
  const TartRecord& r1 = st.tart[1];
  const TartRecord& r2 = st.tart[2];
  const double e1 = r1.energia, e2 = r2.energia;
  const double c1 = r1.par[3], c2 = r2.par[3];
  const double s1 = r1.par[2], s2 = r2.par[2];
  if (c1 == c2 || e1 == e2) return false;
  out.aa = (e1 - e2) / (c1 - c2);
  out.bb = e1 - out.aa * c1;
  out.cc = 0;
  out.ssa = static_cast<float>((s1 - s2) / (e1 - e2));
  out.ssb = static_cast<float>(s1 - static_cast<double>(out.ssa) * e1);
  return finite(out);
}

// Parabola through three (centroid, energy) points by Cramer's rule on Single
// determinants; width line through the outer two lines.
bool threeLineCalibration(const AnalysisState& st, Calibration& out) {
  const TartRecord& r1 = st.tart[1];
  const TartRecord& r2 = st.tart[2];
  const TartRecord& r3 = st.tart[3];
  const double e1 = r1.energia, e2 = r2.energia, e3 = r3.energia;
  const double c1 = r1.par[3], c2 = r2.par[3], c3 = r3.par[3];
  const double s1 = r1.par[2], s3 = r3.par[2];
  const double d = det3(c1 * c1, c1, 1, c2 * c2, c2, 1, c3 * c3, c3, 1);
  if (d == 0 || e1 == e3) return false;
  out.aa = det3(c1 * c1, e1, 1, c2 * c2, e2, 1, c3 * c3, e3, 1) / d;
  out.bb = det3(c1 * c1, c1, e1, c2 * c2, c2, e2, c3 * c3, c3, e3) / d;
  out.cc = det3(e1, c1, 1, e2, c2, 1, e3, c3, 1) / d;
  out.ssa = static_cast<float>((s1 - s3) / (e1 - e3));
  out.ssb = static_cast<float>(s1 - static_cast<double>(out.ssa) * e1);
  return finite(out);
}

void finishCalibrationRun(Session& s) {
  AnalysisState& st = s.st;
  Calibration c{};
  bool ok;
  if (st.kevtilt == 2) {
    ok = twoLineCalibration(st, c);
  } else if (st.kevtilt == 3) {
    ok = threeLineCalibration(st, c);
  } else {
    return;
  }
  // A region whose fit was refused holds no centroid of this spectrum; say
  // so rather than blaming a division by zero.
  for (int j = 1; j <= st.kevtilt; ++j) {
    const TartRecord& r = st.tart[static_cast<std::size_t>(j)];
    if (!std::isfinite(r.par[2]) || !std::isfinite(r.par[3])) {
      s.op.message(std::string(kLineNotFittedMessage) + r.cim);
      return;
    }
  }
  // Each region as it stands, the operator's moves of its ends included.
  for (int j = 1; j <= st.kevtilt; ++j) {
    const TartRecord& r = st.tart[static_cast<std::size_t>(j)];
    const LineFitCheck check{r.cim, r.fitStatus, r.par[1], r.par[2], r.par[3], r.xk, r.xv};
    if (auto why = lineFitProblem(st, check)) {
      s.op.message(std::string(kLineFitRejectedMessage) + r.cim + ": " + *why);
      return;
    }
  }
  if (!ok) {
    s.op.message(kZeroDivisorCalibrationMessage);
    return;
  }
  if (auto why = calibrationProblem(c.aa, c.bb, c.cc, c.ssa, c.ssb, st.chancount)) {
    s.op.message(std::string(kCalibrationRejectedMessage) + *why);
    return;
  }
  st.aa = c.aa;
  st.bb = c.bb;
  st.cc = c.cc;
  st.ssa = c.ssa;
  st.ssb = c.ssb;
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
  const double energy = st.aa * c + st.bb + st.cc * c * c;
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
  if (s.fitwin.noValidFit) {
    s.op.message(kNoValidFitMessage);
    return false;
  }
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
