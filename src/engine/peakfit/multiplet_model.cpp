#include "engine/peakfit/multiplet_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/peakfit/tail_functions.h"

namespace ge::peakfit {

namespace {

std::size_t at(int j, int stride, int k) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(k);
}

// Phi(z) = P(Z <= z), accurate in both tails.
double normalCdf(double z) { return 0.5 * std::erfc(-z / kSqrt2); }

// Below this a density is treated as 0: it keeps the far tails of a narrow
// peak out of the subnormal range, where every multiplication is slow, and it
// is far below any count (areas stay below 1e14).
constexpr double kNegligibleDensity = 1e-100;

}  // namespace

Layout makeLayout(int peaks, PeakBackground background, PeakWidths widths, bool tail, bool integrate,
                  double fixedTailFraction, double fixedTailSigmas) {
  Layout l;
  l.tailFixed = tail && fixedTailFraction > 0 && fixedTailFraction < 1 && fixedTailSigmas > 0 &&
                std::isfinite(fixedTailSigmas);
  if (l.tailFixed) {
    l.fixedTailFraction = fixedTailFraction;
    l.fixedTailSigmas = fixedTailSigmas;
  }
  l.peaks = std::clamp(peaks, 1, kMaxPeaks);
  l.background = background;
  l.widths = widths;
  l.tail = tail;
  l.integrate = integrate;
  l.backgroundTerms = background == PeakBackground::Quadratic ? 3 : 2;
  int next = l.backgroundTerms;
  if (widths == PeakWidths::Shared) l.sharedSigma = next++;
  for (int j = 0; j < l.peaks; ++j) {
    PeakSlots& s = l.peak[j];
    s.area = next++;
    s.centroid = next++;
    if (widths == PeakWidths::Free) s.sigma = next++;
    if (tail && !l.tailFixed) {
      s.tailFraction = next++;
      s.tailLength = next++;
    }
    if (background == PeakBackground::Step) s.step = next++;
  }
  l.count = next;
  return l;
}

void ShapeCache::resize(int peaks, int npts) {
  stride = npts + 1;
  const auto n = static_cast<std::size_t>(peaks) * static_cast<std::size_t>(stride);
  density.assign(n, 0.0);
  cdf.assign(n, 0.0);
  tail.assign(n, 0.0);
}

void normalDensities(double x0, int m, double c, double s, double* out) {
  if (m <= 0) return;
  const double a = 1 / (2 * s * s);
  const double nearest = std::round(c - x0);
  const int k0 = nearest < 0 ? 0 : (nearest > m - 1 ? m - 1 : static_cast<int>(nearest));
  const double t0 = x0 + k0 - c;
  const double z0 = t0 / s;
  out[k0] = kInvSqrt2Pi * std::exp(-z0 * z0 / 2);
  // phi(k+1)/phi(k) = exp(-a (2 t_k + 1)), and each next ratio is the last
  // times exp(-2a); going down, phi(k-1)/phi(k) = exp(a (2 t_k - 1)). Outward
  // from the point nearest c every ratio is below 1, so nothing overflows.
  const double q = std::exp(-2 * a);
  double r = std::exp(-a * (2 * t0 + 1));
  double v = out[k0];
  int k = k0 + 1;
  for (; k < m && v >= kNegligibleDensity; ++k) {
    v *= r;
    r *= q;
    out[k] = v;
  }
  for (; k < m; ++k) out[k] = 0;
  r = std::exp(a * (2 * t0 - 1));
  v = out[k0];
  k = k0 - 1;
  for (; k >= 0 && v >= kNegligibleDensity; --k) {
    v *= r;
    r *= q;
    out[k] = v;
  }
  for (; k >= 0; --k) out[k] = 0;
}

