#include "engine/analysis/auto_calibration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/analysis/linear_solve.h"

namespace ge {

double relativeEfficiencyShape(double e) {
  if (!(e > 0)) return 0;
  return e < 120 ? std::pow(e / 120, 1.5) : std::pow(e / 120, -0.85);
}

namespace {

constexpr double kMinEmission = 0.005;
// Systematic floor on a centroid (channels): shapes are not pure Gaussians,
// and detectors are not perfectly linear, so no line is placed better than this.
constexpr double kCentroidFloorChannels = 0.05;
constexpr double kMinGain = 0.05, kMaxGain = 5.0;
// What no line is placed better than besides its statistics: the nuclear
// data's and the ADC's non-linearity (keV), and the peak shape's share of
// the width (a tail or an unresolved neighbour moves a centroid).
constexpr double kSystematicKev = 0.05, kSystematicFwhm = 0.02;

// The nuclide and its descendants with the branching from the head to each.
void collectChain(const NuclideLibrary& lib, const std::string& head, double branching,
                  std::map<std::string, double>& out, int depth) {
  if (depth > 20) return;  // a user file could make the parent links circular
  out[head] = std::max(out[head], branching);
  for (const auto& n : lib.nuclides)
    if (n.parent == head && n.name != head) collectChain(lib, n.name, branching * n.branchingFromParent, out, depth + 1);
}

}  // namespace

ReferenceLines calibrationLines(const NuclideLibrary& library, const std::vector<std::string>& names) {
  ReferenceLines r;
  std::map<std::string, double> members;
  // Each member with the family it came with (the first that brought it).
  std::map<std::string, std::string> familyOf;
  auto collect = [&](const std::string& head) {
    std::map<std::string, double> chain;
    collectChain(library, head, 1.0, chain, 0);
    for (const auto& [member, branching] : chain) {
      members[member] = std::max(members[member], branching);
      familyOf.emplace(member, head);
    }
  };
  for (const auto& name : names) {
    if (name == "natural") {
      r.natural = true;
      for (const char* head : {"K-40", "U-238", "U-235", "Th-232"})
        if (library.find(head)) collect(head);
      continue;
    }
    if (!library.find(name)) {
      r.error = "unknown source '" + name + "' (not in the nuclide library)";
      return r;
    }
    collect(name);
  }
  for (const auto& [name, branching] : members) {
    const Nuclide* n = library.find(name);
    if (!n || n->halfLifeSeconds <= 0) continue;
    for (const auto& l : n->lines) {
      if (l.kind != LineKind::Gamma || l.emissionProbability < kMinEmission) continue;
      r.lines.push_back({l.energyKev, l.energyUncKev,
                         l.emissionProbability * branching * relativeEfficiencyShape(l.energyKev), name,
                         familyOf[name]});
    }
  }
  for (const auto& n : library.nuclides)
    if (n.halfLifeSeconds <= 0)
      for (const auto& l : n.lines) r.alsoExplained.push_back(l.energyKev);
  std::sort(r.lines.begin(), r.lines.end(),
            [](const CalibrationReferenceLine& a, const CalibrationReferenceLine& b) { return a.energyKev < b.energyKev; });
  return r;
}

namespace {

struct Hypothesis {
  double gain = 0, offset = 0;
  double score = -1;
};

struct PeakIndex {
  std::vector<CalibrationPeak> sorted;  // by centroid
  // Index of the peak nearest x within tol, or -1.
  int nearest(double x, double tol) const {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), x,
                               [](const CalibrationPeak& p, double v) { return p.centroid < v; });
    int best = -1;
    double bestD = tol;
    for (auto c : {it, it == sorted.begin() ? it : std::prev(it)}) {
      if (c == sorted.end()) continue;
      const double d = std::abs(c->centroid - x);
      if (d <= bestD) {
        bestD = d;
        best = static_cast<int>(c - sorted.begin());
      }
    }
    return best;
  }
};

