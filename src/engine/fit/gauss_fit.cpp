#include "engine/fit/gauss_fit.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace ge {

const char* const kZeroPivotMessage = "nullával osztott, változtass a paramétereken";
const char* const kBadBoundsMessage = "fitgauss hatarai hibasak";

namespace {

// The parameters as one pass over the points reads them. Every evaluation of
// a pass sees the same values, so the guard and the normalisation are done
// once per pass; each point then performs exactly the operations of one
// `gaussbg` call, in the same order, and gives the same bits.
struct Peak {
  double a;
  double s;
  double c;
  double b1;
  double b0;
  double norm;  // kGaussNorm * s
};

// A sigma of exactly 0 is replaced by 1 in the shared vector itself, as the
// first evaluation with it would do.
inline Peak peakOf(ParamVector& p) {
  if (p[2] == 0) p[2] = 1;
  return {p[1], p[2], p[3], p[4], p[5], kGaussNorm * p[2]};
}

// The Gaussian factor G at x: exp(-t^2/2) / (kGaussNorm * s).
inline double gaussFactor(const Peak& k, double x) {
  const double t = (x - k.c) / k.s;
  return std::exp(-(t * t) / 2) / k.norm;
}

inline double modelFromFactor(const Peak& k, double x, double g) { return k.a * g + k.b1 * x + k.b0; }

// Model value and the derivatives d[1..5], from the Gaussian factor g at x.
inline double modelWithDerivatives(const Peak& k, double x, double g, double* d) {
  const double t = (x - k.c) / k.s;
  const double p = k.a * g;
  d[1] = g;
  d[2] = p * (t * t - 1) / k.s;
  d[3] = p * t / k.s;
  d[4] = x;
  d[5] = 1;
  return p + k.b1 * x + k.b0;
}

// Parameter slot of position l (1-based) of the fitted-parameter list. With
// every parameter fitted the list is 1..5 and the lookup folds away.
template <bool kAllFitted>
inline int slot(const int* list, int l) {
  if constexpr (kAllFitted) {
    return l;
  } else {
    return list[l];
  }
}

// The exponential is nearly all the cost of a model evaluation. A pass keeps
// the Gaussian factor of every point, so that the pass after it at the same
// parameters (the normal equations after an accepted trial step, the chi-square
// after the last iteration) reuses the very same values instead of computing
// them again. Regions longer than this are evaluated in full every time.
constexpr std::size_t kFactorCache = 4096;

// Gaussian factors of the points at the parameters they were computed for.
struct FactorBuffer {
  double g[kFactorCache];
};

// The Gaussian factor of point i: the one computed before (`known`), or
// computed now and kept in `store` when there is one.
inline double factorAt(const Peak& k, double x, std::size_t i, const double* known, double* store) {
  if (known) return known[i];
  const double g = gaussFactor(k, x);
  if (store) store[i] = g;
  return g;
}

// Builds the normal equations at the current parameters (every point weight
// 1) and returns the sum of squares. Each matrix element is its own running
// sum over the points in order, as the element-by-element accumulation does.
// `known`: the factors at these parameters, or null to compute them (into
// `store` when it is not null).
template <int N, bool kAllFitted>
double buildNormal(std::span<const int32_t> y, int lo, ParamVector& par, const int* list,
                   NormalMatrix& a, const double* known, double* store) {
  const Peak k = peakOf(par);
  double sum[N + 1][N + 1] = {};
  double rhs[N + 1] = {};
  double chisq = 0;
  const std::size_t npts = y.size();
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    const double g = factorAt(k, x, i, known, store);
    double d[6];
    const double fi = modelWithDerivatives(k, x, g, d);
    const double dy = fi - static_cast<double>(y[i]);
    chisq = chisq + dy * dy;
    for (int l = 1; l <= N; ++l) {
      const double dl = d[slot<kAllFitted>(list, l)];
      rhs[l] = rhs[l] - dl * dy;
      for (int m = 1; m <= l; ++m) sum[l][m] = sum[l][m] + dl * d[slot<kAllFitted>(list, m)];
    }
  }
  for (int l = 1; l <= N; ++l) {
    for (int m = 1; m <= l; ++m) {
      a[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)] = sum[l][m];
      a[static_cast<std::size_t>(m)][static_cast<std::size_t>(l)] = sum[l][m];
    }
    a[N + 1][static_cast<std::size_t>(l)] = rhs[l];
  }
  return chisq;
}

