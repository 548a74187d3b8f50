#include "engine/activity/activity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

#include "engine/activity/decay.h"
#include "engine/activity/small_matrix.h"
#include "engine/activity/statistics.h"

namespace ge {

namespace {

constexpr double kYearSeconds = 365.25 * 86400;
constexpr int kMaxChainDepth = 32;
// A peak holding a neighbour's line further than this many FWHM away, with
// more than this share of its counts, is not used (see resolveNeighbours).
constexpr double kDoubletFwhm = 0.5;
constexpr double kDoubletShare = 0.1;

std::string kev(double e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f keV", e);
  return buf;
}

std::string number(double v, const char* format = "%.4g") {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// ---------------------------------------------------------------------------
// Emitters: the nuclides whose lines may be in the spectrum, each with the
// nuclide reported for it.

struct Emitter {
  const Nuclide* nuclide = nullptr;
  const Nuclide* reported = nullptr;  // null: not a nuclide (annihilation, fluorescence)
  double branching = 1;               // b, product along the chain
  double branchingRelU = 0;
  bool radonDaughter = false;
  double g = 1;                       // count-averaged activity of the emitter / activity of R at the start
};

bool reportedByDefault(const Nuclide& n) {
  return n.halfLifeSeconds > 0 && (n.halfLifeSeconds >= kYearSeconds || n.parent.empty());
}

// Walks up the parent chain from `n` to the first reported nuclide.
const Nuclide* reportedFor(const Nuclide& n, const NuclideLibrary& lib, const std::vector<std::string>& reported,
                           double& branching) {
  const Nuclide* cur = &n;
  branching = 1;
  for (int depth = 0; depth < kMaxChainDepth && cur; ++depth) {
    const bool isReported = reported.empty() ? reportedByDefault(*cur) : contains(reported, cur->name);
    if (isReported) return cur;
    if (cur->parent.empty()) return nullptr;
    branching *= cur->branchingFromParent;
    cur = lib.find(cur->parent);
  }
  return nullptr;
}

double branchingRelU(const Emitter& e, const ActivityOptions& o) {
  // Uncertainties are known per link; the product's relative uncertainty
  // adds up in quadrature over the links that have one.
  double rel2 = 0;
  for (const BranchingUncertainty& b : o.branchingUncertainties)
    if (b.nuclide == e.nuclide->name && e.branching > 0) {
      const double link = e.nuclide->branchingFromParent;
      if (link > 0) rel2 += std::pow(b.u / link, 2);
    }
  return std::sqrt(rel2);
}

double countAveragedFactor(const Emitter& e, const ActivityInput& in, const ActivityOptions& o) {
  const double realTime = in.timing.realTimeSeconds > 0 ? in.timing.realTimeSeconds : in.timing.liveTimeSeconds;
  if (e.radonDaughter && o.sealTime && in.timing.start) {
    const double lambda = decayConstant(o.radonHalfLifeSeconds);
    const double since = static_cast<double>(*in.timing.start - *o.sealTime);
    return 1 - decayFactor(lambda, since) * countingDecayFactor(lambda, realTime);
  }
  return countingDecayFactor(decayConstant(e.reported->halfLifeSeconds), realTime);
}

std::vector<Emitter> buildEmitters(const NuclideLibrary& lib, const ActivityInput& in, const ActivityOptions& o) {
  std::vector<Emitter> out;
  for (const Nuclide& n : lib.nuclides) {
    Emitter e;
    e.nuclide = &n;
    if (n.halfLifeSeconds > 0) {
      if (!o.emitters.empty() && !contains(o.emitters, n.name)) continue;
      e.reported = reportedFor(n, lib, o.reportedNuclides, e.branching);
      if (!e.reported) continue;
      e.branchingRelU = branchingRelU(e, o);
      e.radonDaughter = e.reported->name == "Ra-226" && contains(o.radonDaughters, n.name);
      e.g = countAveragedFactor(e, in, o);
    }
    out.push_back(e);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Lines: one peak given to one emitter, with everything its value needs.

struct Component {
  std::string group;
  // Components with the same key are fully correlated between lines; an
  // empty key belongs to this line alone.
  std::string key;
  double value = 0;  // standard uncertainty in units of z
};

struct Line {
  std::size_t emitter = 0;
  const SamplePeak* peak = nullptr;
  double energyKev = 0;
  double p = 0, pU = 0;
  double eps = 0;
  bool extrapolated = false;
  const EfficiencyPoint* specific = nullptr;
  double fc = 1, fcRelU = 0;
  std::string correctionGroup;
  double fs = 1;
  double k = 0;  // eps p fc fs b g
  double rateBg = 0, rateBgU = 0;
  double subtracted = 0, subtractedU = 0;
  std::vector<std::string> neighbours;
  double z = 0;
  bool used = true;
  bool clean = true;  // the peak holds this emitter's line alone
  std::string note;
};

struct Context {
  const ActivityInput& in;
  const EfficiencyCurve& eff;
  const NuclideLibrary& lib;
  const ActivityOptions& o;
  std::vector<Emitter> emitters;
  double liveTime = 0;
};

// An emitter's lines on a peak, merged into one when it has several there.
struct Part {
  std::size_t emitter;
  double energyKev, p, pU;
};

double reachOf(const Context& c, const SamplePeak& peak) { return std::max(c.o.matchToleranceKev, peak.fwhmKev); }

// Whether an emitter's line can be measured at all. Real nuclides are
// measured by their gamma rays only: their X-rays coincide with
// fluorescence of the shield.
bool measurableLine(const Emitter& e, const NuclideLine& l) {
  return l.emissionProbability > 0 && (!e.reported || l.kind == LineKind::Gamma);
}

struct LineOnPeak {
  std::size_t emitter;
  const NuclideLine* line;
};

// Every line goes to the nearest peak within reach (the match tolerance or
// the peak's FWHM, whichever is larger), and only there: two resolved peaks
// a keV apart (Ra-224 240.99 and Pb-214 242.00 keV) each keep their own line,
// so no line is counted twice and no neighbour is subtracted from a peak
// that does not hold it.
std::vector<std::vector<LineOnPeak>> linesByPeak(const Context& c) {
  const std::vector<SamplePeak>& peaks = c.in.peaks;
  std::vector<std::vector<LineOnPeak>> out(peaks.size());
  for (std::size_t i = 0; i < c.emitters.size(); ++i)
    for (const NuclideLine& l : c.emitters[i].nuclide->lines) {
      if (!measurableLine(c.emitters[i], l)) continue;
      std::size_t best = peaks.size();
      double bestDistance = 0;
      for (std::size_t k = 0; k < peaks.size(); ++k) {
        const double d = std::abs(l.energyKev - peaks[k].energyKev);
        if (d <= reachOf(c, peaks[k]) && (best == peaks.size() || d < bestDistance)) {
          best = k;
          bestDistance = d;
        }
      }
      if (best < peaks.size()) out[best].push_back({i, &l});
    }
  return out;
}

std::vector<Part> partsOf(const Context& c, const std::vector<LineOnPeak>& lines) {
  std::vector<Part> parts;
  std::vector<double> counts, pu2;  // sum of eps p, and of (eps u(p))^2, per part
  for (const LineOnPeak& x : lines) {
    auto it = std::find_if(parts.begin(), parts.end(), [&x](const Part& p) { return p.emitter == x.emitter; });
    if (it == parts.end()) {
      parts.push_back({x.emitter, 0, 0, 0});
      counts.push_back(0);
      pu2.push_back(0);
      it = parts.end() - 1;
    }
    const auto k = static_cast<std::size_t>(it - parts.begin());
    const double eps = evaluateEfficiency(c.eff, x.line->energyKev).efficiency;
    it->energyKev += x.line->energyKev * x.line->emissionProbability;
    it->p += x.line->emissionProbability;
    counts[k] += eps * x.line->emissionProbability;
    pu2[k] += std::pow(eps * x.line->emissionProbabilityUnc, 2);
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // Two lines of one emitter in one peak (Th-234 at 92.4 and 92.8 keV)
    // are one line at their mean energy whose probability makes eps p the
    // sum of theirs.
    Part& part = parts[k];
    part.energyKev /= part.p;
    const double eps = evaluateEfficiency(c.eff, part.energyKev).efficiency;
    part.p = counts[k] / eps;
    part.pU = std::sqrt(pu2[k]) / eps;
  }
  return parts;
}

void backgroundRate(const Context& c, Line& l) {
  if (!c.in.background) return;
  const double tol = std::max(c.o.matchToleranceKev, l.peak->fwhmKev);
  const BackgroundPeak* best = nullptr;
  for (const BackgroundPeak& b : c.in.background->peaks)
    if (std::abs(b.energyKev - l.peak->energyKev) <= tol &&
        (!best || std::abs(b.energyKev - l.peak->energyKev) < std::abs(best->energyKev - l.peak->energyKev)))
      best = &b;
  if (!best) return;
  l.rateBg = best->netCounts / c.in.background->liveTimeSeconds;
  l.rateBgU = best->netCountsU / c.in.background->liveTimeSeconds;
}

// eps p fc fs of an emitter's line (no branching, no time factor): counts
// per second per becquerel of the emitter.
double lineSensitivity(const Context& c, std::size_t emitter, double energyKev, double p) {
  double f = 1;
  if (const LineCorrection* lc = findCorrection(c.o.corrections, c.emitters[emitter].nuclide->name, energyKev))
    f = lc->factor;
  const double fs = c.o.selfAttenuation ? selfAttenuationFactor(*c.o.selfAttenuation, energyKev) : 1.0;
  return evaluateEfficiency(c.eff, energyKev).efficiency * p * f * fs;
}

// An energy outside the curve's range may still be used: anywhere when
// extrapolation is allowed, within the margin unless it is refused.
bool extrapolationAllowed(const Context& c, double energyKev) {
  if (c.o.refuseExtrapolation) return false;
  if (c.o.allowExtrapolation) return true;
  const double m = std::max(c.o.extrapolationMargin, 0.0);
  return energyKev >= c.eff.energyMinKev * (1 - m) && energyKev <= c.eff.energyMaxKev * (1 + m);
}

Line makeLine(const Context& c, const SamplePeak& peak, const Part& part) {
  const Emitter& e = c.emitters[part.emitter];
  Line l;
  l.emitter = part.emitter;
  l.peak = &peak;
  l.energyKev = part.energyKev;
  l.p = part.p;
  l.pU = part.pU;
  const EfficiencyValue ev = evaluateEfficiency(c.eff, part.energyKev);
  l.eps = ev.efficiency;
  l.extrapolated = ev.extrapolated;
  if (c.o.nuclideSpecificEfficiency)
    if ((l.specific = nuclideSpecificPoint(c.eff, e.nuclide->name, part.energyKev))) {
      l.eps = l.specific->efficiency;
      l.extrapolated = false;
    }
  if (const LineCorrection* lc = findCorrection(c.o.corrections, e.nuclide->name, part.energyKev)) {
    l.fc = lc->factor;
    l.fcRelU = lc->factorU / lc->factor;
    l.correctionGroup = "correction " + e.nuclide->name + " " + kev(lc->energyKev);
  }
  if (c.o.selfAttenuation) l.fs = selfAttenuationFactor(*c.o.selfAttenuation, part.energyKev);
  l.k = l.eps * l.p * l.fc * l.fs * e.branching * e.g;
  backgroundRate(c, l);
  if (l.extrapolated && !extrapolationAllowed(c, part.energyKev)) {
    l.used = false;
    l.note = "no efficiency at this energy: outside the calibrated range " + kev(c.eff.energyMinKev) + " to " +
             kev(c.eff.energyMaxKev) + (c.o.refuseExtrapolation ? "" : " by more than the margin") +
             " (extrapolation not allowed); not used";
  } else if (l.extrapolated) {
    l.note = "efficiency extrapolated beyond the calibrated range " + kev(c.eff.energyMinKev) + " to " +
             kev(c.eff.energyMaxKev);
  }
  return l;
}

void setValue(const Context& c, Line& l) {
  l.z = ((l.peak->netCounts - l.subtracted) / c.liveTime - l.rateBg) / l.k;
}

// The uncertainty components of a line's z, at the measured value or, with
// `trueZ`, at the value z~ the evaluation would see if that were true. The
// multiplicative parts are relative to `relativeTo` when given (the
// combined value), else to z (or z~).
std::vector<Component> components(const Context& c, const Line& l, const std::optional<double>& trueZ,
                                  const std::optional<double>& relativeTo = std::nullopt) {
  const Emitter& e = c.emitters[l.emitter];
  const double t = c.liveTime, tk = t * l.k;
  const SamplePeak& pk = *l.peak;
  const double total = pk.netCountsU * pk.netCountsU;
  const bool known = pk.continuumCounts && pk.continuumVariance;
  // The part of the peak's variance that does not grow with the peak.
  const double continuumVar =
      known ? std::min(*pk.continuumVariance, total) : std::max(total - std::max(pk.netCounts, 0.0), 0.0);
  double countingVar = total - continuumVar;
  const double z = trueZ ? *trueZ : relativeTo ? *relativeTo : l.z;
  if (trueZ) {
    const double expected = t * (*trueZ * l.k + l.rateBg) + l.subtracted;
    countingVar = std::max(expected, 0.0) + (known ? *pk.continuumCounts : 0.0);
  }
  std::vector<Component> v;
  v.push_back({"counting", "", std::sqrt(std::max(countingVar, 0.0)) / tk});
  v.push_back({"continuum", "", std::sqrt(continuumVar) / tk});
  if (l.rateBgU > 0) v.push_back({"background", "", l.rateBgU / l.k});
  if (l.subtractedU > 0) v.push_back({"interference", "", l.subtractedU / tk});
  auto rel = [&v, z](const std::string& group, std::string key, double r) {
    if (r > 0) v.push_back({group, std::move(key), std::abs(z) * r});
  };
  rel("emission probability", "", l.pU / l.p);
  rel(l.correctionGroup, "", l.fcRelU);
  if (c.o.selfAttenuation) rel("self-attenuation", "selfatt", c.o.selfAttenuation->relU);
  rel("branching", "br:" + e.nuclide->name, e.branchingRelU);
  if (l.specific) {
    rel("efficiency", "", l.specific->relUIndependent);
    rel("efficiency", "es:" + l.specific->nuclide,
        std::sqrt(std::max(l.specific->relU * l.specific->relU -
                               l.specific->relUIndependent * l.specific->relUIndependent,
                           0.0)));
  }
  return v;
}

// Covariance matrix of the lines' z (at the measured values, or all at z~),
// the multiplicative parts relative to `relativeTo` when given.
SymmetricMatrix lineCovariance(const Context& c, const std::vector<const Line*>& lines,
                               const std::optional<double>& trueZ,
                               const std::optional<double>& relativeTo = std::nullopt) {
  const std::size_t n = lines.size();
  std::vector<std::vector<Component>> comps(n);
  for (std::size_t i = 0; i < n; ++i) comps[i] = components(c, *lines[i], trueZ, relativeTo);
  SymmetricMatrix v(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double s = 0;
      if (i == j) {
        for (const Component& a : comps[i]) s += a.value * a.value;
      } else {
        for (const Component& a : comps[i])
          for (const Component& b : comps[j])
            if (!a.key.empty() && a.key == b.key) s += a.value * b.value;
      }
      if (!lines[i]->specific && !lines[j]->specific) {
        const double zi = trueZ ? *trueZ : relativeTo ? *relativeTo : lines[i]->z;
        const double zj = trueZ ? *trueZ : relativeTo ? *relativeTo : lines[j]->z;
        s += zi * zj * efficiencyLogCovariance(c.eff, lines[i]->energyKev, lines[j]->energyKev);
      }
      v(i, j) = v(j, i) = s;
    }
  return v;
}

// ---------------------------------------------------------------------------
// Combination of lines by generalised least squares.

struct Combination {
  double z = 0;
  double variance = 0;
  std::vector<double> weights;
  double chi2 = 0;
  bool positiveWeights = false;  // the GLS weights were negative: each line weighted by its own variance
  bool ok = false;
};

// Weights and value for a given covariance: GLS, or, when a GLS weight is
// negative, weights 1 / V_ii.
bool weigh(const SymmetricMatrix& v, const std::vector<const Line*>& lines, Combination& r) {
  const std::size_t n = lines.size();
  const auto inv = inverseSpd(v);
  if (!inv) return false;
  std::vector<double> row(n, 0.0);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) row[i] += (*inv)(i, j);
    sum += row[i];
  }
  if (!(sum > 0)) return false;
  r.weights.assign(n, 0.0);
  r.positiveWeights = std::any_of(row.begin(), row.end(), [sum](double x) { return x / sum < -1e-12; });
  if (r.positiveWeights) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += r.weights[i] = 1 / v(i, i);
    for (double& w : r.weights) w /= s;
    r.variance = 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) r.variance += r.weights[i] * v(i, j) * r.weights[j];
  } else {
    for (std::size_t i = 0; i < n; ++i) r.weights[i] = row[i] / sum;
    r.variance = 1 / sum;
  }
  r.z = 0;
  for (std::size_t i = 0; i < n; ++i) r.z += r.weights[i] * lines[i]->z;
  r.chi2 = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) r.chi2 += (lines[i]->z - r.z) * (*inv)(i, j) * (lines[j]->z - r.z);
  return true;
}

