#include "engine/activity/efficiency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "engine/activity/decay.h"
#include "engine/activity/small_matrix.h"

namespace ge {

namespace {

std::string kev(double e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f keV", e);
  return buf;
}

// One peak matched to one certificate line, before the fit.
struct Matched {
  const PeakArea* peak = nullptr;
  const CertificateEntry* entry = nullptr;
  const Nuclide* nuclide = nullptr;
  const NuclideLine* line = nullptr;
};

struct Candidate {
  const CertificateEntry* entry;
  const Nuclide* nuclide;
  const NuclideLine* line;
};

std::vector<Candidate> candidatesNear(double energyKev, const std::vector<CertificateEntry>& certificate,
                                      const NuclideLibrary& library, double toleranceKev) {
  std::vector<Candidate> out;
  for (const CertificateEntry& e : certificate) {
    const Nuclide* n = library.find(e.nuclide);
    if (!n) continue;
    for (const NuclideLine& l : n->lines)
      if (l.kind != LineKind::Annihilation && l.emissionProbability > 0 &&
          std::abs(l.energyKev - energyKev) <= toleranceKev)
        out.push_back({&e, n, &l});
  }
  return out;
}

// Each usable peak with the one certificate line it is; what cannot be used
// goes to the notes.
std::vector<Matched> matchPeaks(const std::vector<PeakArea>& peaks, const std::vector<CertificateEntry>& certificate,
                                const NuclideLibrary& library, double toleranceKev, std::vector<std::string>& notes) {
  std::vector<Matched> out;
  for (const PeakArea& p : peaks) {
    const auto c = candidatesNear(p.energyKev, certificate, library, toleranceKev);
    const std::string at = "peak at " + kev(p.energyKev) + ": ";
    if (c.empty()) {
      notes.push_back(at + "no line of a certified nuclide; not used");
      continue;
    }
    if (c.size() > 1) {
      std::string names;
      for (const Candidate& k : c) names += (names.empty() ? "" : " and ") + k.nuclide->name + " " + kev(k.line->energyKev);
      notes.push_back(at + "lines of " + names + " cannot be told apart; not used");
      continue;
    }
    if (!(p.area > 0) || !(p.areaU > 0) || !std::isfinite(p.area) || !std::isfinite(p.areaU)) {
      notes.push_back(at + "area or its uncertainty not positive; not used");
      continue;
    }
    auto same = std::find_if(out.begin(), out.end(), [&c](const Matched& m) { return m.line == c[0].line; });
    if (same != out.end()) {
      const bool closer = std::abs(p.energyKev - c[0].line->energyKev) <
                          std::abs(same->peak->energyKev - c[0].line->energyKev);
      notes.push_back("peaks at " + kev(p.energyKev) + " and " + kev(same->peak->energyKev) + " both match " +
                      c[0].nuclide->name + " " + kev(c[0].line->energyKev) + "; the closer one is used");
      if (closer) same->peak = &p;
      continue;
    }
    out.push_back({&p, c[0].entry, c[0].nuclide, c[0].line});
  }
  return out;
}

// A point with the relative uncertainty split into the part of its own and
// the part shared with the same nuclide's other lines.
struct PointData {
  EfficiencyPoint point;
  double relUShared = 0;
};

PointData measurePoint(const Matched& m, const CountTiming& timing, const std::vector<LineCorrection>& corrections) {
  const double lambda = decayConstant(m.nuclide->halfLifeSeconds);
  const double realTime = timing.realTimeSeconds > 0 ? timing.realTimeSeconds : timing.liveTimeSeconds;
  const double wait = static_cast<double>(*timing.start - m.entry->referenceTime);
  const double dWait = decayFactor(lambda, wait);
  const double dCount = countingDecayFactor(lambda, realTime);
  double f = 1, fRelU = 0;
  if (const LineCorrection* c = findCorrection(corrections, m.nuclide->name, m.line->energyKev)) {
    f = c->factor;
    fRelU = c->factorU / c->factor;
  }
  const double p = m.line->emissionProbability;
  PointData d;
  EfficiencyPoint& pt = d.point;
  pt.nuclide = m.nuclide->name;
  pt.energyKev = m.line->energyKev;
  pt.peakEnergyKev = m.peak->energyKev;
  pt.efficiency = m.peak->area / (timing.liveTimeSeconds * m.entry->activityBq * p * f * dWait * dCount);
  const double countRel = m.peak->areaU / m.peak->area;
  const double pRel = m.line->emissionProbabilityUnc / p;
  pt.relUIndependent = std::sqrt(countRel * countRel + pRel * pRel + fRelU * fRelU);
  // ln eps depends on ln lambda through both decay factors.
  const double halfLifeRel =
      m.nuclide->halfLifeSeconds > 0 ? m.nuclide->halfLifeUncSeconds / m.nuclide->halfLifeSeconds : 0.0;
  const double lambdaSensitivity = lambda * wait - countingDecaySensitivity(lambda, realTime);
  const double activityRel = m.entry->activityUBq / m.entry->activityBq;
  d.relUShared = std::sqrt(activityRel * activityRel + std::pow(lambdaSensitivity * halfLifeRel, 2));
  pt.relU = std::hypot(pt.relUIndependent, d.relUShared);
  return d;
}

double powerOf(double x, int i) {
  double v = 1;
  for (int k = 0; k < i; ++k) v *= x;
  return v;
}

double polynomial(const std::vector<double>& c, double x) {
  double v = 0;
  for (std::size_t i = c.size(); i-- > 0;) v = v * x + c[i];
  return v;
}

struct Fit {
  int order = 0;
  GlsFit gls;
};

std::optional<Fit> fitOrder(const std::vector<PointData>& pts, double e0, int order) {
  const std::size_t n = pts.size();
  std::vector<std::vector<double>> x(n, std::vector<double>(static_cast<std::size_t>(order) + 1));
  std::vector<double> y(n);
  SymmetricMatrix v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double xi = std::log(pts[i].point.energyKev / e0);
    for (int k = 0; k <= order; ++k) x[i][static_cast<std::size_t>(k)] = powerOf(xi, k);
    y[i] = std::log(pts[i].point.efficiency);
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j)
        v(i, j) = pts[i].point.relU * pts[i].point.relU;
      else if (pts[i].point.nuclide == pts[j].point.nuclide)
        v(i, j) = pts[i].relUShared * pts[j].relUShared;
    }
  }
  auto gls = generalisedLeastSquares(x, y, v);
  if (!gls) return std::nullopt;
  return Fit{order, std::move(*gls)};
}