double tailFactor(double t, double z, double s, double beta, double phi) {
  const double w = (z + s / beta) / kSqrt2;
  // For w > 0 the exponential and the erfc are taken together:
  // exp(t/beta + s^2/(2 beta^2) - w^2) = exp(-z^2/2) = sqrt(2 pi) phi.
  if (w > 0) return 0.5 * erfcxNonNegative(w) * kSqrt2Pi * phi;
  // Here t <= -s^2/beta, so the exponent is at most -s^2/(2 beta^2).
  return std::exp(t / beta + s * s / (2 * beta * beta)) * 0.5 * std::erfc(w);
}

MultipletModel::MultipletModel(const Layout& layout, int lo, int npts, double xref,
                               const PeakCalibration& calibration)
    : layout_(layout), lo_(lo), npts_(npts), xref_(xref), calibration_(calibration) {}

bool MultipletModel::calibratedSigma(double centroid, double& sigma, double& perCentroid) const {
  const PeakCalibration& k = calibration_;
  const double e = k.energy(centroid);
  const double slope = k.keVPerChannel(centroid);
  double sigmaKev = k.ssa * e + k.ssb;
  double sigmaKevPerCentroid = k.ssa * slope;
  if (!(sigmaKev >= 0.001)) {
    sigmaKev = 0.001;
    sigmaKevPerCentroid = 0;
  }
  const double width = std::fabs(slope);
  sigma = sigmaKev / width;
  const double sign = slope < 0 ? -1.0 : 1.0;
  perCentroid = (sigmaKevPerCentroid - sigma * sign * 2 * k.cc) / width;
  return std::isfinite(sigma) && sigma > 0 && std::isfinite(perCentroid);
}

bool MultipletModel::unpack(const double* p, PeakState* peaks) const {
  for (int j = 0; j < layout_.peaks; ++j) {
    const PeakSlots& s = layout_.peak[j];
    PeakState& k = peaks[j];
    k.area = p[s.area];
    k.centroid = p[s.centroid];
    k.sigmaPerCentroid = 0;
    if (layout_.widths == PeakWidths::Calibrated) {
      if (!calibratedSigma(k.centroid, k.sigma, k.sigmaPerCentroid)) return false;
    } else {
      k.sigma = p[layout_.widths == PeakWidths::Shared ? layout_.sharedSigma : s.sigma];
    }
    k.invSigma = 1 / k.sigma;
    if (layout_.tailFixed) {
      k.tailFraction = layout_.fixedTailFraction;
      k.tailLength = layout_.fixedTailSigmas * k.sigma;
    } else {
      k.tailFraction = layout_.tail ? p[s.tailFraction] : 0.0;
      k.tailLength = layout_.tail ? p[s.tailLength] : 1.0;
    }
    k.step = s.step >= 0 ? p[s.step] : 0.0;
    if (!(k.sigma > 0) || !(k.tailLength > 0) || !std::isfinite(k.area) || !std::isfinite(k.centroid) ||
        !std::isfinite(k.sigma) || !std::isfinite(k.tailFraction) || !std::isfinite(k.tailLength) ||
        !std::isfinite(k.step))
      return false;
  }
  return true;
}

bool MultipletModel::evaluate(const double* p, const PeakState* peaks, double* f, ShapeCache& cache) const {
  const double b0 = p[0], b1 = p[1];
  const double b2 = layout_.backgroundTerms > 2 ? p[2] : 0.0;
  // The integral of u^2 over a channel is u^2 + 1/12.
  const double b2extra = layout_.integrate ? b2 / 12 : 0.0;
  for (int i = 0; i < npts_; ++i) {
    const double u = lo_ + i - xref_;
    f[i] = b0 + (b1 + b2 * u) * u + b2extra;
  }
  for (int j = 0; j < layout_.peaks; ++j) {
    if (layout_.integrate) {
      evaluatePeakIntegrated(j, peaks[j], f, cache);
    } else {
      evaluatePeakPoint(j, peaks[j], f, cache);
    }
  }
  double probe = 0;
  for (int i = 0; i < npts_; ++i) probe += 0 * f[i];  // NaN for any non-finite value
  return probe == 0;
}