// The covariance's multiplicative parts depend on the combined value they
// are relative to, so the two are found together: from the lines' own
// values, a few rounds until the value stands still.
Combination combine(const Context& c, const std::vector<const Line*>& lines) {
  Combination r;
  if (lines.empty()) return r;
  if (!weigh(lineCovariance(c, lines, std::nullopt), lines, r)) return r;
  for (int round = 0; round < 50; ++round) {
    const double before = r.z;
    if (!weigh(lineCovariance(c, lines, std::nullopt, r.z), lines, r)) return r;
    if (std::abs(r.z - before) <= 1e-12 * std::abs(r.z)) break;
  }
  r.ok = true;
  return r;
}

// Variance of the combination if every line's true value were z~.
double combinedVarianceAt(const Context& c, const std::vector<const Line*>& lines, double trueZ) {
  const SymmetricMatrix v = lineCovariance(c, lines, trueZ);
  const auto inv = inverseSpd(v);
  if (!inv) return 0;
  double sum = 0;
  for (double x : inv->a) sum += x;
  return sum > 0 ? 1 / sum : 0;
}

// ---------------------------------------------------------------------------
// Emitter activities for the neighbours' subtraction.

struct EmitterActivity {
  bool known = false;
  double zValue = 0, zU = 0;  // activity of the reported nuclide at the start that it implies
  std::string how;
};