// Sums of the normal matrix that depend on the channels only (x*x, x and 1
// for the two background parameters): the same for every iteration of a fit.
struct ChannelSums {
  double xx = 0;
  double x = 0;
  double one = 0;
};

ChannelSums channelSums(std::size_t npts, int lo) {
  ChannelSums c;
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    c.xx = c.xx + x * x;
    c.x = c.x + x;
    c.one = c.one + 1;
  }
  return c;
}

// buildNormal for all five parameters, written out: the same running sums
// in the same order, with the channel-only sums taken from `line` and the
// products by the constant derivative 1 left out (they are exact).
[[gnu::noinline]] double buildNormalAll(std::span<const int32_t> y, int lo, ParamVector& par, NormalMatrix& a,
                      const double* known, double* store, const ChannelSums& line) {
  const Peak k = peakOf(par);
  double s11 = 0, s21 = 0, s22 = 0, s31 = 0, s32 = 0, s33 = 0, s41 = 0, s42 = 0, s43 = 0;
  double s51 = 0, s52 = 0, s53 = 0;
  double r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0;
  double chisq = 0;
  const std::size_t npts = y.size();
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    const double g = factorAt(k, x, i, known, store);
    double d[6];
    const double fi = modelWithDerivatives(k, x, g, d);
    const double d2 = d[2], d3 = d[3];
    const double dy = fi - static_cast<double>(y[i]);
    chisq = chisq + dy * dy;
    r1 = r1 - g * dy;
    s11 = s11 + g * g;
    r2 = r2 - d2 * dy;
    s21 = s21 + d2 * g;
    s22 = s22 + d2 * d2;
    r3 = r3 - d3 * dy;
    s31 = s31 + d3 * g;
    s32 = s32 + d3 * d2;
    s33 = s33 + d3 * d3;
    r4 = r4 - x * dy;
    s41 = s41 + x * g;
    s42 = s42 + x * d2;
    s43 = s43 + x * d3;
    r5 = r5 - dy;
    s51 = s51 + g;
    s52 = s52 + d2;
    s53 = s53 + d3;
  }
  const double lower[6][6] = {{},
                              {0, s11},
                              {0, s21, s22},
                              {0, s31, s32, s33},
                              {0, s41, s42, s43, line.xx},
                              {0, s51, s52, s53, line.x, line.one}};
  for (std::size_t l = 1; l <= 5; ++l) {
    for (std::size_t m = 1; m <= l; ++m) {
      a[l][m] = lower[l][m];
      a[m][l] = lower[l][m];
    }
  }
  a[6][1] = r1;
  a[6][2] = r2;
  a[6][3] = r3;
  a[6][4] = r4;
  a[6][5] = r5;
  return chisq;
}

// Sum of squares of a trial step; keeps the factors in `store` when given.
double trialSum(std::span<const int32_t> y, int lo, ParamVector& par, double* store) {
  const Peak k = peakOf(par);
  double chinew = 0;
  const std::size_t npts = y.size();
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    const double g = gaussFactor(k, x);
    if (store) store[i] = g;
    const double r = modelFromFactor(k, x, g) - static_cast<double>(y[i]);
    chinew = chinew + r * r;
  }
  return chinew;
}

// Weighted chi-square sum at the current parameters, from known factors or
// computed ones.
double weightedChi2(std::span<const int32_t> y, int lo, ParamVector& par, const double* known) {
  const Peak k = peakOf(par);
  double chi2 = 0;
  const std::size_t npts = y.size();
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    const double yi = static_cast<double>(y[i]);
    const double sig = cntsig(yi);
    const double g = known ? known[i] : gaussFactor(k, x);
    const double r = modelFromFactor(k, x, g) - yi;
    chi2 = chi2 + r * r / (sig * sig);
  }
  return chi2;
}

