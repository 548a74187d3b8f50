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

struct Verdict {
  bool reported = false;
  int found = 0, expected = 0;
  double evidence = 0;  // sum of significances of the found lines
  std::vector<std::size_t> foundLines;
};

Verdict judge(const Nuclide& n, const std::vector<int>& match, const std::vector<IdentificationPeak>& peaks,
              const IdentificationOptions& o) {
  Verdict v;
  // The matched line with the most significant peak sets the activity scale.
  int ref = -1;
  for (std::size_t l = 0; l < n.lines.size(); ++l) {
    if (match[l] < 0 || !countsAsLine(n.lines[l]) || n.lines[l].emissionProbability <= 0) continue;
    if (ref < 0 || peaks[static_cast<std::size_t>(match[l])].significance >
                       peaks[static_cast<std::size_t>(match[static_cast<std::size_t>(ref)])].significance)
      ref = static_cast<int>(l);
  }
  if (ref < 0) return v;
  const auto& rl = n.lines[static_cast<std::size_t>(ref)];
  const auto& rp = peaks[static_cast<std::size_t>(match[static_cast<std::size_t>(ref)])];
  if (!(rp.area > 0)) return v;
  const double scale = rp.area / (rl.emissionProbability * relativeEfficiencyShape(rl.energyKev));
  double strongestExpected = 0;
  bool strongestFound = false;
  for (std::size_t l = 0; l < n.lines.size(); ++l) {
    const auto& line = n.lines[l];
    if (!countsAsLine(line) || line.energyKev < o.fromKev || line.energyKev > o.toKev) continue;
    const double expectedArea = scale * line.emissionProbability * relativeEfficiencyShape(line.energyKev);
    const double limit = o.detectionLimit ? o.detectionLimit(line.energyKev) : 0.0;
    const bool expected = expectedArea >= limit;
    bool ok = false;
    if (match[l] >= 0) {
      const auto& p = peaks[static_cast<std::size_t>(match[l])];
      const double ratio = p.area / expectedArea;
      ok = (ratio >= kRatioLow && ratio <= kRatioHigh) || std::abs(p.area - expectedArea) <= 3 * p.areaErr;
    }
    // A line found where none was expected still counts: the limit is an estimate.
    if (expected || ok) ++v.expected;
    if (ok) {
      ++v.found;
      v.foundLines.push_back(l);
      v.evidence += peaks[static_cast<std::size_t>(match[l])].significance;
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
  std::vector<std::pair<double, IdentifiedNuclide>> reported;
  for (const auto& n : library.nuclides) {
    if (isPseudo(n)) continue;
    const auto match = matchLines(n, peaks, o);
    const Verdict v = judge(n, match, peaks, o);
    if (!v.reported) continue;
    reported.push_back({v.evidence, {n.name, v.found, v.expected}});
    for (std::size_t l : v.foundLines)
      id.assigned[static_cast<std::size_t>(match[l])].push_back({n.name, n.lines[l].energyKev, kindOf(n.lines[l].kind)});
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
