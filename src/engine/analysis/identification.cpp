#include "engine/analysis/identification.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/analysis/auto_calibration.h"

namespace ge {

namespace {

constexpr double kAnnihilationKev = 510.998950;
// Ratio of observed to expected area that still counts as agreeing: the
// efficiency shape is generic and close geometries lose cascade lines to
// coincidence summing, so only gross disagreement is held against a line.
constexpr double kRatioLow = 0.2, kRatioHigh = 5.0;
// Escape peaks: the parent must be well above the pair threshold for an
// escape peak to be seen, and an escape peak is smaller than half its parent.
constexpr double kMinEscapeParentKev = 1150, kMaxEscapeFraction = 0.5;

double tolerance(const IdentificationPeak& p, const IdentificationOptions& o) {
  return std::max({o.toleranceFwhm * p.fwhmKev, 3 * p.energyErrKev, 0.05});
}

// For each line of the nuclide, the nearest peak within tolerance (or -1).
std::vector<int> matchLines(const Nuclide& n, const std::vector<IdentificationPeak>& peaks,
                            const IdentificationOptions& o) {
  std::vector<int> match(n.lines.size(), -1);
  for (std::size_t l = 0; l < n.lines.size(); ++l) {
    double best = 1e300;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      const double d = std::abs(peaks[i].energyKev - n.lines[l].energyKev);
      if (d <= tolerance(peaks[i], o) && d < best) {
        best = d;
        match[l] = static_cast<int>(i);
      }
    }
  }
  return match;
}

bool countsAsLine(const NuclideLine& l) { return l.kind == LineKind::Gamma; }

// The annihilation photons of a positron emitter (Na-22): the 511 keV peak
// must hold at least their share, but may hold more (pair production in the
// shield, other emitters), so it is a check against the nuclide only.
bool isAnnihilationOfNuclide(const NuclideLine& l) { return l.kind == LineKind::Annihilation; }

double sensitivity(const NuclideLine& l) { return l.emissionProbability * relativeEfficiencyShape(l.energyKev); }

// A line that can set an activity scale: a gamma line with a sensitivity to divide by.
bool scalesActivity(const NuclideLine& l) {
  const double s = sensitivity(l);
  return l.kind == LineKind::Gamma && s > 0 && std::isfinite(s);
}

// A peak that lines of another nuclide also match is shared; the counts that
// nuclide is expected to give it (from its activity on its own lines) are
// taken off before the peak speaks for this one.
struct LineEvidence {
  std::vector<double> net;     // per line: counts of its peak left for this nuclide
  std::vector<bool> shared;    // per line: its peak is matched by another nuclide's line
};

// A nuclide whose lines all fall on shared peaks needs a peak most of which
// the others leave unexplained (their share is estimated from a generic
// efficiency shape, so a small remainder proves nothing).
constexpr double kMinOwnShare = 0.25;

// Share of the strongest expected line below which a missing line is not
// held against a nuclide (see judge).
constexpr double kWeakLineShare = 0.05;

struct Verdict {
  bool reported = false;
  int found = 0, expected = 0;
  double evidence = 0;  // sum of significances of the found lines (shared ones by their share)
  std::vector<std::size_t> foundLines;
};

// The line that sets the nuclide's activity scale: the most significant peak
// of a line of its own; failing that, the shared peak the others explain
// least of.
int referenceLine(const Nuclide& n, const std::vector<int>& match, const std::vector<IdentificationPeak>& peaks,
                  const LineEvidence& ev) {
  int ref = -1;
  double best = 0;
  for (std::size_t l = 0; l < n.lines.size(); ++l) {
    if (match[l] < 0 || !scalesActivity(n.lines[l]) || ev.shared[l]) continue;
    const auto& p = peaks[static_cast<std::size_t>(match[l])];
    if (ref < 0 || p.significance > best) {
      ref = static_cast<int>(l);
      best = p.significance;
    }
  }
  if (ref >= 0) return ref;
  for (std::size_t l = 0; l < n.lines.size(); ++l) {
    if (match[l] < 0 || !scalesActivity(n.lines[l])) continue;
    const auto& p = peaks[static_cast<std::size_t>(match[l])];
    const double left = ev.net[l];
    if (left < 3 * p.areaErr || left < kMinOwnShare * p.area) continue;
    const double z = p.areaErr > 0 ? left / p.areaErr : 0;
    if (ref < 0 || z > best) {
      ref = static_cast<int>(l);
      best = z;
    }
  }
  return ref;
}

Verdict judge(const Nuclide& n, const std::vector<int>& match, const std::vector<IdentificationPeak>& peaks,
              const LineEvidence& ev, const IdentificationOptions& o) {
  Verdict v;
  const int ref = referenceLine(n, match, peaks, ev);
  if (ref < 0) return v;
  const auto& rl = n.lines[static_cast<std::size_t>(ref)];
  if (!(ev.net[static_cast<std::size_t>(ref)] > 0)) return v;
  const double scale = ev.net[static_cast<std::size_t>(ref)] / sensitivity(rl);
  // A line far weaker than the nuclide's strongest in range confirms it when
  // found but does not count against it when missing: the limit is an
  // estimate from a generic efficiency shape, and a library that lists every
  // line above 0.1 % would otherwise let the weak lines outvote the strong.
  double strongestInRange = 0;
  for (const auto& line : n.lines)
    if (countsAsLine(line) && line.energyKev >= o.fromKev && line.energyKev <= o.toKev)
      strongestInRange = std::max(strongestInRange, scale * sensitivity(line));
  double strongestExpected = 0;
  bool strongestFound = false;
  for (std::size_t l = 0; l < n.lines.size(); ++l) {
    const auto& line = n.lines[l];
    const bool annihilation = isAnnihilationOfNuclide(line);
    if ((!countsAsLine(line) && !annihilation) || line.energyKev < o.fromKev || line.energyKev > o.toKev) continue;
    const double expectedArea = scale * sensitivity(line);
    const double limit = o.detectionLimit ? o.detectionLimit(line.energyKev) : 0.0;
    const bool expected = expectedArea >= limit && (annihilation || expectedArea >= kWeakLineShare * strongestInRange);
    bool ok = false;
    if (match[l] >= 0) {
      const auto& p = peaks[static_cast<std::size_t>(match[l])];
      const double observed = ev.net[l];
      const double ratio = observed / expectedArea;
      const bool high = annihilation ? ratio >= kRatioLow : ratio <= kRatioHigh;
      ok = (ratio >= kRatioLow && high) || std::abs(observed - expectedArea) <= 3 * p.areaErr;
    }
    if (annihilation) {
      // Only its absence counts: a 511 keV peak far too small for the
      // positrons rules the nuclide out.
      if (expected && !ok) ++v.expected;
      if (expected && expectedArea > strongestExpected) {
        strongestExpected = expectedArea;
        strongestFound = ok;
      }
      continue;
    }
    // A line found where none was expected still counts: the limit is an estimate.
    if (expected || ok) ++v.expected;
    if (ok) {
      ++v.found;
      v.foundLines.push_back(l);
      const auto& p = peaks[static_cast<std::size_t>(match[l])];
      v.evidence += p.significance * std::clamp(ev.net[l] / std::max(p.area, 1e-300), 0.0, 1.0);
    }
    if (expected && expectedArea > strongestExpected) {
      strongestExpected = expectedArea;
      strongestFound = ok;
    }
  }
  v.reported = strongestFound && v.found >= 1 && 2 * v.found >= v.expected;
  return v;
}

bool isPseudo(const Nuclide& n) { return n.halfLifeSeconds <= 0; }

std::string kindOf(LineKind k) {
  switch (k) {
    case LineKind::Gamma: return "gamma";
    case LineKind::XRay: return "xray";
    case LineKind::Annihilation: return "annihilation";
  }
  return "gamma";
}

void assignPseudoLines(const NuclideLibrary& lib, const std::vector<IdentificationPeak>& peaks,
                       const IdentificationOptions& o, Identification& id) {
  for (const auto& n : lib.nuclides) {
    if (!isPseudo(n)) continue;
    const auto match = matchLines(n, peaks, o);
    for (std::size_t l = 0; l < n.lines.size(); ++l)
      if (match[l] >= 0)
        id.assigned[static_cast<std::size_t>(match[l])].push_back({n.name, n.lines[l].energyKev, kindOf(n.lines[l].kind)});
  }
}

bool isEscape(const std::vector<Assignment>& a) {
  return !a.empty() && (a.front().kind == "single_escape" || a.front().kind == "double_escape");
}

// Escape and sum peaks among the peaks nothing else explains. Highest energy
// first, so a single escape peak is known before its own energy less 511 keV
// could be taken for a single escape of it (it is the double escape of the parent).
void assignSecondaryPeaks(const std::vector<IdentificationPeak>& peaks, const IdentificationOptions& o,
                          Identification& id) {
  std::vector<std::size_t> order(peaks.size()), byArea(peaks.size());
  for (std::size_t i = 0; i < peaks.size(); ++i) order[i] = byArea[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return peaks[a].energyKev > peaks[b].energyKev; });
  std::sort(byArea.begin(), byArea.end(), [&](auto a, auto b) { return peaks[a].area > peaks[b].area; });
  std::vector<std::size_t> gammaPeaks;
  for (std::size_t i = 0; i < peaks.size(); ++i)
    if (!id.assigned[i].empty() && id.assigned[i].front().kind == "gamma") gammaPeaks.push_back(i);
  for (std::size_t j : order) {
    if (!id.assigned[j].empty()) continue;
    const auto& q = peaks[j];
    const double tol = tolerance(q, o);
    for (std::size_t i : byArea) {
      const auto& p = peaks[i];
      if (i == j || p.energyKev < kMinEscapeParentKev || !(q.area < kMaxEscapeFraction * p.area) ||
          isEscape(id.assigned[i]))
        continue;
      const std::string source = id.assigned[i].empty() ? std::string() : id.assigned[i].front().nuclide;
      const double lineE = id.assigned[i].empty() ? p.energyKev : id.assigned[i].front().energyKev;
      if (std::abs(q.energyKev - (p.energyKev - kAnnihilationKev)) <= tol)
        id.assigned[j].push_back({source, lineE, "single_escape"});
      else if (std::abs(q.energyKev - (p.energyKev - 2 * kAnnihilationKev)) <= tol)
        id.assigned[j].push_back({source, lineE, "double_escape"});
      if (!id.assigned[j].empty()) break;
    }
    // Sum of two lines of one nuclide (two photons of one cascade), both stronger than the sum peak.
    for (std::size_t ia = 0; ia < gammaPeaks.size() && id.assigned[j].empty(); ++ia)
      for (std::size_t ib = ia + 1; ib < gammaPeaks.size() && id.assigned[j].empty(); ++ib) {
        const std::size_t a = gammaPeaks[ia], b = gammaPeaks[ib];
        if (peaks[a].area <= q.area || peaks[b].area <= q.area) continue;
        if (std::abs(q.energyKev - (peaks[a].energyKev + peaks[b].energyKev)) > tol) continue;
        for (const auto& x : id.assigned[a])
          for (const auto& y : id.assigned[b])
            if (x.kind == "gamma" && y.kind == "gamma" && x.nuclide == y.nuclide && id.assigned[j].empty())
              id.assigned[j].push_back({x.nuclide, x.energyKev + y.energyKev, "sum"});
      }
  }
}

}  // namespace