// Akaike's criterion with the small-sample correction; infinite when the
// correction is undefined (too few points for this order).
double aicc(const Fit& f, std::size_t n) {
  const double k = f.order + 1;
  if (static_cast<double>(n) - k - 1 <= 0) return std::numeric_limits<double>::infinity();
  return f.gls.chi2 + 2 * k + 2 * k * (k + 1) / (static_cast<double>(n) - k - 1);
}

std::optional<Fit> chooseFit(const std::vector<PointData>& pts, double e0, const EfficiencyOptions& o,
                             std::string& error) {
  const std::size_t n = pts.size();
  if (o.order) {
    if (*o.order < 2 || *o.order > 5) {
      error = "the order of the efficiency curve must be 2 to 5, not " + std::to_string(*o.order);
      return std::nullopt;
    }
    if (n < static_cast<std::size_t>(*o.order) + 1) {
      error = "an efficiency curve of order " + std::to_string(*o.order) + " needs at least " +
              std::to_string(*o.order + 1) + " lines; " + std::to_string(n) + " matched";
      return std::nullopt;
    }
    auto f = fitOrder(pts, e0, *o.order);
    if (!f) error = "the efficiency fit is singular (lines at too few distinct energies)";
    return f;
  }
  if (n < 3) {
    error = "an efficiency curve needs at least 3 lines; " + std::to_string(n) + " matched";
    return std::nullopt;
  }
  std::optional<Fit> best;
  for (int order = 2; order <= 5; ++order) {
    if (n < static_cast<std::size_t>(order) + 1) break;
    auto f = fitOrder(pts, e0, order);
    if (f && (!best || aicc(*f, n) < aicc(*best, n))) best = std::move(f);
  }
  if (!best) error = "the efficiency fit is singular (lines at too few distinct energies)";
  return best;
}