template <int N>
bool normalFinite(const NormalMatrix& a, double chisq) {
  double probe = chisq;
  // A sum of zeros (0 * element) is 0 for finite elements and NaN otherwise.
  for (int l = 1; l <= N + 1; ++l)
    for (int m = 1; m <= N; ++m) probe += 0 * a[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
  return std::isfinite(probe);
}

// Every caller stores the parameters and their uncertainties as Single: a
// value beyond that range is as useless as an infinite one (and NaN fails too).
bool storable(double v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

bool paramsFinite(const ParamVector& p) {
  return storable(p[1]) && storable(p[2]) && storable(p[3]) && storable(p[4]) && storable(p[5]);
}

// `fitloop`: the damped Gauss-Newton iteration, in three parts: one
// iteration (normal equations, solve, trial steps, end test), one trial step
// at a fraction of the full step, and the uncertainty pass after the last
// iteration. fitGaussCounts sets no step limits, so every iteration starts
// from the full step (fraction 1).
template <int N, bool kAllFitted>
class GaussNewton {
 public:
  GaussNewton(std::span<const int32_t> y, int lo, ParamVector& par, const int* list,
              const FitOptions& options)
      : y_(y),
        lo_(lo),
        par_(par),
        list_(list),
        options_(options),
        eps_(options.stepTolerance * std::sqrt(static_cast<double>(N))),
        caching_(y.size() <= kFactorCache) {
    current_ = caching_ ? bufferA_.g : nullptr;
    trial_ = caching_ ? bufferB_.g : nullptr;
    if constexpr (kAllFitted) line_ = channelSums(y.size(), lo);
  }

  // Runs to an end state. Sets status and niter in `out`, and chi2 to the
  // weighted chi-square sum at the final parameters.
  void run(ParamVector& fiterr, ParamVector& dyda, FitSummary& out, double& chi2) {
    while (status_ < 2) {
      if (!iterate()) return giveUp(out, chi2);
    }
    out.status = status_;
    out.niter = niter_;
    chi2 = weightedChi2(y_, lo_, par_, valid_ ? current_ : nullptr);
    uncertaintyPass(fiterr, dyda, out);
  }

 private:
  // Ends the run like a zero pivot: no uncertainty pass, fitpar as given.
  void giveUp(FitSummary& out, double& chi2) {
    out.zeroPivot = true;
    out.status = kFitWrongWay;
    out.niter = niter_;
    chi2 = weightedChi2(y_, lo_, par_, valid_ ? current_ : nullptr);
  }

  // One iteration; false when the run has to give up.
  bool iterate() {
    double chisq = 0;
    if constexpr (kAllFitted) {
      chisq = buildNormalAll(y_, lo_, par_, a_, valid_ ? current_ : nullptr, current_, line_);
    } else {
      chisq = buildNormal<N, kAllFitted>(y_, lo_, par_, list_, a_, valid_ ? current_ : nullptr, current_);
    }
    valid_ = caching_;
    if (!normalFinite<N>(a_, chisq)) return false;
    int flag = 0;
    gausselim(a_, N, 1, flag);
    // The elimination tests pivots 1..N-1 only; a zero last pivot, or any
    // overflow in the solve, is treated the same way.
    if (flag != 0 || a_[N][N] == 0) return false;
    for (int l = 1; l <= N; ++l) da_[l] = a_[N + 1][static_cast<std::size_t>(l)];
    for (int l = 1; l <= N; ++l)
      if (!std::isfinite(da_[l])) return false;

    for (int k = 1; k <= 5; ++k) old_[static_cast<std::size_t>(k)] = par_[static_cast<std::size_t>(k)];

    // Trial steps with fractions 1/1!, 1/2!, ..., 1/8! until the sum of
    // squares decreases. The first trial always runs (the sum + 2 start of
    // the loop guard is meant to make sure of that even for a huge sum).
    double t = 1;
    int q = 1;
    double chinew = 0;
    do {
      t = t / q;
      if (!trialStep(t, chinew)) {
        restoreOld();
        return false;
      }
      ++q;
    } while (chinew > chisq && q <= options_.trialSteps);

    if (chinew >= chisq) {
      // Refused: back to the parameters the normal matrix was built at,
      // whose factors `current_` still holds.
      restoreOld();
      status_ = kFitWrongWay;
    } else {
      std::swap(current_, trial_);  // the accepted trial's factors are the current ones
      dchi_ = (chisq - chinew) / chinew;
      if (stepsSmall()) status_ = kFitConverged;
    }
    if (status_ < 2 && dchi_ <= options_.settleTolerance * eps_) status_ = kFitSettled;
    if (status_ < 2 && niter_ >= options_.maxIterations) status_ = kFitMaxIter;
    ++niter_;
    return true;
  }

  // Parameters at fraction t of the full step, and their sum of squares in
  // `chinew`; false when that sum or a parameter is beyond every use.
  bool trialStep(double t, double& chinew) {
    for (int l = 1; l <= N; ++l) {
      const auto k = static_cast<std::size_t>(slot<kAllFitted>(list_, l));
      par_[k] = old_[k] + t * da_[l];
    }
    if (par_[1] <= 0) par_[1] = old_[1] / options_.areaDivisor;
    chinew = trialSum(y_, lo_, par_, trial_);
    return std::isfinite(chinew) && paramsFinite(par_);
  }

  // Full step against the signed new value: a negative parameter never
  // passes, so a negative background keeps a run from ending here.
  bool stepsSmall() const {
    for (int l = 1; l <= N; ++l)
      if (!(std::fabs(da_[l]) <= eps_ * par_[static_cast<std::size_t>(slot<kAllFitted>(list_, l))]))
        return false;
    return true;
  }

  void restoreOld() {
    for (int k = 1; k <= 5; ++k) par_[static_cast<std::size_t>(k)] = old_[static_cast<std::size_t>(k)];
  }

  // Uncertainties: diagonal of the inverse of the last factorised matrix,
  // one unit right-hand side at a time.
  void uncertaintyPass(ParamVector& fiterr, ParamVector& dyda, FitSummary& out) {
    double err[N + 1];
    for (int l = 1; l <= N; ++l) {
      for (int j = 1; j <= N; ++j) a_[N + 1][static_cast<std::size_t>(j)] = 0;
      a_[N + 1][static_cast<std::size_t>(l)] = 1;
      int flag = 0;
      gausselim(a_, N, 2, flag);
      err[l] = std::sqrt(std::fabs(a_[N + 1][static_cast<std::size_t>(l)]));
      if (!storable(err[l])) {
        out.zeroPivot = true;
        out.status = kFitWrongWay;
        return;
      }
    }
    for (int k = 1; k <= 5; ++k) dyda[static_cast<std::size_t>(k)] = 0;
    for (int l = 1; l <= N; ++l) {
      const auto k = static_cast<std::size_t>(slot<kAllFitted>(list_, l));
      dyda[k] = err[l];
      fiterr[k] = err[l];
    }
  }

  std::span<const int32_t> y_;
  int lo_;
  ParamVector& par_;
  const int* list_;
  const FitOptions& options_;
  const double eps_;
  const bool caching_;

  NormalMatrix a_;
  ParamVector old_;
  double da_[N + 1];
  double dchi_ = 0;
  int status_ = kFitIterating;
  int niter_ = 0;

  // `current_` holds the factors at the parameters in `par_` when `valid_`.
  FactorBuffer bufferA_, bufferB_;
  double* current_ = nullptr;
  double* trial_ = nullptr;
  bool valid_ = false;
  ChannelSums line_;
};

template <int N, bool kAllFitted>
void fitloop(std::span<const int32_t> y, int lo, ParamVector& par, ParamVector& fiterr,
             ParamVector& dyda, const int* list, const FitOptions& options, FitSummary& out,
             double& chi2) {
  GaussNewton<N, kAllFitted>(y, lo, par, list, options).run(fiterr, dyda, out, chi2);
}

}  // namespace

double cntsig(double n) { return std::sqrt(n) + 1; }

double gaussbg(ParamVector& fitpar, ParamVector& dyda, double x) {
  const Peak k = peakOf(fitpar);
  double d[6];
  const double f = modelWithDerivatives(k, x, gaussFactor(k, x), d);
  for (int i = 1; i <= 5; ++i) dyda[static_cast<std::size_t>(i)] = d[i];
  return f;
}

void gausselim(NormalMatrix& a, int n, int mode, int& flag) {
  // B(row, col) = a[col][row].
  auto b = [&a](int row, int col) -> double& {
    return a[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)];
  };
  const int rhs = n + 1;
  if (mode == 1) {
    for (int k = 1; k <= n - 1; ++k) {
      if (b(k, k) == 0) {
        flag = 1;
        return;
      }
      const double r = 1 / b(k, k);
      for (int j = k + 1; j <= n; ++j) {
        const double f = b(j, k) * r;
        for (int m = k + 1; m <= rhs; ++m) b(j, m) = b(j, m) - b(k, m) * f;
        b(j, k) = f;
      }
    }
  } else {
    for (int k = 2; k <= n; ++k) {
      double sum = 0;
      for (int j = 1; j <= k - 1; ++j) sum = sum + b(k, j) * b(j, rhs);
      b(k, rhs) = b(k, rhs) - sum;
    }
  }
  b(n, rhs) = b(n, rhs) / b(n, n);
  for (int k = n - 1; k >= 1; --k) {
    double sum = 0;
    for (int j = k + 1; j <= n; ++j) sum = sum + b(k, j) * b(j, rhs);
    b(k, rhs) = (b(k, rhs) - sum) / b(k, k);
  }
}

