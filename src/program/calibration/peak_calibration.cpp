#include "program/calibration/peak_calibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/calibration/energy_calibration.h"
#include "engine/text/vbformat.h"

namespace ge {

const char* const kPeakNotANumberMessage = "nem szám ";
const char* const kPeakZeroChannelMessage =
    "A csúcs helye nem lehet 0! A régi kalibráció marad.";
const char* const kPeakSameChannelMessage =
    "Két csúcs helye azonos, a kalibráció nem számolható ki! A régi kalibráció marad.";
const char* const kPeakBadResultMessage =
    "A kalibráció meredeksége 0 vagy nem véges szám lenne! A régi kalibráció marad.";

namespace {

// Text boxes of one peak row and the row's title for messages.
struct PeakRow {
  const char* energyBox;
  const char* channelBox;
  const char* title;
};

constexpr std::array<PeakRow, 3> kRows = {{
    {"Text1", "Text2", "1. csúcs"},
    {"Text3", "Text4", "2. csúcs"},
    {"Text5", "Text6", "3. csúcs"},
}};

void setDesignCaptions(Controls& c) {
  c["Option1_0"].caption = "1 csúcsra";
  c["Option1_1"].caption = "2 csúcsra ";
  c["Option1_2"].caption = "3 csúcsra";
  c["Label1"].caption = "Energia";
  c["Label2"].caption = "csúcs helye #";
  c["Label3"].caption = "1. csúcs";
  c["Label4"].caption = "2. csúcs";
  c["Label7"].caption = "3. csúcs";
  c["Label5"].caption = "Enegiakalibráció";
  c["Label6"].caption = "kalibráció";
  c["Label8"].caption = "sigma";
  c["Command1"].caption = "O.K.";
  c["Command2"].caption = "Bezár";
  for (const PeakRow& r : kRows) {
    c[r.energyBox];
    c[r.channelBox];
  }
}

// Text boxes of the peaks in use enabled, the others disabled.
void enableRows(CalibWindowState& w) {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const bool used = static_cast<int>(i) < w.npeaks;
    w.controls[kRows[i].energyBox].enabled = used;
    w.controls[kRows[i].channelBox].enabled = used;
  }
}

void load(Session& s) {
  CalibWindowState& w = s.ecal;
  const AnalysisState& st = s.st;
  setDesignCaptions(w.controls);
  w.list1.assign(std::begin(kReferencePeaks), std::end(kReferencePeaks));
  w.controls["Label6"].caption = "energia = " + vb::general(st.cc) + " * #^2 + " +
                                 vb::general(st.aa) + " * # + " + vb::general(st.bb);
  w.npeaks = 1;
  enableRows(w);
  w.controls["Label8"].caption =
      "sigma = " + vb::general(st.ssa) + "*# + " + vb::general(st.ssb);
  s.form.list1.push_back("ecal " + vb::general(static_cast<int>(st.nyelv)));
  w.loaded = true;
  s.op.windowChanged(Window::Main);
}

// A box in use must hold a number: reading an unreadable text as 0 would
// calibrate from a value the operator never typed.
std::optional<double> readBox(Session& s, const char* box, const char* row, const char* column) {
  const std::string text = s.ecal.controls.caption(box);
  const std::optional<double> v = vb::typedNumber(text, vb::TypedNumberRule::Whole);
  if (!v)
    s.op.message(std::string(kPeakNotANumberMessage) + "(" + row + ", " + column + "): \"" + text +
                 "\"");
  return v;
}

std::optional<std::array<TypedPeak, 3>> readPeaks(Session& s, int n) {
  std::array<TypedPeak, 3> p{};
  for (int i = 0; i < n; ++i) {
    const PeakRow& r = kRows[static_cast<std::size_t>(i)];
    const auto e = readBox(s, r.energyBox, r.title, "Energia");
    if (!e) return std::nullopt;
    const auto c = readBox(s, r.channelBox, r.title, "csúcs helye #");
    if (!c) return std::nullopt;
    p[static_cast<std::size_t>(i)] = {*e, *c};
  }
  return p;
}

// The message that refuses a solve.
const char* refusal(PeakSolveStatus status) {
  switch (status) {
    case PeakSolveStatus::ZeroChannel: return kPeakZeroChannelMessage;
    case PeakSolveStatus::SameChannel: return kPeakSameChannelMessage;
    default: return kPeakBadResultMessage;
  }
}

}  // namespace

void alt2(Session& s) {
  if (!s.ecal.loaded) load(s);
  s.ecal.visible = true;
  s.op.windowChanged(Window::Calibration);
}

void setPeakCount(Session& s, int index) {
  if (index < 0 || index > 2) return;
  s.ecal.npeaks = index + 1;
  enableRows(s.ecal);
  s.op.windowChanged(Window::Calibration);
}

bool ecalOk(Session& s) {
  const int n = std::clamp(s.ecal.npeaks, 1, 3);
  auto peaks = readPeaks(s, n);
  if (!peaks) return false;
  std::array<TypedPeak, 3>& p = *peaks;
  // Only rows in use take part: a disabled row may still hold old numbers.
  if (n >= 2 && p[1].energy != 0 && p[1].energy < p[0].energy) std::swap(p[0], p[1]);
  const PeakSolve sol = calibrationThroughPeaks(p.data(), n);
  if (sol.status != PeakSolveStatus::Ok) {
    s.op.message(refusal(sol.status));
    return false;
  }
  AnalysisState& st = s.st;
  st.aa = sol.calibration.aa;
  st.bb = sol.calibration.bb;
  st.cc = sol.calibration.cc;
  s.ecal.controls["Label6"].caption = calibrationFormula(st.aa, st.bb, st.cc);
  s.ecal.controls["Label8"].caption = widthFormula(st.ssa, st.ssb);
  s.op.windowChanged(Window::Calibration);
  return true;
}

void ecalClose(Session& s) {
  s.ecal.visible = false;
  s.op.windowChanged(Window::Calibration);
}

bool clickCalibrationWindowControl(Session& s, std::string_view control) {
  if (control == "Command1") return ecalOk(s), true;
  if (control == "Command2") return ecalClose(s), true;
  if (control == "Option1_0") return setPeakCount(s, 0), true;
  if (control == "Option1_1") return setPeakCount(s, 1), true;
  if (control == "Option1_2") return setPeakCount(s, 2), true;
  return false;
}

std::string calibrationFormula(double aa, double bb, double cc) {
  std::string slope;
  if (aa != 0) {
    slope = vb::format(aa, "#.###") + " * # ";
    if (bb != 0) slope += " + ";
  }
  const std::string constant = bb != 0 ? vb::format(bb, "#.###") : std::string();
  const std::string quadratic = cc != 0 ? vb::format(cc, "#e+###") + " * #^2 " : std::string();
  return "energia = " + slope + constant + quadratic;
}

std::string widthFormula(float ssa, float ssb) {
  return "sigma = " + vb::general(ssa) + "*# + " + vb::format(ssb, "#.####");
}

}  // namespace ge