std::optional<std::string> checkTiming(const CountTiming& t) {
  if (!(t.liveTimeSeconds > 0) || !std::isfinite(t.liveTimeSeconds)) return "the live time must be > 0";
  if (!(t.realTimeSeconds >= 0) || !std::isfinite(t.realTimeSeconds)) return "the real time must be >= 0";
  if (!t.start) return "the start of the measurement is not known; give it";
  return std::nullopt;
}

std::string percentText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+.1f %%", 100 * v);
  return buf;
}

std::string fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

const char* const kSummingCause =
    "true-coincidence summing of cascade nuclides in a close geometry is the usual cause: give correction "
    "factors (--corrections) or calibrate with single-line nuclides";

std::vector<std::string> qualityWarnings(const EfficiencyCurve& c, const EfficiencyOptions& o) {
  std::vector<std::string> out;
  std::vector<std::string> far;
  bool summing = false;
  for (const EfficiencyPoint& p : c.points)
    if (std::abs(p.residualSigmas) > o.warnResidualSigmas) {
      far.push_back(p.nuclide + " " + kev(p.energyKev) + " (" + percentText(p.residual) + ", " +
                    fixed2(p.residualSigmas) + " sigma)");
      summing = summing || summingProne(p.nuclide);
    }
  std::vector<std::string> prone;
  for (const EfficiencyPoint& p : c.points)
    if (summingProne(p.nuclide) && std::find(prone.begin(), prone.end(), p.nuclide) == prone.end())
      prone.push_back(p.nuclide);
  auto list = [](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
  };
  if (c.degreesOfFreedom > 0 && c.chi2 / c.degreesOfFreedom > o.warnChi2PerDof) {
    std::string w = "the lines scatter about the curve: chi2/dof " + fixed2(c.chi2 / c.degreesOfFreedom) +
                    " is above " + fixed2(o.warnChi2PerDof) + "; the covariance is scaled by it";
    if (!prone.empty()) w += "; summing-prone nuclides among the lines: " + list(prone) + " (" + kSummingCause + ")";
    out.push_back(w);
  }
  if (!far.empty()) {
    std::string w = "points further than " + fixed2(o.warnResidualSigmas) + " sigma from the curve: " + list(far);
    if (summing) w += std::string("; ") + kSummingCause;
    out.push_back(w);
  }
  return out;
}

}  // namespace

bool summingProne(const std::string& nuclide) {
  // Nuclides with gamma cascades whose lines sum strongly close to the
  // detector; single-line emitters (Am-241, Cd-109, Co-57, Cs-137, Mn-54,
  // Zn-65 mostly, Sr-85, Cr-51, Be-7) are not among them.
  static const char* const kCascades[] = {"Ba-133", "Bi-207", "Co-56", "Co-58", "Co-60", "Cs-134", "Eu-152",
                                          "Eu-154", "Eu-155", "Ho-166m", "I-131", "Na-22", "Ra-226", "Sb-125",
                                          "Sc-46", "Se-75", "Th-228", "Y-88", "Pb-214", "Bi-214", "Tl-208"};
  return std::find(std::begin(kCascades), std::end(kCascades), nuclide) != std::end(kCascades);
}

EfficiencyValue evaluateEfficiency(const EfficiencyCurve& curve, double energyKev) {
  EfficiencyValue v;
  const double x = std::log(energyKev / curve.referenceEnergyKev);
  v.efficiency = std::exp(polynomial(curve.coefficients, x));
  v.relU = std::sqrt(std::max(efficiencyLogCovariance(curve, energyKev, energyKev), 0.0));
  // A hair of tolerance so that the calibration's own end lines are inside.
  v.extrapolated = energyKev < curve.energyMinKev * (1 - 1e-9) || energyKev > curve.energyMaxKev * (1 + 1e-9);
  return v;
}