void MultipletModel::evaluatePeakPoint(int j, const PeakState& k, double* f, ShapeCache& cache) const {
  const int stride = cache.stride;
  double* phi = &cache.density[at(j, stride, 0)];
  double* q = &cache.cdf[at(j, stride, 0)];
  double* kt = &cache.tail[at(j, stride, 0)];
  normalDensities(lo_, npts_, k.centroid, k.sigma, phi);
  const bool tail = layout_.tail;
  const bool step = layout_.background == PeakBackground::Step;
  const double gaussWeight = k.area * (1 - k.tailFraction) * k.invSigma;
  const double tailWeight = k.area * k.tailFraction / k.tailLength;
  for (int i = 0; i < npts_; ++i) {
    double v = gaussWeight * phi[i];
    if (tail || step) {
      const double t = lo_ + i - k.centroid;
      const double z = t * k.invSigma;
      if (tail) {
        kt[i] = tailFactor(t, z, k.sigma, k.tailLength, phi[i]);
        v += tailWeight * kt[i];
      }
      if (step) {
        q[i] = normalCdf(-z);
        v += k.step * q[i];
      }
    }
    f[i] += v;
  }
}

void MultipletModel::evaluatePeakIntegrated(int j, const PeakState& k, double* f, ShapeCache& cache) const {
  const int stride = cache.stride;
  double* phi = &cache.density[at(j, stride, 0)];
  double* cdf = &cache.cdf[at(j, stride, 0)];
  double* kt = &cache.tail[at(j, stride, 0)];
  const double x0 = lo_ - 0.5;
  normalDensities(x0, npts_ + 1, k.centroid, k.sigma, phi);
  const bool tail = layout_.tail;
  const bool step = layout_.background == PeakBackground::Step;
  // Edge values: the Gaussian's CDF, the tail's CDF (Phi + K) and the step's
  // antiderivative H = t Phi(-z) - s phi(z).
  double lastGauss = 0, lastTail = 0, lastStep = 0;
  for (int e = 0; e <= npts_; ++e) {
    const double t = x0 + e - k.centroid;
    const double z = t * k.invSigma;
    cdf[e] = normalCdf(z);
    double tailCdf = 0, stepH = 0;
    if (tail) {
      kt[e] = tailFactor(t, z, k.sigma, k.tailLength, phi[e]);
      tailCdf = cdf[e] + kt[e];
    }
    if (step) stepH = t * (1 - cdf[e]) - k.sigma * phi[e];
    if (e > 0) {
      const double gauss = cdf[e] - lastGauss;
      const double tl = tail ? tailCdf - lastTail : 0.0;
      double v = k.area * ((1 - k.tailFraction) * gauss + k.tailFraction * tl);
      if (step) v += k.step * (stepH - lastStep);
      f[e - 1] += v;
    }
    lastGauss = cdf[e];
    lastTail = tailCdf;
    lastStep = stepH;
  }
}

void MultipletModel::derivatives(const PeakState* peaks, int i, const ShapeCache& cache, double* row) const {
  rowAt(peaks, i, cache, row);
}

[[gnu::always_inline]] inline void MultipletModel::rowAt(const PeakState* peaks, int i, const ShapeCache& cache,
                                                         double* row) const {
  // Every slot but the shared width is written below.
  if (layout_.sharedSigma >= 0) row[layout_.sharedSigma] = 0;
  const double u = lo_ + i - xref_;
  row[0] = 1;
  row[1] = u;
  if (layout_.backgroundTerms > 2) row[2] = u * u + (layout_.integrate ? 1.0 / 12 : 0.0);
  for (int j = 0; j < layout_.peaks; ++j) {
    if (layout_.integrate) {
      peakIntegratedDerivatives(j, peaks[j], i, cache, row);
    } else {
      peakPointDerivatives(j, peaks[j], i, cache, row);
    }
  }
}