double matchTolerance(const WidthModel& w, double x) { return std::max(1.5, 0.5 * w.fwhm(x)); }

double scoreHypothesis(const PeakIndex& peaks, const std::vector<CalibrationReferenceLine>& strong, const WidthModel& w,
                       double gain, double offset, int32_t channels) {
  double score = 0;
  std::vector<int> used;
  for (const auto& l : strong) {
    const double x = (l.energyKev - offset) / gain;
    if (x < 1 || x > channels) continue;
    const double tol = matchTolerance(w, x);
    const int k = peaks.nearest(x, tol);
    if (k < 0 || std::find(used.begin(), used.end(), k) != used.end()) continue;
    used.push_back(k);
    // Between hypotheses that explain as many lines, the one that puts them
    // nearer their peaks wins: two close lines of one source (Ba-133 at 79.6
    // and 81.0 keV) otherwise give a gain a little off that matches as many.
    const double d = std::abs(peaks.sorted[static_cast<std::size_t>(k)].centroid - x) / tol;
    score += 1 + 1e-3 * std::min(peaks.sorted[static_cast<std::size_t>(k)].significance, 100.0) + 1e-2 * (1 - d);
  }
  return score;
}

std::vector<CalibrationReferenceLine> strongestLines(const std::vector<CalibrationReferenceLine>& all, std::size_t count) {
  std::vector<CalibrationReferenceLine> s = all;
  std::sort(s.begin(), s.end(), [](const CalibrationReferenceLine& a, const CalibrationReferenceLine& b) { return a.strength > b.strength; });
  if (s.size() > count) s.resize(count);
  return s;
}

Hypothesis bestHypothesis(const PeakIndex& peaks, const std::vector<CalibrationReferenceLine>& reference,
                          const WidthModel& w, int32_t channels) {
  std::vector<CalibrationPeak> anchors = peaks.sorted;
  std::sort(anchors.begin(), anchors.end(),
            [](const CalibrationPeak& a, const CalibrationPeak& b) { return a.significance > b.significance; });
  if (anchors.size() > 12) anchors.resize(12);
  const auto pairLines = strongestLines(reference, 16);
  const auto scoreLines = strongestLines(reference, 30);
  Hypothesis best;
  for (std::size_t i = 0; i < anchors.size(); ++i)
    for (std::size_t j = 0; j < anchors.size(); ++j) {
      const double dx = anchors[j].centroid - anchors[i].centroid;
      if (dx <= 0) continue;
      for (std::size_t a = 0; a < pairLines.size(); ++a)
        for (std::size_t b = 0; b < pairLines.size(); ++b) {
          const double de = pairLines[b].energyKev - pairLines[a].energyKev;
          if (de <= 0) continue;
          const double gain = de / dx;
          if (gain < kMinGain || gain > kMaxGain) continue;
          const double offset = pairLines[a].energyKev - gain * anchors[i].centroid;
          if (std::abs(offset) > std::max(20.0, 0.02 * gain * channels)) continue;
          const double s = scoreHypothesis(peaks, scoreLines, w, gain, offset, channels);
          if (s > best.score) best = {gain, offset, s};
        }
    }
  return best;
}

struct Pair {
  const CalibrationPeak* peak;
  const CalibrationReferenceLine* line;
  double fwhm = 0;  // channels, at the peak
};

struct PolyFit {
  double c[3] = {0, 0, 0};  // E = c0 + c1 x + c2 x^2
  double chi2 = 0;
  bool ok = false;
};

// A pair's standard deviation in keV: the centroid's and the line's. The
// fit is weighted by it (so that the curvature a good spectrum shows is
// seen); the tests of the residuals also carry the systematic term.
double pairSigmaKev(const Pair& p, double slope) {
  const double sx = std::hypot(p.peak->centroidErr, kCentroidFloorChannels);
  return std::hypot(slope * sx, p.line->energyUncKev);
}