std::vector<const Line*> cleanLinesOf(const std::vector<Line>& lines, const std::vector<Emitter>& emitters,
                                      auto&& accept) {
  std::vector<const Line*> out;
  for (const Line& l : lines)
    if (l.used && l.clean && accept(emitters[l.emitter])) out.push_back(&l);
  return out;
}

std::vector<EmitterActivity> emitterActivities(const Context& c, const std::vector<Line>& clean) {
  std::vector<EmitterActivity> out(c.emitters.size());
  std::map<std::string, Combination> byReported;
  for (std::size_t i = 0; i < c.emitters.size(); ++i) {
    const Emitter& e = c.emitters[i];
    if (!e.reported) continue;
    const auto own = cleanLinesOf(clean, c.emitters, [&e](const Emitter& x) { return x.nuclide == e.nuclide; });
    const Combination comb = combine(c, own);
    if (comb.ok) out[i] = {true, comb.z, std::sqrt(comb.variance), "own lines"};
    if (!byReported.count(e.reported->name)) {
      const auto all = cleanLinesOf(clean, c.emitters, [&e](const Emitter& x) { return x.reported == e.reported; });
      byReported[e.reported->name] = combine(c, all);
    }
  }
  // Emitters without lines of their own: from the nuclide they are in
  // equilibrium with, or from an assumed ratio to another nuclide.
  for (std::size_t i = 0; i < c.emitters.size(); ++i) {
    const Emitter& e = c.emitters[i];
    if (!e.reported || out[i].known) continue;
    const Combination& r = byReported[e.reported->name];
    if (r.ok) {
      out[i] = {true, r.z, std::sqrt(r.variance), "equilibrium with " + e.reported->name};
      continue;
    }
    for (const ActivityRatio& ratio : c.o.ratios) {
      if (ratio.nuclide != e.reported->name || !byReported.count(ratio.from)) continue;
      const Combination& from = byReported[ratio.from];
      if (!from.ok) continue;
      const double z = ratio.ratio * from.z;
      const double u = std::hypot(ratio.ratio * std::sqrt(from.variance), z * ratio.ratioRelU);
      out[i] = {true, z, u, number(ratio.ratio) + " x " + ratio.from + " (assumed ratio)"};
      break;
    }
  }
  return out;
}