template <int N>
void MultipletModel::sumNormal(const PeakState* peaks, const ShapeCache& cache, const double* weight,
                               const double* residual, SymmetricMatrix& a, double* gradient) const {
  // Local sums: the compiler keeps them apart from `row` and `a` (which it
  // must assume may alias), so the small fixed-size loops stay in registers.
  double sum[N][N] = {};
  double grad[N] = {};
  double row[kMaxDim];
  for (int i = 0; i < npts_; ++i) {
    rowAt(peaks, i, cache, row);
    const double w = weight[i];
    const double r = gradient ? residual[i] : 0.0;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      const double wk = w * row[k];
      grad[k] += wk * r;
#pragma GCC unroll 8
      for (int l = 0; l <= k; ++l) sum[k][l] += wk * row[l];
    }
  }
  for (int k = 0; k < N; ++k) {
    if (gradient) gradient[k] = grad[k];
    for (int l = 0; l <= k; ++l) a.m[k][l] = sum[k][l];
  }
}

// sumNormal for Gaussians sampled at the channel centres (no tail, no step,
// no integration), the common case: the derivatives written out with every
// per-peak quantity in locals, which the general path keeps re-reading
// through pointers the compiler must assume the row may alias.
template <int N>
void MultipletModel::sumNormalGauss(const PeakState* peaks, const ShapeCache& cache, const double* weight,
                                    const double* residual, SymmetricMatrix& a, double* gradient) const {
  const int np = layout_.peaks;
  int areaSlot[kMaxPeaks], centroidSlot[kMaxPeaks], sigmaSlot[kMaxPeaks];
  double area[kMaxPeaks], centroid[kMaxPeaks], inv[kMaxPeaks], perCentroid[kMaxPeaks];
  const double* density[kMaxPeaks];
  for (int j = 0; j < np; ++j) {
    areaSlot[j] = layout_.peak[j].area;
    centroidSlot[j] = layout_.peak[j].centroid;
    sigmaSlot[j] = layout_.widths == PeakWidths::Shared ? layout_.sharedSigma : layout_.peak[j].sigma;
    area[j] = peaks[j].area;
    centroid[j] = peaks[j].centroid;
    inv[j] = peaks[j].invSigma;
    perCentroid[j] = peaks[j].sigmaPerCentroid;
    density[j] = &cache.density[at(j, cache.stride, 0)];
  }
  const PeakWidths widths = layout_.widths;
  const bool quadratic = layout_.backgroundTerms > 2;
  double sum[N][N] = {};
  double grad[N] = {};
  for (int i = 0; i < npts_; ++i) {
    double row[N];
    const double x = lo_ + i;
    const double u = x - xref_;
    row[0] = 1;
    row[1] = u;
    if (quadratic) row[2] = u * u;
    if (widths == PeakWidths::Shared) row[sigmaSlot[0]] = 0;
    for (int j = 0; j < np; ++j) {
      const double is = inv[j];
      const double z = (x - centroid[j]) * is;
      const double g = density[j][i] * is;
      const double ag = area[j] * g * is;
      double dc = ag * z;
      const double ds = ag * (z * z - 1);
      row[areaSlot[j]] = g;
      if (widths == PeakWidths::Free) row[sigmaSlot[j]] = ds;
      else if (widths == PeakWidths::Shared) row[sigmaSlot[j]] += ds;
      else dc += ds * perCentroid[j];
      row[centroidSlot[j]] = dc;
    }
    const double w = weight[i];
    const double r = gradient ? residual[i] : 0.0;
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      const double wk = w * row[k];
      grad[k] += wk * r;
#pragma GCC unroll 8
      for (int l = 0; l <= k; ++l) sum[k][l] += wk * row[l];
    }
  }
  for (int k = 0; k < N; ++k) {
    if (gradient) gradient[k] = grad[k];
    for (int l = 0; l <= k; ++l) a.m[k][l] = sum[k][l];
  }
}