double pairTestSigmaKev(const Pair& p, double slope) {
  return std::hypot(pairSigmaKev(p, slope), kSystematicKev + kSystematicFwhm * std::abs(slope) * p.fwhm);
}

// Chi-square of the residuals against the test deviations.
double testChiSquare(const std::vector<Pair>& pairs, const double* c) {
  double chi2 = 0;
  for (const auto& p : pairs) {
    const double x = p.peak->centroid;
    const double r = c[0] + c[1] * x + c[2] * x * x - p.line->energyKev;
    const double s = pairTestSigmaKev(p, c[1] + 2 * c[2] * x);
    chi2 += r * r / (s * s);
  }
  return chi2;
}

PolyFit fitPoly(const std::vector<Pair>& pairs, int degree, double slopeGuess, int32_t channels) {
  PolyFit f;
  const int n = degree + 1;
  const double scale = std::max<double>(channels, 1);
  std::vector<double> a(static_cast<std::size_t>(n * n), 0.0), b(static_cast<std::size_t>(n), 0.0);
  for (const auto& p : pairs) {
    const double s = pairSigmaKev(p, slopeGuess);
    const double w = 1 / (s * s);
    const double t = p.peak->centroid / scale;
    const double basis[3] = {1, t, t * t};
    for (int i = 0; i < n; ++i) {
      b[i] += w * basis[i] * p.line->energyKev;
      for (int j = 0; j < n; ++j) a[i * n + j] += w * basis[i] * basis[j];
    }
  }
  if (!solveSymmetric(a, b, n)) return f;
  f.c[0] = b[0];
  f.c[1] = n > 1 ? b[1] / scale : 0;
  f.c[2] = n > 2 ? b[2] / (scale * scale) : 0;
  for (const auto& p : pairs) {
    const double x = p.peak->centroid;
    const double r = f.c[0] + f.c[1] * x + f.c[2] * x * x - p.line->energyKev;
    const double s = pairSigmaKev(p, f.c[1] + 2 * f.c[2] * x);
    f.chi2 += r * r / (s * s);
  }
  f.ok = std::isfinite(f.chi2) && f.c[1] > 0;
  return f;
}

// Linear, or quadratic when there are enough lines and the curvature is real.
PolyFit fitBest(const std::vector<Pair>& pairs, double slopeGuess, int32_t channels) {
  PolyFit f = fitPoly(pairs, 1, slopeGuess, channels);
  if (f.ok && pairs.size() >= 6) {
    const PolyFit q = fitPoly(pairs, 2, f.c[1], channels);
    if (q.ok && f.chi2 - q.chi2 > 4) return q;
  }
  return f;
}

// Lines matched to peaks under a calibration, each peak and line used once.
std::vector<Pair> matchAll(const PeakIndex& peaks, const std::vector<CalibrationReferenceLine>& lines, const WidthModel& w,
                           const PolyFit& cal, int32_t channels) {
  std::vector<Pair> pairs;
  std::set<int> used;
  // Stronger lines choose first, so a weak line does not take the peak of a strong one.
  std::vector<const CalibrationReferenceLine*> order;
  for (const auto& l : lines) order.push_back(&l);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->strength > b->strength; });
  for (const auto* l : order) {
    // Invert E(x) near the linear solution with two Newton steps.
    double x = (l->energyKev - cal.c[0]) / cal.c[1];
    for (int k = 0; k < 2; ++k) {
      const double e = cal.c[0] + cal.c[1] * x + cal.c[2] * x * x - l->energyKev;
      x -= e / (cal.c[1] + 2 * cal.c[2] * x);
    }
    if (!std::isfinite(x) || x < 1 || x > channels) continue;
    const int k = peaks.nearest(x, std::max(1.0, 0.3 * w.fwhm(x)));
    if (k < 0 || used.count(k)) continue;
    used.insert(k);
    pairs.push_back({&peaks.sorted[static_cast<std::size_t>(k)], l, w.fwhm(x)});
  }
  return pairs;
}