// Expected counts of emitter `j`'s part of a peak, and their uncertainty.
std::pair<double, double> expectedCounts(const Context& c, const Part& part, const EmitterActivity& a) {
  const Emitter& e = c.emitters[part.emitter];
  const double s = lineSensitivity(c, part.emitter, part.energyKev, part.p) * e.branching * e.g * c.liveTime;
  const double counts = s * a.zValue;
  const double rel2 = std::pow(part.pU / part.p, 2) + efficiencyLogCovariance(c.eff, part.energyKev, part.energyKev);
  return {counts, std::sqrt(std::pow(s * a.zU, 2) + counts * counts * rel2)};
}

// ---------------------------------------------------------------------------
// Results.

std::vector<BudgetEntry> finishBudget(std::map<std::string, double>& groups) {
  double total = 0;
  for (const auto& [name, var] : groups) total += var;
  std::vector<BudgetEntry> out;
  for (const auto& [name, var] : groups)
    if (var > 0) out.push_back({name, var, total > 0 ? var / total : 0});
  std::sort(out.begin(), out.end(), [](const BudgetEntry& a, const BudgetEntry& b) { return a.variance > b.variance; });
  return out;
}

struct Common {
  double factor = 1;  // C: z -> result unit
  std::vector<std::pair<std::string, double>> rel;  // relative components of the result
};

Common commonFactor(const Context& c, const Nuclide& reported) {
  Common k;
  const double lambda = decayConstant(reported.halfLifeSeconds);
  const double sinceRef = c.o.referenceTime && c.in.timing.start
                              ? static_cast<double>(*c.in.timing.start - *c.o.referenceTime)
                              : 0.0;
  k.factor = std::exp(lambda * sinceRef);
  if (c.o.massKg > 0) {
    k.factor /= c.o.massKg;
    k.rel.push_back({"mass", c.o.massRelU});
  }
  k.rel.push_back({"live time", c.o.liveTimeRelU});
  const double realTime = c.in.timing.realTimeSeconds > 0 ? c.in.timing.realTimeSeconds : c.liveTime;
  const double halfLifeRel =
      reported.halfLifeSeconds > 0 ? reported.halfLifeUncSeconds / reported.halfLifeSeconds : 0.0;
  k.rel.push_back(
      {"half-life", std::abs(lambda * sinceRef - countingDecaySensitivity(lambda, realTime)) * halfLifeRel});
  return k;
}

double commonRel2(const Common& k) {
  double s = 0;
  for (const auto& [name, r] : k.rel) s += r * r;
  return s;
}

// u~(a~) of a set of lines combined, in the result unit.
// `scale` multiplies the whole: the Birge ratio, when u is inflated by it,
// must widen the limits by as much, or a result the scatter does not
// support would cross its own decision threshold.
UncertaintyAtTrueValue uTildeOf(const Context& c, std::vector<const Line*> lines, Common k, double scale = 1) {
  return [&c, lines = std::move(lines), k = std::move(k), scale](double a) {
    const double z = a / k.factor;
    const double var = combinedVarianceAt(c, lines, z);
    return scale * std::sqrt(k.factor * k.factor * var + a * a * commonRel2(k));
  };
}