// Any size: skips the zero columns of peaks far from the channel.
void MultipletModel::sumNormalAnySize(const PeakState* peaks, const ShapeCache& cache, const double* weight,
                                      const double* residual, SymmetricMatrix& a, double* gradient) const {
  const int np = layout_.count;
  for (int k = 0; k < np; ++k) {
    if (gradient) gradient[k] = 0;
    for (int l = 0; l <= k; ++l) a.m[k][l] = 0;
  }
  double row[kMaxDim];
  for (int i = 0; i < npts_; ++i) {
    rowAt(peaks, i, cache, row);
    const double w = weight[i];
    const double r = gradient ? residual[i] : 0.0;
    for (int k = 0; k < np; ++k) {
      const double rk = row[k];
      if (rk == 0) continue;
      const double wk = w * rk;
      if (gradient) gradient[k] += wk * r;
      double* ak = a.m[k];
      for (int l = 0; l <= k; ++l) ak[l] += wk * row[l];
    }
  }
}

void MultipletModel::normalEquations(const PeakState* peaks, const ShapeCache& cache, const double* weight,
                                     const double* residual, SymmetricMatrix& a, double* gradient) const {
  const bool gaussOnly = !layout_.integrate && !layout_.tail && layout_.background != PeakBackground::Step;
  if (gaussOnly) {
    switch (layout_.count) {
      case 4: sumNormalGauss<4>(peaks, cache, weight, residual, a, gradient); return;
      case 5: sumNormalGauss<5>(peaks, cache, weight, residual, a, gradient); return;
      case 6: sumNormalGauss<6>(peaks, cache, weight, residual, a, gradient); return;
      case 7: sumNormalGauss<7>(peaks, cache, weight, residual, a, gradient); return;
      case 8: sumNormalGauss<8>(peaks, cache, weight, residual, a, gradient); return;
      case 9: sumNormalGauss<9>(peaks, cache, weight, residual, a, gradient); return;
      default: break;
    }
  }
  switch (layout_.count) {
    case 5: sumNormal<5>(peaks, cache, weight, residual, a, gradient); break;
    case 6: sumNormal<6>(peaks, cache, weight, residual, a, gradient); break;
    case 7: sumNormal<7>(peaks, cache, weight, residual, a, gradient); break;
    case 8: sumNormal<8>(peaks, cache, weight, residual, a, gradient); break;
    default: sumNormalAnySize(peaks, cache, weight, residual, a, gradient); break;
  }
}

[[gnu::always_inline]] inline void MultipletModel::addShapeDerivatives(int j, const PeakState& k, double shape, double dc, double ds,
                                         double dEta, double dBeta, double stepValue, double stepDc,
                                         double stepDs, double* row) const {
  const PeakSlots& s = layout_.peak[j];
  double byCentroid = k.area * dc + k.step * stepDc;
  double bySigma = k.area * ds + k.step * stepDs;
  // A fixed tail's length is fixedTailSigmas sigma: it moves with the width.
  if (layout_.tailFixed) bySigma += k.area * dBeta * layout_.fixedTailSigmas;
  switch (layout_.widths) {
    case PeakWidths::Free: row[s.sigma] = bySigma; break;
    case PeakWidths::Shared: row[layout_.sharedSigma] += bySigma; break;
    case PeakWidths::Calibrated: byCentroid += bySigma * k.sigmaPerCentroid; break;
  }
  row[s.area] = shape;
  row[s.centroid] = byCentroid;
  if (s.tailFraction >= 0) {
    row[s.tailFraction] = k.area * dEta;
    row[s.tailLength] = k.area * dBeta;
  }
  if (s.step >= 0) row[s.step] = stepValue;
}