// How many of the strongest reference lines inside the calibrated range there
// are (at most 8), and how many of them the fit matched.
std::pair<int, int> strongLinesMatched(const std::vector<Pair>& pairs, const std::vector<CalibrationReferenceLine>& lines,
                                       const PolyFit& cal, int32_t channels) {
  const double lo = cal.c[0] + cal.c[1] + cal.c[2];
  const double hi = cal.c[0] + cal.c[1] * channels + cal.c[2] * channels * channels;
  // A family shows when two of its lines matched; the strongest lines of a
  // family that is absent (thorium in a uranium ore) are not expected.
  std::map<std::string, int> shown;
  for (const auto& p : pairs) ++shown[p.line->family];
  std::vector<const CalibrationReferenceLine*> inRange;
  for (const auto& l : lines)
    if (l.energyKev >= lo && l.energyKev <= hi && shown[l.family] >= 2) inRange.push_back(&l);
  std::sort(inRange.begin(), inRange.end(), [](auto* a, auto* b) { return a->strength > b->strength; });
  if (inRange.size() > 8) inRange.resize(8);
  int matched = 0;
  for (const auto* l : inRange)
    for (const auto& p : pairs)
      if (p.line == l) ++matched;
  return {static_cast<int>(inRange.size()), matched};
}

// How many of the (up to 10) most significant peaks inside the calibrated
// range there are, and how many sit at a reference line or an energy that
// explains a peak otherwise, within the match tolerance.
std::pair<int, int> strongPeaksExplained(const PeakIndex& peaks, const ReferenceLines& reference, const WidthModel& w,
                                         const PolyFit& cal, int32_t channels) {
  std::vector<const CalibrationPeak*> order;
  for (const auto& p : peaks.sorted)
    if (p.centroid >= 1 && p.centroid <= channels) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->significance > b->significance; });
  if (order.size() > 10) order.resize(10);
  int explained = 0;
  for (const auto* p : order) {
    const double x = p->centroid;
    const double e = cal.c[0] + cal.c[1] * x + cal.c[2] * x * x;
    const double tol = std::abs(cal.c[1] + 2 * cal.c[2] * x) * matchTolerance(w, x);
    bool at = false;
    for (const auto& l : reference.lines) at = at || std::abs(l.energyKev - e) <= tol;
    for (double a : reference.alsoExplained) at = at || std::abs(a - e) <= tol;
    if (at) ++explained;
  }
  return {static_cast<int>(order.size()), explained};
}

}  // namespace