// `z` is the combined value the multiplicative parts are relative to.
std::map<std::string, double> budgetGroups(const Context& c, const std::vector<const Line*>& lines,
                                           const std::vector<double>& w, const Common& k, double value, double z) {
  // A shared component adds up over the lines before squaring, a line's own after.
  std::map<std::string, std::map<std::string, double>> shared;  // group -> key -> sum_i w_i comp_i
  std::map<std::string, double> groups;
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (const Component& comp : components(c, *lines[i], std::nullopt, z)) {
      if (comp.key.empty())
        groups[comp.group] += k.factor * k.factor * std::pow(w[i] * comp.value, 2);
      else
        shared[comp.group][comp.key] += w[i] * comp.value;
    }
  for (const auto& [group, keys] : shared)
    for (const auto& [key, s] : keys) groups[group] += k.factor * k.factor * s * s;
  double effVar = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = 0; j < lines.size(); ++j)
      if (!lines[i]->specific && !lines[j]->specific)
        effVar += w[i] * w[j] * z * z * efficiencyLogCovariance(c.eff, lines[i]->energyKev, lines[j]->energyKev);
  groups["efficiency"] += k.factor * k.factor * effVar;
  for (const auto& [name, r] : k.rel) groups[name] += value * value * r * r;
  return groups;
}

LineResult lineResult(const Context& c, const Line& l) {
  const Emitter& e = c.emitters[l.emitter];
  LineResult r;
  r.emitter = e.nuclide->name;
  r.energyKev = l.energyKev;
  r.peakEnergyKev = l.peak->energyKev;
  r.emissionProbability = l.p;
  r.efficiency = l.eps;
  r.efficiencyExtrapolated = l.extrapolated;
  r.nuclideSpecificEfficiency = l.specific != nullptr;
  r.correctionFactor = l.fc;
  r.selfAttenuationFactor = l.fs;
  r.netCounts = l.peak->netCounts;
  r.subtractedCounts = l.subtracted;
  r.neighbours = l.neighbours;
  r.used = l.used;
  r.note = l.note;
  if (!e.reported) return r;
  const Common k = commonFactor(c, *e.reported);
  r.value = l.z * k.factor;
  const std::vector<const Line*> one{&l};
  const std::vector<double> w{1.0};
  auto groups = budgetGroups(c, one, w, k, r.value, l.z);
  double var = 0;
  for (const auto& [name, v] : groups) var += v;
  r.u = std::sqrt(var);
  r.budget = finishBudget(groups);
  r.limits = characteristicLimits(r.value, r.u, uTildeOf(c, one, k), c.o.limits);
  return r;
}

void equilibriumNotes(const Context& c, const Nuclide& reported, const std::vector<const Line*>& used,
                      std::vector<std::string>& notes) {
  std::vector<std::string> seen;
  for (const Line* l : used) {
    const Emitter& e = c.emitters[l->emitter];
    if (contains(seen, e.nuclide->name)) continue;
    seen.push_back(e.nuclide->name);
    if (e.nuclide == &reported) continue;
    std::string n = reported.name + " from " + e.nuclide->name + " lines: radioactive equilibrium assumed";
    if (std::abs(e.branching - 1) > 1e-12) n += ", branching " + number(e.branching);
    if (e.radonDaughter && c.o.sealTime)
      n += "; radon ingrowth since sealing, factor " + number(e.g, "%.4f") + " (Rn-222 half-life " +
           number(c.o.radonHalfLifeSeconds / 86400, "%.4f") + " d)";
    notes.push_back(n);
  }
}

std::string lineName(const Context& c, const Line& l) {
  return c.emitters[l.emitter].nuclide->name + " " + kev(l.energyKev);
}