FitSummary fitGaussCounts(std::span<const int32_t> counts, int lo, ParamVector& fitpar,
                          const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda,
                          const FitOptions& options) {
  FitSummary out;
  const std::size_t npts = counts.size();
  if (npts < 6) {
    out.badRegion = true;
    return out;
  }
  int list[6] = {};
  int n = 0;
  for (int k = 1; k <= 5; ++k)
    if (fitflag[static_cast<std::size_t>(k)] == 1) list[++n] = k;

  double chi2 = 0;
  switch (n) {
    case 5: fitloop<5, true>(counts, lo, fitpar, fiterr, dyda, list, options, out, chi2); break;
    case 4: fitloop<4, false>(counts, lo, fitpar, fiterr, dyda, list, options, out, chi2); break;
    case 3: fitloop<3, false>(counts, lo, fitpar, fiterr, dyda, list, options, out, chi2); break;
    case 2: fitloop<2, false>(counts, lo, fitpar, fiterr, dyda, list, options, out, chi2); break;
    case 1: fitloop<1, false>(counts, lo, fitpar, fiterr, dyda, list, options, out, chi2); break;
    default:  // nothing to fit: no step can lower the sum
      out.status = kFitWrongWay;
      out.niter = 0;
      chi2 = weightedChi2(counts, lo, fitpar, nullptr);
      break;
  }

  // The chi-square pass evaluates the model last: dyda ends with the
  // derivatives at the last channel.
  gaussbg(fitpar, dyda, static_cast<double>(lo + static_cast<int>(npts) - 1));
  out.redchi = chi2 / static_cast<double>(static_cast<int>(npts) - 5);
  if (!std::isfinite(out.redchi)) {
    // Only a count below 0 (no uncertainty) or parameters that overflow the
    // model get here; report it like the solver's own overflow.
    out.redchi = 0;
    out.status = kFitWrongWay;
    out.zeroPivot = true;
  }
  return out;
}

}  // namespace ge