AutoCalibration autoCalibrate(const std::vector<CalibrationPeak>& input, const ReferenceLines& reference,
                              const WidthModel& w, int32_t channels) {
  AutoCalibration r;
  if (reference.error) {
    r.refusal = *reference.error;
    return r;
  }
  PeakIndex peaks;
  for (auto p : input) {
    if (!std::isfinite(p.centroid) || !std::isfinite(p.centroidErr) || p.centroidErr < 0) continue;
    // A real peak's centroid differs from a Gaussian fit's by a small part of
    // its width (tails, unresolved neighbours): a tenth of sigma is allowed for.
    p.centroidErr = std::hypot(p.centroidErr, 0.1 * w.fwhm(p.centroid) / 2.3548200450309493);
    peaks.sorted.push_back(p);
  }
  std::sort(peaks.sorted.begin(), peaks.sorted.end(),
            [](const CalibrationPeak& a, const CalibrationPeak& b) { return a.centroid < b.centroid; });
  if (peaks.sorted.size() < 3 || reference.lines.size() < 3) {
    r.refusal = "fewer than three peaks or reference lines to match (" + std::to_string(peaks.sorted.size()) +
                " peaks found)";
    return r;
  }
  const Hypothesis h = bestHypothesis(peaks, reference.lines, w, channels);
  if (h.score < 3) {
    r.refusal = "fewer than three lines match any gain from 0.05 to 5 keV per channel";
    return r;
  }
  PolyFit cal;
  cal.c[0] = h.offset;
  cal.c[1] = h.gain;
  cal.ok = true;
  std::vector<Pair> pairs;
  for (int round = 0; round < 4; ++round) {
    pairs = matchAll(peaks, reference.lines, w, cal, channels);
    if (pairs.size() < 3) break;
    // Leave out lines far off the current fit, worst first, while enough remain.
    PolyFit f = fitBest(pairs, cal.c[1], channels);
    while (f.ok && pairs.size() > 3) {
      std::size_t worst = 0;
      double worstPull = 0;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const double x = pairs[i].peak->centroid;
        const double res = f.c[0] + f.c[1] * x + f.c[2] * x * x - pairs[i].line->energyKev;
        const double pull = std::abs(res) / pairSigmaKev(pairs[i], f.c[1] + 2 * f.c[2] * x);
        if (pull > worstPull) {
          worstPull = pull;
          worst = i;
        }
      }
      if (worstPull < 5) break;
      pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(worst));
      f = fitBest(pairs, f.c[1], channels);
    }
    if (!f.ok) break;
    cal = f;
  }
  if (pairs.size() < 3) {
    r.refusal = "fewer than three lines match (" + std::to_string(pairs.size()) + ")";
    return r;
  }
  const int dof = static_cast<int>(pairs.size()) - (cal.c[2] != 0 ? 3 : 2);
  r.reducedChiSquare = dof > 0 ? testChiSquare(pairs, cal.c) / dof : 0;
  for (const auto& p : pairs) {
    const double x = p.peak->centroid;
    r.lines.push_back({p.line->energyKev, x, cal.c[0] + cal.c[1] * x + cal.c[2] * x * x - p.line->energyKev,
                       p.line->nuclide});
  }
  std::sort(r.lines.begin(), r.lines.end(), [](const MatchedLine& a, const MatchedLine& b) { return a.energyKev < b.energyKev; });
  // Chi-square limit: beyond what chance gives at the 0.1 % level for this many
  // degrees of freedom (normal approximation), and never below 3.
  const double limit = dof > 0 ? std::max(3.0, 1 + 3.1 * std::sqrt(2.0 / dof)) : 3.0;
  if (dof > 0 && r.reducedChiSquare > limit) {
    r.refusal = "residuals are not consistent with the centroid uncertainties (reduced chi-square " +
                std::to_string(r.reducedChiSquare) + " with " + std::to_string(pairs.size()) + " lines)";
    return r;
  }
  // A calibration that chance made from weak lines leaves the strongest lines
  // of the sources without a peak: at least half of them must be matched.
  const auto [expectedStrong, matchedStrong] = strongLinesMatched(pairs, reference.lines, cal, channels);
  if (2 * matchedStrong < expectedStrong) {
    r.refusal = "only " + std::to_string(matchedStrong) + " of the " + std::to_string(expectedStrong) +
                " strongest lines of the sources in range match a peak";
    return r;
  }
  // The most significant peaks must be the sources' lines (or annihilation
  // and fluorescence): a spectrum of other sources, calibrated by lines that
  // happen to fall on some of its peaks, leaves most of them unexplained.
  const auto [strongPeaks, explained] = strongPeaksExplained(peaks, reference, w, cal, channels);
  if (reference.natural && strongPeaks >= 5 && 10 * explained < 6 * strongPeaks) {
    r.refusal = "only " + std::to_string(explained) + " of the " + std::to_string(strongPeaks) +
                " most significant peaks are at a line of the sources (is it a spectrum of other sources?)";
    return r;
  }
  // The program's E(ch) = aa ch + bb + cc ch^2 with ch the program channel,
  // which is the x the fit used.
  r.calibration = {cal.c[1], cal.c[0], cal.c[2]};
  r.ok = true;
  return r;
}

}  // namespace ge