// The lines furthest from the combined value, in standard deviations of
// their difference from it: those beyond 2, or else the furthest one.
std::vector<std::string> outliers(const Context& c, const std::vector<const Line*>& used, const Combination& comb) {
  const SymmetricMatrix v = lineCovariance(c, used, std::nullopt, comb.z);
  std::vector<std::pair<double, std::string>> d;
  for (std::size_t i = 0; i < used.size(); ++i) {
    // var(z_i - z^) = V_ii - 2 (V w)_i + var(z^)
    double vw = 0;
    for (std::size_t j = 0; j < used.size(); ++j) vw += v(i, j) * comb.weights[j];
    const double var = v(i, i) - 2 * vw + comb.variance;
    const double sd = var > 1e-12 * v(i, i) ? std::sqrt(var) : std::sqrt(v(i, i));
    d.emplace_back((used[i]->z - comb.z) / sd, lineName(c, *used[i]));
  }
  std::sort(d.begin(), d.end(), [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
  std::vector<std::string> out;
  for (const auto& [sigmas, name] : d)
    if (out.empty() || std::abs(sigmas) > 2) out.push_back(name + " (" + number(sigmas, "%+.1f") + " sigma)");
  return out;
}

NuclideResult nuclideResult(const Context& c, const Nuclide& reported, const std::vector<Line>& lines) {
  NuclideResult r;
  r.name = reported.name;
  r.unit = c.o.massKg > 0 ? "Bq/kg" : "Bq";
  std::vector<const Line*> used;
  for (const Line& l : lines) {
    if (c.emitters[l.emitter].reported != &reported) continue;
    r.lines.push_back(lineResult(c, l));
    if (l.used) used.push_back(&l);
  }
  const Common k = commonFactor(c, reported);
  const Combination comb = combine(c, used);
  r.value = comb.z * k.factor;
  auto groups = budgetGroups(c, used, comb.weights, k, r.value, comb.z);
  r.degreesOfFreedom = static_cast<int>(used.size()) - 1;
  r.chi2 = comb.chi2;
  if (r.degreesOfFreedom > 0) {
    r.birge = std::sqrt(r.chi2 / r.degreesOfFreedom);
    r.pValue = chiSquareUpperTail(r.chi2, r.degreesOfFreedom);
    r.linesScatter = r.pValue < 0.05;
    r.linesDisagree = r.pValue < c.o.linesDisagreeP;
    if (r.linesScatter) r.outlyingLines = outliers(c, used, comb);
  }
  double var = 0;
  for (const auto& [name, v] : groups) var += v;
  const double scale = c.o.inflateByBirge && r.birge > 1 ? r.birge : 1.0;
  if (scale > 1) {
    groups["line scatter"] = (scale * scale - 1) * var;
    var *= scale * scale;
  }
  r.u = std::sqrt(var);
  r.expandedU = 2 * r.u;
  r.budget = finishBudget(groups);
  r.limits = characteristicLimits(r.value, r.u, uTildeOf(c, used, k, scale), c.o.limits);
  // The same in becquerels: without the mass.
  const double toBq = c.o.massKg > 0 ? c.o.massKg : 1.0;
  r.activityBq = r.value * toBq;
  const double massShare = c.o.massKg > 0 ? std::pow(r.value * c.o.massRelU, 2) : 0.0;
  r.activityBqU = std::sqrt(std::max(var - massShare, 0.0)) * toBq;
  if (c.o.massKg > 0) {
    r.specificActivity = r.value;
    r.specificActivityU = r.u;
  }
  equilibriumNotes(c, reported, used, r.notes);
  if (comb.positiveWeights)
    r.notes.push_back("the lines' correlations gave some of them negative weights, which put the mean outside the "
                      "lines: each line is weighted by its own variance instead");
  r.extrapolated = std::any_of(used.begin(), used.end(), [](const Line* l) { return l->extrapolated; });
  if (r.extrapolated) r.notes.push_back("efficiency extrapolated beyond the calibrated range for a line used");
  if (r.linesScatter) {
    std::string furthest;
    for (const std::string& o : r.outlyingLines) furthest += (furthest.empty() ? "" : ", ") + o;
    const std::string what = "chi2 " + number(r.chi2, "%.2f") + " for " + std::to_string(r.degreesOfFreedom) +
                             " degrees of freedom, p = " + number(r.pValue, "%.3g") + "; furthest from the mean: " +
                             furthest;
    r.notes.push_back("the lines disagree: " + what);
    if (r.linesDisagree) {
      r.status = ResultStatus::LinesDisagree;
      r.reason = "p(chi2) below " + number(c.o.linesDisagreeP, "%g") + ": " + what;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Peaks to lines.

struct Assignment {
  std::vector<Line> lines;
  std::vector<std::string> notes;
};

std::string emitterNames(const Context& c, const std::vector<Part>& parts) {
  std::string s;
  for (const Part& p : parts) s += (s.empty() ? "" : ", ") + c.emitters[p.emitter].nuclide->name + " " + kev(p.energyKev);
  return s;
}

// An emitter of unknown activity is taken to be absent from the sample when
// another of its lines, expected to give at least half the counts of this
// one, has no peak: a line shared with a nuclide that is not there (Eu-152
// and Bi-214 at 1408 keV in a soil) must not make that nuclide appear.
bool absentElsewhere(const Context& c, const SamplePeak& peak, const Part& part) {
  const Emitter& e = c.emitters[part.emitter];
  if (!e.reported) return false;
  const double here = lineSensitivity(c, part.emitter, part.energyKev, part.p);
  for (const NuclideLine& l : e.nuclide->lines) {
    if (l.kind != LineKind::Gamma || std::abs(l.energyKev - peak.energyKev) <= std::max(c.o.matchToleranceKev, peak.fwhmKev))
      continue;
    if (lineSensitivity(c, part.emitter, l.energyKev, l.emissionProbability) < 0.5 * here) continue;
    const bool seen = std::any_of(c.in.peaks.begin(), c.in.peaks.end(), [&](const SamplePeak& p) {
      return std::abs(p.energyKev - l.energyKev) <= std::max(c.o.matchToleranceKev, p.fwhmKev);
    });
    if (!seen) return true;
  }
  return false;
}

// Gives a peak with several emitters' lines to one of them, subtracting the
// others' expected counts; or explains why it cannot.
void resolveNeighbours(const Context& c, const SamplePeak& peak, const std::vector<Part>& parts,
                       const std::vector<EmitterActivity>& known, Assignment& out) {
  std::vector<std::size_t> unknown;
  std::vector<double> expected(parts.size(), 0.0), expectedU(parts.size(), 0.0);
  std::vector<bool> absent(parts.size(), false);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const EmitterActivity& a = known[parts[i].emitter];
    if (a.known) {
      std::tie(expected[i], expectedU[i]) = expectedCounts(c, parts[i], a);
    } else if (absentElsewhere(c, peak, parts[i])) {
      absent[i] = true;  // expected 0
    } else {
      unknown.push_back(i);
    }
  }
  const std::string at = "peak at " + kev(peak.energyKev) + " (" + emitterNames(c, parts) + "): ";
  std::size_t target = 0;
  if (unknown.size() == 1) {
    target = unknown[0];
  } else if (unknown.empty()) {
    target = static_cast<std::size_t>(std::max_element(expected.begin(), expected.end()) - expected.begin());
  } else {
    out.notes.push_back(at + "the activities of more than one of them are unknown; not used");
    return;
  }
  const Emitter& te = c.emitters[parts[target].emitter];
  if (!te.reported) {
    out.notes.push_back(at + "given to " + te.nuclide->name + ", which is not a nuclide; not used");
    return;
  }
  Line l = makeLine(c, peak, parts[target]);
  l.clean = false;
  double u2 = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i == target) continue;
    if (absent[i]) {
      l.note += (l.note.empty() ? "" : "; ") + c.emitters[parts[i].emitter].nuclide->name + " " +
                kev(parts[i].energyKev) + " taken as absent (a stronger line of it has no peak)";
      continue;
    }
    l.subtracted += expected[i];
    u2 += expectedU[i] * expectedU[i];
    const Emitter& ne = c.emitters[parts[i].emitter];
    l.neighbours.push_back(ne.nuclide->name);
    l.note += (l.note.empty() ? "" : "; ") + number(expected[i], "%.1f") + " counts of " + ne.nuclide->name + " " +
              kev(parts[i].energyKev) + " subtracted (" + known[parts[i].emitter].how + ")";
  }
  l.subtractedU = std::sqrt(u2);
  setValue(c, l);
  // Lines more than half a FWHM apart make a peak wider than one line's: its
  // area, fitted as one peak of the width model's width, falls short (a
  // fifth at 0.9 FWHM), and the subtraction cannot mend that. When such a
  // neighbour holds a real share of the counts the line is not used.
  for (std::size_t i = 0; i < parts.size() && peak.fwhmKev > 0; ++i) {
    if (i == target || absent[i]) continue;
    const double apart = std::abs(parts[i].energyKev - parts[target].energyKev);
    if (apart > kDoubletFwhm * peak.fwhmKev && expected[i] > kDoubletShare * std::max(peak.netCounts, 0.0)) {
      l.used = false;
      l.note += (l.note.empty() ? "" : "; ") + std::string("the peak also holds ") +
                c.emitters[parts[i].emitter].nuclide->name + " " + kev(parts[i].energyKev) + " (" +
                number(apart, "%.2f") + " keV apart, more than half the FWHM, " +
                number(100 * expected[i] / peak.netCounts, "%.0f") +
                " % of the counts): its area as one peak is not reliable; not used";
    }
  }
  out.lines.push_back(std::move(l));
}

// Whether some line lies within the peak's reach but went to a nearer peak.
bool nearerElsewhere(const Context& c, const SamplePeak& peak) {
  for (const Emitter& e : c.emitters)
    for (const NuclideLine& l : e.nuclide->lines)
      if (measurableLine(e, l) && std::abs(l.energyKev - peak.energyKev) <= reachOf(c, peak)) return true;
  return false;
}

Assignment assignPeaks(const Context& c) {
  Assignment out;
  const std::vector<std::vector<LineOnPeak>> byPeak = linesByPeak(c);
  std::vector<std::pair<const SamplePeak*, std::vector<Part>>> multiplets;
  for (std::size_t k = 0; k < c.in.peaks.size(); ++k) {
    const SamplePeak& peak = c.in.peaks[k];
    std::vector<Part> parts = partsOf(c, byPeak[k]);
    if (parts.empty()) {
      out.notes.push_back("peak at " + kev(peak.energyKev) + ": no line of the nuclides looked for" +
                          (nearerElsewhere(c, peak) ? " that is not nearer another peak" : "") + "; not used");
      continue;
    }
    if (parts.size() > 1) {
      multiplets.emplace_back(&peak, std::move(parts));
      continue;
    }
    if (!c.emitters[parts[0].emitter].reported) {
      out.notes.push_back("peak at " + kev(peak.energyKev) + ": " + c.emitters[parts[0].emitter].nuclide->name +
                          "; not a nuclide");
      continue;
    }
    Line l = makeLine(c, peak, parts[0]);
    setValue(c, l);
    out.lines.push_back(std::move(l));
  }
  const std::vector<EmitterActivity> known = emitterActivities(c, out.lines);
  for (const auto& [peak, parts] : multiplets) resolveNeighbours(c, *peak, parts, known, out);
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : "; ") + x;
  return s;
}

// Why a nuclide asked for has no usable line, in the words of what stopped
// each of its lines.
std::string notDeterminedReason(const Context& c, const Nuclide& r, const Assignment& a) {
  std::vector<std::string> why;
  for (const Line& l : a.lines)
    if (c.emitters[l.emitter].reported == &r && !l.note.empty()) {
      const std::string n = lineName(c, l) + ": " + l.note;
      if (!contains(why, n)) why.push_back(n);
    }
  if (!why.empty()) return "no usable line: " + joined(why);
  bool anyLine = false, anyInRange = false;
  std::vector<std::string> names;
  for (const Emitter& e : c.emitters) {
    if (e.reported != &r) continue;
    names.push_back(e.nuclide->name + " ");
    for (const NuclideLine& l : e.nuclide->lines) {
      if (!measurableLine(e, l)) continue;
      anyLine = true;
      if (!evaluateEfficiency(c.eff, l.energyKev).extrapolated || extrapolationAllowed(c, l.energyKev))
        anyInRange = true;
    }
  }
  if (!anyLine) return "no gamma line of it among the nuclides looked for";
  if (!anyInRange)
    return "no efficiency at its lines: all outside the calibrated range " + kev(c.eff.energyMinKev) + " to " +
           kev(c.eff.energyMaxKev) + " (extrapolation not allowed)";
  for (const std::string& n : a.notes)
    for (const std::string& name : names)
      if (n.find(name) != std::string::npos && !contains(why, n)) why.push_back(n);
  if (!why.empty()) return "no usable line: " + joined(why);
  return "no peak and no window measurement at its lines";
}

NuclideResult notDetermined(const Context& c, const std::string& name, const std::string& why,
                            const std::vector<Line>& lines, const Nuclide* r) {
  NuclideResult n;
  n.name = name;
  n.unit = c.o.massKg > 0 ? "Bq/kg" : "Bq";
  n.status = ResultStatus::NotDetermined;
  n.reason = why;
  n.limits.detectionLimitNote = "not determined";
  if (r)
    for (const Line& l : lines)
      if (c.emitters[l.emitter].reported == r) n.lines.push_back(lineResult(c, l));
  return n;
}

std::optional<std::string> checkInput(const ActivityInput& in, const ActivityOptions& o) {
  if (!(in.timing.liveTimeSeconds > 0) || !std::isfinite(in.timing.liveTimeSeconds)) return "the live time must be > 0";
  if (!(in.timing.realTimeSeconds >= 0)) return "the real time must be >= 0";
  if ((o.referenceTime || o.sealTime) && !in.timing.start)
    return "the start of the measurement is not known, so no date can be used; give it";
  if (o.sealTime && *o.sealTime > *in.timing.start) return "the seal date is after the start of the count";
  if (in.background && !(in.background->liveTimeSeconds > 0)) return "the background's live time must be > 0";
  if (!(o.massKg >= 0) || !(o.massRelU >= 0) || !(o.liveTimeRelU >= 0))
    return "the mass and the relative uncertainties must be >= 0";
  if (auto e = checkLimitSettings(o.limits)) return *e;
  return std::nullopt;
}

}  // namespace

