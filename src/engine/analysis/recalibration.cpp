#include "engine/analysis/recalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/analysis/linear_solve.h"

namespace ge {

namespace {

// Peaks weaker than this are not used to move a calibration.
constexpr double kMinSignificance = 10;
constexpr std::size_t kMaxPeaks = 40;
// Lines weaker than this per decay are not matched (a weak line at a strong
// peak's energy is more often chance than cause).
constexpr double kMinEmission = 0.01;
// The search window around a peak for its line: drifts of a few keV.
constexpr double kSearchKev = 3.0, kSearchFraction = 0.01;
// A line agrees with a change when it falls this close to it.
double agreement(const RecalibrationPeak& p) {
  return std::max(0.15, std::hypot(3 * p.energyErr, 0.1 * p.fwhmKev));
}

struct Candidate {
  std::size_t peak;
  double line;
  const std::string* nuclide;
};

std::string kev(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

}  // namespace

Recalibration recalibrateOnLines(const std::vector<RecalibrationPeak>& input, const NuclideLibrary& library,
                                 double fromKev, double toKev, const RecalibrationLimits& limits) {
  Recalibration r;
  std::vector<RecalibrationPeak> peaks;
  for (const auto& p : input)
    if (p.significance >= kMinSignificance && std::isfinite(p.energy) && std::isfinite(p.energyErr) && p.energyErr >= 0)
      peaks.push_back(p);
  std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.significance > b.significance; });
  if (peaks.size() > kMaxPeaks) peaks.resize(kMaxPeaks);