double efficiencyLogCovariance(const EfficiencyCurve& curve, double e1Kev, double e2Kev) {
  const std::size_t p = curve.coefficients.size();
  const double x1 = std::log(e1Kev / curve.referenceEnergyKev), x2 = std::log(e2Kev / curve.referenceEnergyKev);
  double s = 0;
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t j = 0; j < p; ++j)
      s += powerOf(x1, static_cast<int>(i)) * curve.covariance[i * p + j] * powerOf(x2, static_cast<int>(j));
  return s;
}

std::vector<double> plainCoefficients(const EfficiencyCurve& curve) {
  // (ln E - ln E0)^i expanded by the binomial theorem.
  const std::size_t p = curve.coefficients.size();
  const double l0 = std::log(curve.referenceEnergyKev);
  std::vector<double> a(p, 0.0);
  for (std::size_t i = 0; i < p; ++i) {
    double binom = 1;
    for (std::size_t k = 0; k <= i; ++k) {
      a[k] += curve.coefficients[i] * binom * powerOf(-l0, static_cast<int>(i - k));
      binom = binom * static_cast<double>(i - k) / static_cast<double>(k + 1);
    }
  }
  return a;
}

const EfficiencyPoint* nuclideSpecificPoint(const EfficiencyCurve& curve, const std::string& nuclide,
                                            double energyKev, double toleranceKev) {
  for (const EfficiencyPoint& p : curve.points)
    if (p.nuclide == nuclide && std::abs(p.energyKev - energyKev) <= toleranceKev) return &p;
  return nullptr;
}

EfficiencyResult calibrateEfficiency(const std::vector<PeakArea>& peaks, const CountTiming& timing,
                                     const std::vector<CertificateEntry>& certificate,
                                     const std::vector<LineCorrection>& corrections, const NuclideLibrary& library,
                                     const EfficiencyOptions& options) {
  EfficiencyResult r;
  if (auto e = checkTiming(timing)) {
    r.error = *e;
    return r;
  }
  EfficiencyCurve& c = r.curve;
  c.librarySource = library.source;
  const std::vector<Matched> matched =
      matchPeaks(peaks, certificate, library, options.matchToleranceKev, c.notes);
  std::vector<PointData> pts;
  for (const Matched& m : matched) pts.push_back(measurePoint(m, timing, corrections));
  std::sort(pts.begin(), pts.end(),
            [](const PointData& a, const PointData& b) { return a.point.energyKev < b.point.energyKev; });
  double sumLog = 0;
  for (const PointData& p : pts) sumLog += std::log(p.point.energyKev);
  c.referenceEnergyKev = pts.empty() ? 1.0 : std::exp(sumLog / static_cast<double>(pts.size()));
  std::optional<Fit> fit = chooseFit(pts, c.referenceEnergyKev, options, r.error);
  if (!fit) return r;
  c.order = fit->order;
  c.coefficients = fit->gls.b;
  c.chi2 = fit->gls.chi2;
  c.degreesOfFreedom = static_cast<int>(pts.size()) - (fit->order + 1);
  c.covarianceScale = 1;
  if (options.scaleByScatter && c.degreesOfFreedom > 0 && c.chi2 > c.degreesOfFreedom)
    c.covarianceScale = c.chi2 / c.degreesOfFreedom;
  c.covariance = fit->gls.covariance.a;
  for (double& v : c.covariance) v *= c.covarianceScale;
  c.energyMinKev = pts.front().point.energyKev;
  c.energyMaxKev = pts.back().point.energyKev;
  for (PointData& p : pts) {
    EfficiencyPoint& pt = p.point;
    pt.fitted = std::exp(polynomial(c.coefficients, std::log(pt.energyKev / c.referenceEnergyKev)));
    pt.residual = pt.efficiency / pt.fitted - 1;
    pt.residualSigmas = std::log(pt.efficiency / pt.fitted) / pt.relU;
    c.points.push_back(pt);
  }
  c.warnings = qualityWarnings(c, options);
  return r;
}

}  // namespace ge