ActivityRatio naturalUraniumRatio() {
  // (0.7204 / 99.2742) (4.468e9 y / 7.04e8 y)
  const double ratio = (0.7204 / 99.2742) * (4.468e9 / 7.04e8);
  // Abundance (0.0007 of 0.7204) and half-lives (0.01e8 of 7.04e8, 0.005e9 of 4.468e9).
  const double rel = std::sqrt(std::pow(0.0007 / 0.7204, 2) + std::pow(0.01 / 7.04, 2) + std::pow(0.005 / 4.468, 2));
  return {"U-235", "U-238", ratio, rel};
}

double selfAttenuationFactor(const SelfAttenuation& s, double energyKev) {
  if (s.points.empty() || !(s.sampleHeightCm > 0)) return 1;
  auto interp = [&s, energyKev](double AttenuationPoint::*mu) {
    const auto& p = s.points;
    if (energyKev <= p.front().energyKev) return p.front().*mu;
    if (energyKev >= p.back().energyKev) return p.back().*mu;
    for (std::size_t i = 1; i < p.size(); ++i)
      if (energyKev <= p[i].energyKev) {
        const double f = std::log(energyKev / p[i - 1].energyKev) / std::log(p[i].energyKev / p[i - 1].energyKev);
        return std::exp(std::log(p[i - 1].*mu) + f * (std::log(p[i].*mu) - std::log(p[i - 1].*mu)));
      }
    return p.back().*mu;
  };
  auto f = [](double x) { return x > 1e-12 ? -std::expm1(-x) / x : 1.0; };
  const double hCal = s.calibrationHeightCm > 0 ? s.calibrationHeightCm : s.sampleHeightCm;
  return f(interp(&AttenuationPoint::muSamplePerCm) * s.sampleHeightCm) /
         f(interp(&AttenuationPoint::muCalibrationPerCm) * hCal);
}

