/*
 * Fits a few peaks on a linear background over one channel range, in two ways. fitRegionGaussians
 * builds a Problem (channels, clipped counts, weights from counts averaged over three channels,
 * base sigmas), takes starting values from the region's ends and the requested centroids, then
 * runs Levenberg-Marquardt steps through evaluate, chiSquare, normalEquations and keepInBounds,
 * which all reuse the Problem's scratch vectors. Its uncertainties come from the inverted normal
 * matrix at the final parameters. fitRegionMultiplet hands the region to the peakfit multiplet
 * fitter with a Poisson cost, converts the result through fromPeakFit, and falls back to
 * fitRegionGaussians when that result is unusable or holds a different number of peaks.
 */
#include "engine/analysis/region_fit.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/linear_solve.h"
#include "engine/peakfit/peakfit.h"

namespace ge {

namespace {

constexpr double kInvSqrt2 = 0.70710678118654752;
constexpr double kInvSqrt2Pi = 0.39894228040143268;

// The standard normal density and distribution function; erfc keeps the distribution function
// precise far into the lower tail.
double phi(double z) { return kInvSqrt2Pi * std::exp(-0.5 * z * z); }
double cdf(double z) { return 0.5 * std::erfc(-z * kInvSqrt2); }

// Parameters: b0, b1, then (area, centroid) per peak, then the width factor
// when it is fitted.
struct Layout {
  int peaks = 0;
  bool width = false;
  // Example: two peaks with a fitted width give 2 + 4 + 1 = 7 parameters, the width factor at
  // index 6.
  int size() const { return 2 + 2 * peaks + (width ? 1 : 0); }
};

struct Problem {
  std::vector<double> x, y, w;  // channel, counts, weight = 1/variance
  std::vector<double> sigma0;   // per peak
  // xMid is the pivot of the background line, so b0 is the background at the region's centre; lo
  // and hi are the region's outer channel edges, the bounds for every centroid.
  double xMid = 0, lo = 0, hi = 0;
  Layout layout;
  // Scratch space reused by every evaluation, so that an iteration allocates nothing.
  mutable std::vector<double> z, c, ph, f, jac;
};

// Model at every channel and, when asked, its derivatives (row j holds the
// derivatives at channel j). A peak's integral over a channel is the
// difference of the normal distribution function at the channel's edges; the
// edges are shared by neighbouring channels, so each is evaluated once.
void evaluate(const Problem& pr, const std::vector<double>& p, std::vector<double>& f, std::vector<double>* jac) {
  const Layout& L = pr.layout;
  const int n = L.size();
  const std::size_t m = pr.x.size();
  // Every peak's sigma is sigma0 times this one factor; without a fitted width the factor stays 1.
  const double s = L.width ? p[n - 1] : 1.0;
  f.assign(m, 0.0);
  if (jac) jac->assign(m * static_cast<std::size_t>(n), 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    f[j] = p[0] + p[1] * (pr.x[j] - pr.xMid);
    if (jac) {
      (*jac)[j * n] = 1;
      (*jac)[j * n + 1] = pr.x[j] - pr.xMid;
    }
  }
  auto& z = pr.z;
  auto& c = pr.c;
  auto& ph = pr.ph;
  // m channels have m + 1 edges; edge e lies at x.front() - 0.5 + e, which holds because x is
  // filled with consecutive channels.
  z.resize(m + 1);
  c.resize(m + 1);
  ph.resize(m + 1);
  for (int k = 0; k < L.peaks; ++k) {
    const double a = p[2 + 2 * k], mu = p[3 + 2 * k];
    const double sg = s * pr.sigma0[k];
    for (std::size_t e = 0; e <= m; ++e) {
      z[e] = (pr.x.front() - 0.5 + static_cast<double>(e) - mu) / sg;
      // Beyond 9 sigma the distribution is taken as exactly 0 or 1 and the density as 0, which
      // spares erfc and exp far from the peak and lets the channel loop skip those channels.
      if (z[e] < -9) {
        c[e] = 0;
        ph[e] = 0;
      } else if (z[e] > 9) {
        c[e] = 1;
        ph[e] = 0;
      } else {
        c[e] = cdf(z[e]);
        ph[e] = phi(z[e]);
      }
    }
    for (std::size_t j = 0; j < m; ++j) {
      const double frac = c[j + 1] - c[j];
      // A channel the peak does not reach keeps zero derivatives, which normalEquations then
      // skips.
      if (frac == 0 && ph[j] == 0 && ph[j + 1] == 0) continue;
      f[j] += a * frac;
      if (jac) {
        double* row = jac->data() + j * n;
        row[2 + 2 * k] = frac;
        // The derivative of the channel integral with respect to the centroid is the density
        // difference between the channel's edges divided by sigma.
        row[3 + 2 * k] = a * (ph[j] - ph[j + 1]) / sg;
        // Each edge's z depends on the factor as -z/s; the result is added, not assigned, because
        // every peak shares the factor.
        if (L.width) row[n - 1] += a * (ph[j] * z[j] - ph[j + 1] * z[j + 1]) / s;
      }
    }
  }
}

// Uses the shared f scratch vector, so its result is only valid until the next evaluation on the
// same Problem.
double chiSquare(const Problem& pr, const std::vector<double>& p) {
  auto& f = pr.f;
  evaluate(pr, p, f, nullptr);
  double chi = 0;
  for (std::size_t j = 0; j < pr.x.size(); ++j) {
    const double r = pr.y[j] - f[j];
    chi += pr.w[j] * r * r;
  }
  return chi;
}

// Bounds are applied after each step rather than inside it: centroids stay within the region's
// outer edges and the width factor within 0.5 to 2.5.
void keepInBounds(const Problem& pr, std::vector<double>& p) {
  const Layout& L = pr.layout;
  for (int k = 0; k < L.peaks; ++k) p[3 + 2 * k] = std::clamp(p[3 + 2 * k], pr.lo, pr.hi);
  if (L.width) p[L.size() - 1] = std::clamp(p[L.size() - 1], 0.5, 2.5);
}

// Normal equations J^T W J and J^T W r at p.
void normalEquations(const Problem& pr, const std::vector<double>& p, std::vector<double>& a, std::vector<double>& g) {
  const int n = pr.layout.size();
  a.assign(static_cast<std::size_t>(n * n), 0.0);
  g.assign(static_cast<std::size_t>(n), 0.0);
  auto& f = pr.f;
  auto& jac = pr.jac;
  evaluate(pr, p, f, &jac);
  for (std::size_t j = 0; j < pr.x.size(); ++j) {
    const double r = pr.y[j] - f[j];
    const double w = pr.w[j];
    const double* d = jac.data() + j * n;
    for (int u = 0; u < n; ++u) {
      // Zero derivatives, common for peaks far from a channel, contribute nothing and are skipped.
      if (d[u] == 0) continue;
      const double wd = w * d[u];
      g[u] += wd * r;
      // Only the lower triangle is summed; the loop below mirrors it into the upper one.
      for (int v = 0; v <= u; ++v) a[u * n + v] += wd * d[v];
    }
  }
  for (int u = 0; u < n; ++u)
    for (int v = u + 1; v < n; ++v) a[u * n + v] = a[v * n + u];
}

std::vector<double> startingValues(const Problem& pr, const RegionFitRequest& rq) {
  const int m = static_cast<int>(pr.x.size());
  // Up to three channels at each end set the starting background, fewer for short regions: ten
  // channels give m / 4 = 2.
  const int edge = std::max(1, std::min(3, m / 4));
  double left = 0, right = 0;
  for (int j = 0; j < edge; ++j) {
    left += pr.y[j];
    right += pr.y[m - 1 - j];
  }
  left /= edge;
  right /= edge;
  std::vector<double> p(static_cast<std::size_t>(pr.layout.size()));
  const double span = std::max(pr.x.back() - pr.x.front(), 1.0);
  // b0 is the background at xMid, so the mean of both ends; b1 is the slope between them.
  p[0] = 0.5 * (left + right);
  p[1] = (right - left) / span;
  for (int k = 0; k < pr.layout.peaks; ++k) {
    const double mu = rq.centroids[k];
    // The channel nearest the requested centroid, clamped into the region.
    const auto j = static_cast<std::size_t>(std::clamp(static_cast<int>(std::lround(mu - pr.x.front())), 0, m - 1));
    const double height = pr.y[j] - (p[0] + p[1] * (pr.x[j] - pr.xMid));
    // The area of a Gaussian of that height above the starting background is height times sigma
    // times the square root of 2 pi; the height is held at 1 or more so no peak starts with zero
    // or negative area.
    p[2 + 2 * k] = std::max(height, 1.0) * pr.sigma0[k] * 2.5066282746310002;
    p[3 + 2 * k] = mu;
  }
  if (pr.layout.width) p[pr.layout.size() - 1] = 1.0;
  return p;
}

}  // namespace

AnalysisRegionFit fitRegionGaussians(const std::vector<int32_t>& counts, const RegionFitRequest& rq) {
  AnalysisRegionFit out;
  const int32_t nChan = static_cast<int32_t>(counts.size());
  const int32_t first = std::max<int32_t>(1, rq.firstChannel), last = std::min(nChan, rq.lastChannel);
  const int peaks = static_cast<int>(std::min(rq.centroids.size(), rq.sigmas.size()));
  // The region must hold more channels than the width-free parameters: two peaks need 7 channels
  // for 6 parameters.
  if (last - first + 1 < 2 * peaks + 3 || peaks == 0) return out;
  Problem pr;
  pr.layout = {peaks, rq.fitWidth};
  for (int32_t ch = first; ch <= last; ++ch) {
    const auto i = static_cast<std::size_t>(ch - 1);
    pr.x.push_back(ch);
    pr.y.push_back(std::max(0, counts[i]));
    const double l = i > 0 ? std::max(0, counts[i - 1]) : pr.y.back();
    const double r = i + 1 < counts.size() ? std::max(0, counts[i + 1]) : pr.y.back();
    // The variance is the mean of the channel and its two neighbours (an end channel counts itself
    // again), at least 1, so an empty channel still has a finite weight.
    pr.w.push_back(1.0 / std::max((l + pr.y.back() + r) / 3.0, 1.0));
  }
  for (int k = 0; k < peaks; ++k) {
    const double s = rq.sigmas[k];
    if (!(s > 0) || !std::isfinite(s) || !std::isfinite(rq.centroids[k])) return out;
    // Sigmas below 0.05 channels are raised to 0.05.
    pr.sigma0.push_back(std::max(s, 0.05));
  }
  pr.xMid = 0.5 * (first + last);
  pr.lo = first - 0.5;
  pr.hi = last + 0.5;
  const int n = pr.layout.size();
  std::vector<double> p = startingValues(pr, rq);
  double chi = chiSquare(pr, p);
  double lambda = 1e-3;
  std::vector<double> a, g;
  for (int iter = 0; iter < 60; ++iter) {
    normalEquations(pr, p, a, g);
    bool improved = false;
    // Up to 12 damping tries per iteration; each failure multiplies lambda by 10, each success
    // multiplies it by 0.3, down to 1e-9.
    for (int tries = 0; tries < 12 && !improved; ++tries) {
      std::vector<double> damped = a, step = g;
      // The diagonal is scaled by 1 + lambda; the tiny added term keeps the system solvable when a
      // parameter has no curvature at all.
      for (int u = 0; u < n; ++u) damped[u * n + u] = a[u * n + u] * (1 + lambda) + 1e-12;
      if (!solveSymmetric(damped, step, n)) {
        lambda *= 10;
        continue;
      }
      std::vector<double> trial = p;
      // step, started as the gradient, holds the solved parameter change after solveSymmetric.
      for (int u = 0; u < n; ++u) trial[u] += step[u];
      keepInBounds(pr, trial);
      const double c = chiSquare(pr, trial);
      if (std::isfinite(c) && c <= chi) {
        const double gain = chi - c;
        p = trial;
        chi = c;
        lambda = std::max(lambda * 0.3, 1e-9);
        improved = true;
        if (gain < 1e-3 + 1e-5 * chi) iter = 1000;  // converged: a thousandth of a unit of chi-square changes nothing
      } else {
        lambda *= 10;
      }
    }
    // When no damping lowers the chi-square the fit stops at the last accepted parameters.
    if (!improved) break;
  }
  normalEquations(pr, p, a, g);
  std::vector<double> cov;
  if (!invertSymmetric(a, cov, n)) return out;
  const int dof = static_cast<int>(pr.x.size()) - n;
  out.reducedChiSquare = dof > 0 ? chi / dof : 0;
  out.deviance = chi;
  // The covariance is inflated by the reduced chi-square when it exceeds 1: a reduced chi-square
  // of 2.25 widens every error by 1.5.
  const double scale = std::max(1.0, out.reducedChiSquare);
  const double s = rq.fitWidth ? p[n - 1] : 1.0;
  const double sErr = rq.fitWidth ? std::sqrt(std::max(cov[(n - 1) * n + n - 1] * scale, 0.0)) : 0.0;
  for (int k = 0; k < peaks; ++k) {
    RegionFitPeak pk;
    pk.area = p[2 + 2 * k];
    pk.areaErr = std::sqrt(std::max(cov[(2 + 2 * k) * n + 2 + 2 * k] * scale, 0.0));
    pk.centroid = p[3 + 2 * k];
    pk.centroidErr = std::sqrt(std::max(cov[(3 + 2 * k) * n + 3 + 2 * k] * scale, 0.0));
    pk.sigma = s * pr.sigma0[k];
    pk.sigmaErr = sErr * pr.sigma0[k];
    // A non-finite area or error discards the whole fit, not just the peak.
    if (!std::isfinite(pk.area) || !std::isfinite(pk.areaErr) || !std::isfinite(pk.centroidErr)) return AnalysisRegionFit{};
    out.peaks.push_back(pk);
  }
  evaluate(pr, p, out.model, nullptr);
  for (std::size_t j = 0; j < pr.x.size(); ++j) out.background.push_back(p[0] + p[1] * (pr.x[j] - pr.xMid));
  out.ok = true;
  return out;
}

namespace {

// The straight line sigma(ch) = ssa ch + ssb through the requested widths of
// the outer peaks: the width model changes slowly, so over one region a line
// is as good as the model and lets the multiplet fitter move each width with
// its centroid.
void widthLine(const RegionFitRequest& rq, int peaks, double& ssa, double& ssb) {
  const double c0 = rq.centroids[0], c1 = rq.centroids[static_cast<std::size_t>(peaks - 1)];
  const double s0 = rq.sigmas[0], s1 = rq.sigmas[static_cast<std::size_t>(peaks - 1)];
  // Example: centroids 100 and 120 with sigmas 2.0 and 2.4 give ssa = 0.02 and ssb = 0; with one
  // peak, or coinciding centroids, the line is flat at the first sigma.
  ssa = peaks > 1 && std::abs(c1 - c0) > 1e-6 ? (s1 - s0) / (c1 - c0) : 0.0;
  ssb = s0 - ssa * c0;
}

AnalysisRegionFit fromPeakFit(const PeakFitResult& fit, int first, int last) {
  AnalysisRegionFit out;
  // dof is held at 1 or more so the division stays finite.
  const int dof = std::max(fit.summary.dof, 1);
  out.reducedChiSquare = fit.summary.deviance / dof;
  out.deviance = fit.summary.deviance;
  // Errors grow by the square root of the deviance per degree of freedom when it exceeds 1.
  const double inflate = std::sqrt(std::max(1.0, out.reducedChiSquare));
  for (const auto& p : fit.peaks) {
    RegionFitPeak k;
    k.area = p.area;
    k.areaErr = p.areaErr * inflate;
    k.centroid = p.centroid;
    k.centroidErr = p.centroidErr * inflate;
    k.sigma = p.sigma;
    k.sigmaErr = p.sigmaErr * inflate;
    k.tailFraction = p.tailFraction;
    k.tailFractionErr = p.tailFractionErr * inflate;
    k.tailSigmas = p.sigma > 0 ? p.tailLength / p.sigma : 0.0;
    // Unlike the least-squares path, a zero area error also rejects the fit.
    if (!std::isfinite(k.area) || !std::isfinite(k.areaErr) || !(k.areaErr > 0) || !std::isfinite(k.centroidErr))
      return {};
    out.peaks.push_back(k);
  }
  const double b0 = fit.background.size() > 0 ? fit.background[0] : 0.0;
  const double b1 = fit.background.size() > 1 ? fit.background[1] : 0.0;
  // The background is rebuilt per channel around the fitter's own reference channel.
  for (int ch = first; ch <= last; ++ch) out.background.push_back(b0 + b1 * (ch - fit.backgroundReference));
  out.model = fit.model;
  out.ok = true;
  return out;
}

}  // namespace

AnalysisRegionFit fitRegionMultiplet(const std::vector<int32_t>& counts, const RegionFitRequest& rq) {
  const int32_t nChan = static_cast<int32_t>(counts.size());
  const int32_t first = std::max<int32_t>(1, rq.firstChannel), last = std::min(nChan, rq.lastChannel);
  const int peaks = static_cast<int>(std::min(rq.centroids.size(), rq.sigmas.size()));
  // Besides the channel minimum, the peak count must fit the multiplet fitter's limit.
  if (peaks == 0 || peaks > peakfit::kMaxPeaks || last - first + 1 < 2 * peaks + 3) return {};
  for (int k = 0; k < peaks; ++k)
    if (!std::isfinite(rq.centroids[static_cast<std::size_t>(k)]) || !(rq.sigmas[static_cast<std::size_t>(k)] > 0) ||
        !std::isfinite(rq.sigmas[static_cast<std::size_t>(k)]))
      return {};

  PeakFitOptions o;
  o.cost = PeakFitCost::Poisson;
  o.background = PeakBackground::Linear;
  o.integrate = true;  // peaks narrower than a channel
  if (rq.fitTail) {
    o.tail = true;
  } else if (rq.tailFraction > 0 && rq.tailFraction < 1 && rq.tailSigmas > 0 && std::isfinite(rq.tailSigmas)) {
    o.fixedTailFraction = rq.tailFraction;
    o.fixedTailSigmas = rq.tailSigmas;
  }
  for (int k = 0; k < peaks; ++k)
    o.centroids.push_back(std::clamp<double>(rq.centroids[static_cast<std::size_t>(k)], first, last));
  if (rq.fitWidth) {
    o.widths = PeakWidths::Shared;
    double sum = 0;
    for (int k = 0; k < peaks; ++k) sum += rq.sigmas[static_cast<std::size_t>(k)];
    // A shared width starts at the mean of the requested sigmas.
    o.startSigma = sum / peaks;
  } else {
    o.widths = PeakWidths::Calibrated;
    widthLine(rq, peaks, o.calibration.ssa, o.calibration.ssb);  // channels as "keV": aa = 1, bb = 0
  }

  // The likelihood has no room for a negative count; a spectrum that holds
  // one (a subtracted background) is fitted with those channels at 0.
  std::span<const int32_t> view(counts);
  std::vector<int32_t> clamped;
  // Only the region is checked for negative counts, but the copy covers the whole spectrum so the
  // view keeps the original channel numbering.
  if (std::any_of(counts.begin() + first - 1, counts.begin() + last, [](int32_t v) { return v < 0; })) {
    clamped.assign(counts.begin(), counts.end());
    for (auto& v : clamped) v = std::max(v, 0);
    view = clamped;
  }
  // The analysis fits hundreds of regions; one working storage per thread
  // spares an allocation per fit.
  thread_local PeakFitter fitter;
  const PeakFitResult fit = fitter.fit(view, first, last, o);
  // A result with a different peak count cannot be matched to the request's order, so it is
  // treated as a failure.
  if (fit.ok() && static_cast<int>(fit.peaks.size()) == peaks) {
    AnalysisRegionFit out = fromPeakFit(fit, first, last);
    if (out.ok) return out;
  }
  // The fallback gets the original counts; it takes negative counts as 0 itself.
  return fitRegionGaussians(counts, rq);
}

}  // namespace ge