Identification identifyNuclides(const std::vector<IdentificationPeak>& peaks, const NuclideLibrary& library,
                                const IdentificationOptions& o) {
  Identification id;
  id.assigned.resize(peaks.size());
  std::vector<const Nuclide*> nuclides;
  std::vector<std::vector<int>> matches;
  for (const auto& n : library.nuclides) {
    if (isPseudo(n)) continue;
    nuclides.push_back(&n);
    matches.push_back(matchLines(n, peaks, o));
  }
  // Which nuclides' counted lines fall on each peak.
  std::vector<std::vector<std::size_t>> users(peaks.size());
  for (std::size_t k = 0; k < nuclides.size(); ++k)
    for (std::size_t l = 0; l < nuclides[k]->lines.size(); ++l) {
      const int m = matches[k][l];
      if (m < 0 || !countsAsLine(nuclides[k]->lines[l])) continue;
      auto& u = users[static_cast<std::size_t>(m)];
      if (std::find(u.begin(), u.end(), k) == u.end()) u.push_back(k);
    }
  // First, each nuclide's activity scale from its own lines alone.
  std::vector<LineEvidence> own(nuclides.size());
  std::vector<double> ownScale(nuclides.size(), 0.0);
  for (std::size_t k = 0; k < nuclides.size(); ++k) {
    const Nuclide& n = *nuclides[k];
    own[k].net.assign(n.lines.size(), 0.0);
    own[k].shared.assign(n.lines.size(), false);
    for (std::size_t l = 0; l < n.lines.size(); ++l) {
      const int m = matches[k][l];
      if (m < 0) continue;
      own[k].net[l] = peaks[static_cast<std::size_t>(m)].area;
      own[k].shared[l] = users[static_cast<std::size_t>(m)].size() > 1;
    }
    int ref = -1;
    for (std::size_t l = 0; l < n.lines.size(); ++l)
      if (matches[k][l] >= 0 && !own[k].shared[l] && scalesActivity(n.lines[l]) &&
          (ref < 0 || peaks[static_cast<std::size_t>(matches[k][l])].significance >
                          peaks[static_cast<std::size_t>(matches[k][static_cast<std::size_t>(ref)])].significance))
        ref = static_cast<int>(l);
    if (ref >= 0)
      ownScale[k] = own[k].net[static_cast<std::size_t>(ref)] / sensitivity(n.lines[static_cast<std::size_t>(ref)]);
  }
  // Then each shared peak, less what the other nuclides are expected to give it.
  std::vector<std::pair<double, IdentifiedNuclide>> reported;
  for (std::size_t k = 0; k < nuclides.size(); ++k) {
    const Nuclide& n = *nuclides[k];
    LineEvidence ev = own[k];
    for (std::size_t l = 0; l < n.lines.size(); ++l) {
      // Gamma lines on a shared peak, and the annihilation line on whatever
      // gamma lines share the 511 keV peak (Tl-208 at 510.77 keV).
      if (matches[k][l] < 0 || !(ev.shared[l] || isAnnihilationOfNuclide(n.lines[l]))) continue;
      const auto m = static_cast<std::size_t>(matches[k][l]);
      for (std::size_t other : users[m]) {
        if (other == k || !(ownScale[other] > 0)) continue;
        const Nuclide& on = *nuclides[other];
        for (std::size_t ol = 0; ol < on.lines.size(); ++ol)
          if (matches[other][ol] == static_cast<int>(m) && countsAsLine(on.lines[ol]))
            ev.net[l] -= ownScale[other] * sensitivity(on.lines[ol]);
      }
    }
    const Verdict v = judge(n, matches[k], peaks, ev, o);
    if (!v.reported) continue;
    reported.push_back({v.evidence, {n.name, v.found, v.expected}});
    for (std::size_t l : v.foundLines)
      id.assigned[static_cast<std::size_t>(matches[k][l])].push_back({n.name, n.lines[l].energyKev, kindOf(n.lines[l].kind)});
  }
  std::stable_sort(reported.begin(), reported.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& r : reported) id.nuclides.push_back(std::move(r.second));
  assignPseudoLines(library, peaks, o, id);
  assignSecondaryPeaks(peaks, o, id);
  for (std::size_t i = 0; i < peaks.size(); ++i)
    if (id.assigned[i].empty()) id.unassigned.push_back(i);
  return id;
}

}  // namespace ge