ActivityResult computeActivities(const ActivityInput& input, const EfficiencyCurve& efficiency,
                                 const NuclideLibrary& library, const ActivityOptions& options) {
  ActivityResult out;
  out.librarySource = library.source;
  if (auto e = checkInput(input, options)) {
    out.error = *e;
    return out;
  }
  Context c{input, efficiency, library, options, buildEmitters(library, input, options), input.timing.liveTimeSeconds};
  Assignment a = assignPeaks(c);
  out.notes = std::move(a.notes);
  // Every reported nuclide that some line leads to, and every one asked
  // for, in library order; asked-for names the library lacks at the end.
  std::vector<const Nuclide*> reported;
  auto add = [&reported](const Nuclide* r) {
    if (r && std::find(reported.begin(), reported.end(), r) == reported.end()) reported.push_back(r);
  };
  for (const Line& l : a.lines) add(c.emitters[l.emitter].reported);
  std::vector<std::string> asked = options.reportedNuclides;
  for (const std::string& n : options.requiredNuclides)
    if (!contains(asked, n)) asked.push_back(n);
  for (const std::string& n : asked) add(library.find(n));
  // Pointers into the library's vector: their order is the library's.
  std::sort(reported.begin(), reported.end(), std::less<const Nuclide*>());
  std::vector<std::vector<const Line*>> usedBy;
  std::vector<std::vector<double>> weightsBy;
  std::vector<double> combinedZ;
  for (const Nuclide* r : reported) {
    std::vector<const Line*> used;
    for (const Line& l : a.lines)
      if (l.used && c.emitters[l.emitter].reported == r) used.push_back(&l);
    const bool wanted = contains(asked, r->name);
    const Combination comb = used.empty() ? Combination{} : combine(c, used);
    if (!comb.ok) {
      const std::string why = used.empty() ? notDeterminedReason(c, *r, a)
                                           : "the lines' uncertainties leave their combination undetermined";
      if (!wanted) {
        out.notes.push_back(r->name + ": " + why + "; no result");
        continue;
      }
      out.nuclides.push_back(notDetermined(c, r->name, why, a.lines, r));
      used.clear();
    }
    usedBy.push_back(used);
    weightsBy.push_back(comb.weights);
    combinedZ.push_back(comb.z);
    if (comb.ok) out.nuclides.push_back(nuclideResult(c, *r, a.lines));
  }
  for (const std::string& n : asked)
    if (!library.find(n)) {
      out.nuclides.push_back(notDetermined(c, n, "not in the nuclide library", a.lines, nullptr));
      usedBy.emplace_back();
      weightsBy.emplace_back();
      combinedZ.push_back(0);
    }
  // Covariance between nuclides: through the lines' shared components (the
  // efficiency curve, self-attenuation) and the common mass and live time,
  // the multiplicative parts relative to each nuclide's combined value.
  const std::size_t m = out.nuclides.size();
  std::vector<Line> atCombined;
  for (std::size_t i = 0; i < m; ++i)
    for (const Line* l : usedBy[i]) {
      atCombined.push_back(*l);
      atCombined.back().z = combinedZ[i];
    }
  std::vector<const Line*> all;
  for (const Line& l : atCombined) all.push_back(&l);
  const SymmetricMatrix v = lineCovariance(c, all, std::nullopt);
  std::vector<std::size_t> offset(m + 1, 0);
  for (std::size_t i = 0; i < m; ++i) offset[i + 1] = offset[i] + usedBy[i].size();
  out.covariance.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      if (i == j) {
        out.covariance[i * m + j] = out.nuclides[i].u * out.nuclides[i].u;
        continue;
      }
      double s = 0;
      for (std::size_t p = 0; p < usedBy[i].size(); ++p)
        for (std::size_t q = 0; q < usedBy[j].size(); ++q)
          s += weightsBy[i][p] * weightsBy[j][q] * v(offset[i] + p, offset[j] + q);
      if (usedBy[i].empty() || usedBy[j].empty()) continue;
      const double ki = out.nuclides[i].value, kj = out.nuclides[j].value;
      const Common ci = commonFactor(c, *library.find(out.nuclides[i].name));
      const Common cj = commonFactor(c, *library.find(out.nuclides[j].name));
      s *= ci.factor * cj.factor;
      const double shared = (options.massKg > 0 ? options.massRelU * options.massRelU : 0.0) +
                            options.liveTimeRelU * options.liveTimeRelU;
      out.covariance[i * m + j] = s + ki * kj * shared;
    }
  return out;
}

}  // namespace ge