  std::vector<Candidate> cands;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const double window = kSearchKev + kSearchFraction * std::abs(peaks[i].energy);
    for (const auto& n : library.nuclides)
      for (const auto& l : n.lines) {
        // Gamma lines alone: the annihilation peak is broadened and X-rays are
        // multiplets, so their centres are no calibration points.
        if (l.kind != LineKind::Gamma || l.emissionProbability < kMinEmission) continue;
        if (std::abs(l.energyKev - peaks[i].energy) <= window) cands.push_back({i, l.energyKev, &n.name});
      }
  }
  // Every two candidates of different peaks and energies suggest a change
  // (shift and gain); the one most candidates of distinct peaks agree with wins.
  double bestA = 0, bestB = 0;
  std::size_t bestCount = 0;
  double bestSpread = 1e300;
  std::vector<char> seen(peaks.size());
  for (std::size_t i = 0; i < cands.size(); ++i)
    for (std::size_t j = i + 1; j < cands.size(); ++j) {
      const auto& ci = cands[i];
      const auto& cj = cands[j];
      const double ei = peaks[ci.peak].energy, ej = peaks[cj.peak].energy;
      if (ci.peak == cj.peak || std::abs(ej - ei) < 20) continue;
      // line = peak + a + b peak
      const double b = ((cj.line - ej) - (ci.line - ei)) / (ej - ei);
      const double a = (ci.line - ei) - b * ei;
      if (std::abs(b) > 0.05) continue;
      std::fill(seen.begin(), seen.end(), 0);
      std::size_t count = 0;
      double spread = 0;
      for (const auto& c : cands) {
        const auto& p = peaks[c.peak];
        const double d = p.energy + a + b * p.energy - c.line;
        if (seen[c.peak] || std::abs(d) > agreement(p)) continue;
        seen[c.peak] = 1;
        ++count;
        spread += d * d;
      }
      if (count > bestCount || (count == bestCount && spread < bestSpread)) {
        bestCount = count;
        bestSpread = spread;
        bestA = a;
        bestB = b;
      }
    }
  if (bestCount < limits.minLines) {
    r.note = "not refined: fewer than " + std::to_string(limits.minLines) + " strong peaks agree on library lines";
    return r;
  }
  // Among many peaks a few agree on some change by chance; the sample's own
  // lines are most of its strong peaks.
  if (2 * bestCount < peaks.size()) {
    r.note = "not refined: only " + std::to_string(bestCount) + " of " + std::to_string(peaks.size()) +
             " strong peaks agree on library lines";
    return r;
  }
  // The agreeing lines, each peak once (its nearest line under the change).
  struct Pair {
    double e, err, line;
    const std::string* nuclide;
  };
  std::vector<Pair> pairs;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const auto& p = peaks[k];
    const Candidate* best = nullptr;
    double bestD = agreement(p);
    for (const auto& c : cands) {
      if (c.peak != k) continue;
      const double d = std::abs(p.energy + bestA + bestB * p.energy - c.line);
      if (d <= bestD) {
        bestD = d;
        best = &c;
      }
    }
    if (best) pairs.push_back({p.energy, std::hypot(p.energyErr, 0.05 + 0.02 * p.fwhmKev), best->line, best->nuclide});
  }
  // Weighted fit of line - E = c0 + (c1 - 1) E [+ c2 E^2]; curvature only
  // with eight lines or more and when it lowers the chi-square by more than 4.
  auto fit = [&](int terms, double* c, double& chi2) {
    const double scale = std::max(std::abs(toKev), 1.0);
    std::vector<double> a(static_cast<std::size_t>(terms * terms), 0.0), g(static_cast<std::size_t>(terms), 0.0);
    for (const auto& q : pairs) {
      const double w = 1 / (q.err * q.err), t = q.e / scale;
      const double basis[3] = {1, t, t * t};
      for (int u = 0; u < terms; ++u) {
        g[static_cast<std::size_t>(u)] += w * basis[u] * (q.line - q.e);
        for (int v = 0; v < terms; ++v) a[static_cast<std::size_t>(u * terms + v)] += w * basis[u] * basis[v];
      }
    }
    if (!solveSymmetric(a, g, terms)) return false;
    c[0] = g[0];
    c[1] = 1 + (terms > 1 ? g[1] / scale : 0);
    c[2] = terms > 2 ? g[2] / (scale * scale) : 0;
    chi2 = 0;
    for (const auto& q : pairs) {
      const double d = (c[0] + c[1] * q.e + c[2] * q.e * q.e - q.line) / q.err;
      chi2 += d * d;
    }
    return std::isfinite(chi2);
  };
  double c[3] = {0, 1, 0}, chi2 = 0;
  if (!fit(2, c, chi2)) {
    r.note = "not refined: the lines do not determine a change";
    return r;
  }
  if (pairs.size() >= 8) {
    double q[3], qchi2 = 0;
    if (fit(3, q, qchi2) && chi2 - qchi2 > 4) {
      std::copy(q, q + 3, c);
      chi2 = qchi2;
    }
  }
  r.c0 = c[0];
  r.c1 = c[1];
  r.c2 = c[2];
  bool beyond = false;
  for (int k = 0; k <= 40; ++k) {
    const double e = fromKev + (toKev - fromKev) * k / 40;
    const double change = c[0] + (c[1] - 1) * e + c[2] * e * e;
    if (std::abs(change) > std::abs(r.largestChangeKev)) r.largestChangeKev = change;
    if (std::abs(change) > std::max(limits.kev, limits.fraction * std::abs(e))) beyond = true;
  }
  for (const auto& q : pairs)
    r.lines.push_back({q.e, q.line, c[0] + c[1] * q.e + c[2] * q.e * q.e - q.line, *q.nuclide});
  std::sort(r.lines.begin(), r.lines.end(), [](const auto& a, const auto& b) { return a.lineEnergy < b.lineEnergy; });
  // A change beyond the limit refuses the calibration only on clear evidence.
  if (beyond && (pairs.size() < 5 || 10 * pairs.size() < 6 * peaks.size())) {
    r.note = "not refined: " + std::to_string(pairs.size()) + " of " + std::to_string(peaks.size()) +
             " strong peaks would move the calibration by up to " + kev(r.largestChangeKev) +
             " keV, too few to tell";
    r.lines.clear();
    r.c0 = 0;
    r.c1 = 1;
    r.c2 = 0;
    return r;
  }
  if (beyond) {
    r.refused = true;
    r.note = "the sample's lines ask for a change of up to " + kev(r.largestChangeKev) +
             " keV, beyond the limit: the calibration does not belong to this spectrum";
    return r;
  }
  r.applied = true;
  r.note = "refined on " + std::to_string(pairs.size()) + " lines of the sample: up to " + kev(r.largestChangeKev) +
           " keV";
  return r;
}

}  // namespace ge
