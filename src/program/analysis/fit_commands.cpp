#include "program/analysis/fit_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/text/vbformat.h"
#include "program/calibration/calibration.h"
#include "program/fitting/fit_drivers.h"

namespace ge {

const char* const kNotANumberMessage = "nem szám: ";
const char* const kNotCalibratedMessage = "nincs kalibrálva";

namespace {

constexpr double kWindowHalfWidthSigmas = 10;
constexpr int kClickHalfWidth = 10;
constexpr int kClickHalfWidthXds = 100;
// Start-value type of regions given as channels: start values from the counts.
constexpr int16_t kTypeFromCounts = 3;

// A channel as the 16-bit whole number a region record holds. Anything beyond
// that range is outside every spectrum (at most 30000 channels), so clamping
// keeps it outside and the driver's bound check still refuses it.
int16_t toChannel(double x) {
  constexpr double lo = std::numeric_limits<int16_t>::min();
  constexpr double hi = std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(std::clamp(x, lo, hi));
}

// Int() of the program: rounds down, also for negative values.
double intPart(double x) { return std::floor(x); }

void setRegion(TartRecord& r, int lo, int hi, std::string name, int16_t tipus) {
  r.xk = toChannel(lo);
  r.xv = toChannel(hi);
  r.cim = std::move(name);
  r.tipus = tipus;
}

// Starts a run of one region; the region itself is filled by the caller.
void startSingleRun(AnalysisState& st) {
  st.akttart = 0;
  st.kevtilt = 0;
  st.tartszam = 1;
}

// Reads a number from an input box. Empty (Cancel) gives nothing quietly; a
// text that is not entirely a number gives nothing after a message, so a
// typing slip cannot start a fit somewhere unintended.
std::optional<double> askNumber(Session& s, const char* prompt) {
  const std::string answer = s.op.input(prompt);
  if (answer.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  const std::optional<double> v = vb::typedNumber(answer, vb::TypedNumberRule::Whole);
  if (!v) s.op.message(kNotANumberMessage + answer, prompt);
  return v;
}

}  // namespace

EnergyWindowResult energyWindow(const AnalysisState& st, double energy) {
  EnergyWindowResult r;
  const std::optional<float> ch = chanofe(st, energy);
  if (!ch) {
    r.error = EnergyWindowError::NoChannel;
    return r;
  }
  const double ch0 = intPart(*ch);
  const double slope = localSlope(st, ch0);
  const double sc = static_cast<double>(sigofe(st, energy)) / slope;
  if (slope == 0 || !std::isfinite(sc)) {
    r.error = EnergyWindowError::ZeroSlope;
    return r;
  }
  r.window = EnergyWindow{toChannel(intPart(ch0 - kWindowHalfWidthSigmas * sc)),
                          toChannel(intPart(ch0 + kWindowHalfWidthSigmas * sc))};
  return r;
}

std::string energyWindowMessage(EnergyWindowError error, double energy) {
  const std::string at = " (" + vb::general(energy) + " keV)";
  if (error == EnergyWindowError::ZeroSlope)
    return "a kalibráció meredeksége ennél az energiánál nulla, az illesztési tartomány nem "
           "számolható" + at;
  return kNoChannelMessage + at;
}

FitOutcome egycsucsatenergy(Session& s, float energia, const std::string& fejl) {
  const EnergyWindowResult w = energyWindow(s.st, energia);
  if (!w.window) {
    s.op.message(energyWindowMessage(w.error, energia));
    return {};
  }
  AnalysisState& st = s.st;
  startSingleRun(st);
  setRegion(st.tart[1], w.window->lo, w.window->hi, fejl, st.rajzmod);
  return tartfit(s, 1);
}

bool tobbcsucsjob(Session& s) {
  AnalysisState& st = s.st;
  const int n = std::min<int>(st.tartszam, kMaxRecords);
  if (n < 1) return false;
  // Every window is worked out before any record changes, so one energy
  // without a channel leaves the whole table as it was.
  std::vector<EnergyWindow> windows;
  windows.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const float e = st.tart[static_cast<std::size_t>(i)].energia;
    const EnergyWindowResult w = energyWindow(st, e);
    if (!w.window) {
      s.op.message(energyWindowMessage(w.error, e));
      return false;
    }
    windows.push_back(*w.window);
  }
  for (int i = 1; i <= n; ++i) {
    const EnergyWindow& w = windows[static_cast<std::size_t>(i - 1)];
    setRegion(st.tart[static_cast<std::size_t>(i)], w.lo, w.hi, "Manual-" + vb::general(i),
              st.rajzmod);
  }
  tartfit(s, 1);
  return true;
}

void egygausfit(Session& s) {
  if (s.st.aa == 1) {
    s.op.message(kNotCalibratedMessage);
    return;
  }
  const std::optional<double> answer = askNumber(s, "energia");
  if (!answer) return;
  const auto e = static_cast<float>(*answer);
  // A Double beyond the Single range: the answer is no usable energy.
  if (!std::isfinite(e)) {
    s.op.message(kNotANumberMessage + vb::general(*answer), "energia");
    return;
  }
  manualEnergyFit(s, e);
}

FitOutcome manualEnergyFit(Session& s, float energy) {
  if (s.st.aa == 1) {
    s.op.message(kNotCalibratedMessage);
    return {};
  }
  return egycsucsatenergy(s, energy, "Manual - " + vb::general(intPart(energy)));
}

void egygausnocal(Session& s) {
  const std::optional<double> lo = askNumber(s, "alsó határ");
  if (!lo) return;
  const std::optional<double> hi = askNumber(s, "felső határ");
  if (!hi) return;
  AnalysisState& st = s.st;
  startSingleRun(st);
  setRegion(st.tart[1], toChannel(intPart(*lo)), toChannel(intPart(*hi)), "Manual",
            kTypeFromCounts);
  tartfit(s, 1);
}

void plotDoubleClicked(Session& s) {
  AnalysisState& st = s.st;
  const int c = s.form.egercsat;
  const int w = st.filetip == "xds" ? kClickHalfWidthXds : kClickHalfWidth;
  startSingleRun(st);
  setRegion(st.tart[1], c - w, c + w, "klikk-" + vb::general(c), kTypeFromCounts);
  tartfit(s, 1);
}

}  // namespace ge