[[gnu::always_inline]] inline void MultipletModel::peakPointDerivatives(int j, const PeakState& k, int i, const ShapeCache& cache,
                                          double* row) const {
  const std::size_t idx = at(j, cache.stride, i);
  const double phi = cache.density[idx];
  const double is = k.invSigma;
  const double t = lo_ + i - k.centroid;
  const double z = t * is;
  const double g = phi * is;
  const double gDc = g * z * is;
  const double gDs = g * (z * z - 1) * is;
  double shape = g, dc = gDc, ds = gDs, dEta = 0, dBeta = 0;
  if (layout_.tail) {
    const double kt = cache.tail[idx];
    const double ib = 1 / k.tailLength;
    const double s = k.sigma;
    const double tv = kt * ib;
    const double tDc = -(kt * ib - phi * is) * ib;
    const double tDs = (kt * s * ib * ib + phi * (z * is - ib)) * ib;
    const double tDb = -kt * ib * ib + (kt * (-t * ib * ib - s * s * ib * ib * ib) + phi * s * ib * ib) * ib;
    const double eta = k.tailFraction;
    shape = (1 - eta) * g + eta * tv;
    dc = (1 - eta) * gDc + eta * tDc;
    ds = (1 - eta) * gDs + eta * tDs;
    dEta = tv - g;
    dBeta = eta * tDb;
  }
  double stepValue = 0, stepDc = 0, stepDs = 0;
  if (layout_.background == PeakBackground::Step) {
    stepValue = cache.cdf[idx];
    stepDc = phi * is;
    stepDs = phi * z * is;
  }
  addShapeDerivatives(j, k, shape, dc, ds, dEta, dBeta, stepValue, stepDc, stepDs, row);
}

void MultipletModel::peakIntegratedDerivatives(int j, const PeakState& k, int i, const ShapeCache& cache,
                                               double* row) const {
  const std::size_t lowIdx = at(j, cache.stride, i);
  const std::size_t highIdx = lowIdx + 1;
  const double is = k.invSigma;
  const double s = k.sigma;
  const double tLow = lo_ - 0.5 + i - k.centroid;
  const double tHigh = tLow + 1;
  const double zLow = tLow * is, zHigh = tHigh * is;
  const double phiLow = cache.density[lowIdx], phiHigh = cache.density[highIdx];
  const double cdfLow = cache.cdf[lowIdx], cdfHigh = cache.cdf[highIdx];
  const double g = cdfHigh - cdfLow;
  const double gDc = -(phiHigh - phiLow) * is;
  const double gDs = -(zHigh * phiHigh - zLow * phiLow) * is;
  double shape = g, dc = gDc, ds = gDs, dEta = 0, dBeta = 0;
  if (layout_.tail) {
    const double ib = 1 / k.tailLength;
    const double kLow = cache.tail[lowIdx], kHigh = cache.tail[highIdx];
    const double tv = (cdfHigh + kHigh) - (cdfLow + kLow);
    const double tDc = -(kHigh - kLow) * ib;
    const double tDs = (kHigh - kLow) * s * ib * ib - (phiHigh - phiLow) * ib;
    auto dBetaAt = [&](double kt, double t, double phi) {
      return kt * (-t * ib * ib - s * s * ib * ib * ib) + phi * s * ib * ib;
    };
    const double tDb = dBetaAt(kHigh, tHigh, phiHigh) - dBetaAt(kLow, tLow, phiLow);
    const double eta = k.tailFraction;
    shape = (1 - eta) * g + eta * tv;
    dc = (1 - eta) * gDc + eta * tDc;
    ds = (1 - eta) * gDs + eta * tDs;
    dEta = tv - g;
    dBeta = eta * tDb;
  }
  double stepValue = 0, stepDc = 0, stepDs = 0;
  if (layout_.background == PeakBackground::Step) {
    const double hLow = tLow * (1 - cdfLow) - s * phiLow;
    const double hHigh = tHigh * (1 - cdfHigh) - s * phiHigh;
    stepValue = hHigh - hLow;
    stepDc = -(1 - cdfHigh) + (1 - cdfLow);
    stepDs = -(phiHigh - phiLow);
  }
  addShapeDerivatives(j, k, shape, dc, ds, dEta, dBeta, stepValue, stepDc, stepDs, row);
}

}  // namespace ge::peakfit
