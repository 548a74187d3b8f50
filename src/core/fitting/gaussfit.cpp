#include "fitting/gaussfit.h"

#include <cmath>
#include <cstddef>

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

inline double modelValue(const Peak& k, double x) {
  const double t = (x - k.c) / k.s;
  const double g = std::exp(-(t * t) / 2) / k.norm;
  return k.a * g + k.b1 * x + k.b0;
}

// Model value and the derivatives d[1..5].
inline double modelWithDerivatives(const Peak& k, double x, double* d) {
  const double t = (x - k.c) / k.s;
  const double g = std::exp(-(t * t) / 2) / k.norm;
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

// Builds the normal equations at the current parameters (every point weight
// 1) and returns the sum of squares. Each matrix element is its own running
// sum over the points in order, as the element-by-element accumulation does.
template <int N, bool kAllFitted>
double buildNormal(std::span<const int32_t> y, int lo, ParamVector& par, const int* list,
                   NormalMatrix& a) {
  const Peak k = peakOf(par);
  double sum[N + 1][N + 1] = {};
  double rhs[N + 1] = {};
  double chisq = 0;
  const std::size_t npts = y.size();
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    double d[6];
    const double fi = modelWithDerivatives(k, x, d);
    const double dy = fi - static_cast<double>(y[i]);
    chisq = chisq + dy * dy;
#pragma GCC unroll 5
    for (int l = 1; l <= N; ++l) {
      const double dl = d[slot<kAllFitted>(list, l)];
      rhs[l] = rhs[l] - dl * dy;
#pragma GCC unroll 5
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

// Sum of squares of a trial step.
double trialSum(std::span<const int32_t> y, int lo, ParamVector& par) {
  const Peak k = peakOf(par);
  double chinew = 0;
  const std::size_t npts = y.size();
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    const double r = modelValue(k, x) - static_cast<double>(y[i]);
    chinew = chinew + r * r;
  }
  return chinew;
}

template <int N>
bool normalFinite(const NormalMatrix& a, double chisq) {
  double probe = chisq;
  // A sum of zeros (0 * element) is 0 for finite elements and NaN otherwise.
  for (int l = 1; l <= N + 1; ++l)
    for (int m = 1; m <= N; ++m) probe += 0 * a[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
  return std::isfinite(probe);
}

bool paramsFinite(const ParamVector& p) {
  return std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]) &&
         std::isfinite(p[4]) && std::isfinite(p[5]);
}

// `fitloop`: the damped Gauss-Newton iteration. Sets status and niter in
// `out`. fitgauss sets no step limits, so every iteration starts from the
// full step (fraction 1).
template <int N, bool kAllFitted>
void fitloop(std::span<const int32_t> y, int lo, ParamVector& par, ParamVector& fiterr,
             ParamVector& dyda, const int* list, FitSummary& out) {
  const double eps = 0.001 * std::sqrt(static_cast<double>(N));
  NormalMatrix a;
  ParamVector old;
  double da[N + 1];
  double dchi = 0;
  int status = kFitIterating;
  int niter = 0;

  // Ends the run like a zero pivot: no uncertainty pass, fitpar as given.
  auto giveUp = [&]() {
    out.zeroPivot = true;
    out.status = kFitWrongWay;
    out.niter = niter;
  };

  while (status < 2) {
    double chisq = buildNormal<N, kAllFitted>(y, lo, par, list, a);
    if (!normalFinite<N>(a, chisq)) return giveUp();
    int flag = 0;
    gausselim(a, N, 1, flag);
    // The elimination tests pivots 1..N-1 only; a zero last pivot, or any
    // overflow in the solve, is treated the same way.
    if (flag != 0 || a[N][N] == 0) return giveUp();
    for (int l = 1; l <= N; ++l) da[l] = a[N + 1][static_cast<std::size_t>(l)];
    for (int l = 1; l <= N; ++l)
      if (!std::isfinite(da[l])) return giveUp();

    for (int k = 1; k <= 5; ++k) old[static_cast<std::size_t>(k)] = par[static_cast<std::size_t>(k)];

    // Trial steps with fractions 1/1!, 1/2!, ..., 1/8! until the sum of
    // squares decreases. The first trial always runs (the sum + 2 start of
    // the loop guard is meant to make sure of that even for a huge sum).
    double t = 1;
    int q = 1;
    double chinew = 0;
    do {
      t = t / q;
      for (int l = 1; l <= N; ++l) {
        const auto k = static_cast<std::size_t>(slot<kAllFitted>(list, l));
        par[k] = old[k] + t * da[l];
      }
      if (par[1] <= 0) par[1] = old[1] / kAreaDivisor;
      chinew = trialSum(y, lo, par);
      if (!std::isfinite(chinew) || !paramsFinite(par)) {
        for (int k = 1; k <= 5; ++k) par[static_cast<std::size_t>(k)] = old[static_cast<std::size_t>(k)];
        return giveUp();
      }
      ++q;
    } while (chinew > chisq && q <= kFitTrialSteps);

    if (chinew >= chisq) {
      // Refused: back to the parameters the normal matrix was built at.
      for (int k = 1; k <= 5; ++k) par[static_cast<std::size_t>(k)] = old[static_cast<std::size_t>(k)];
      status = kFitWrongWay;
      chinew = chisq;
    } else {
      dchi = (chisq - chinew) / chinew;
      chisq = chinew;
      // Full step against the signed new value: a negative parameter never
      // passes, so a negative background keeps a run from ending here.
      bool small = true;
      for (int l = 1; l <= N; ++l)
        if (!(std::fabs(da[l]) <= eps * par[static_cast<std::size_t>(slot<kAllFitted>(list, l))]))
          small = false;
      if (small) status = kFitConverged;
    }
    if (status < 2 && dchi <= 0.001 * eps) status = kFitSettled;
    if (status < 2 && niter >= kFitIterationLimit) status = kFitMaxIter;
    ++niter;
  }
  out.status = status;
  out.niter = niter;

  // Uncertainties: diagonal of the inverse of the last factorised matrix,
  // one unit right-hand side at a time.
  double err[N + 1];
  for (int l = 1; l <= N; ++l) {
    for (int j = 1; j <= N; ++j) a[N + 1][static_cast<std::size_t>(j)] = 0;
    a[N + 1][static_cast<std::size_t>(l)] = 1;
    int flag = 0;
    gausselim(a, N, 2, flag);
    err[l] = std::sqrt(std::fabs(a[N + 1][static_cast<std::size_t>(l)]));
    if (!std::isfinite(err[l])) {
      out.zeroPivot = true;
      out.status = kFitWrongWay;
      return;
    }
  }
  for (int k = 1; k <= 5; ++k) dyda[static_cast<std::size_t>(k)] = 0;
  for (int l = 1; l <= N; ++l) {
    const auto k = static_cast<std::size_t>(slot<kAllFitted>(list, l));
    dyda[k] = err[l];
    fiterr[k] = err[l];
  }
}

}  // namespace

double cntsig(double n) { return std::sqrt(n) + 1; }

double gaussbg(ParamVector& fitpar, ParamVector& dyda, double x) {
  const Peak k = peakOf(fitpar);
  double d[6];
  const double f = modelWithDerivatives(k, x, d);
  for (int i = 1; i <= 5; ++i) dyda[static_cast<std::size_t>(i)] = d[i];
  return f;
}

double gaussbg(AnalysisState& st, double x) { return gaussbg(st.fitpar, st.dyda, x); }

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
                          const ParamVector& fitflag, ParamVector& fiterr, ParamVector& dyda) {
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

  switch (n) {
    case 5: fitloop<5, true>(counts, lo, fitpar, fiterr, dyda, list, out); break;
    case 4: fitloop<4, false>(counts, lo, fitpar, fiterr, dyda, list, out); break;
    case 3: fitloop<3, false>(counts, lo, fitpar, fiterr, dyda, list, out); break;
    case 2: fitloop<2, false>(counts, lo, fitpar, fiterr, dyda, list, out); break;
    case 1: fitloop<1, false>(counts, lo, fitpar, fiterr, dyda, list, out); break;
    default:  // nothing to fit: no step can lower the sum
      out.status = kFitWrongWay;
      out.niter = 0;
      break;
  }

  // Weighted chi-square at the final parameters; the model is evaluated once
  // more per point, so dyda ends with the derivatives at the last channel.
  const Peak k = peakOf(fitpar);
  double chi2 = 0;
  for (std::size_t i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + static_cast<int>(i));
    const double yi = static_cast<double>(counts[i]);
    const double sig = cntsig(yi);
    const double r = modelValue(k, x) - yi;
    chi2 = chi2 + r * r / (sig * sig);
  }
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

FitSummary fitgauss(AnalysisState& st, int lo, int hi) {
  if (lo < 1 || hi > kMaxChannels || hi - lo + 1 < 6) {
    FitSummary refused;
    refused.badRegion = true;
    return refused;
  }
  const std::span<const int32_t> counts(st.spektrum.data() + lo, static_cast<std::size_t>(hi - lo + 1));
  return fitGaussCounts(counts, lo, st.fitpar, st.fitflag, st.fiterr, st.dyda);
}

FitSummary fitgauss(Session& s, int lo, int hi) {
  const FitSummary r = fitgauss(s.st, lo, hi);
  if (r.badRegion) s.op.message(kBadBoundsMessage);
  if (r.zeroPivot) s.op.message(kZeroPivotMessage);
  return r;
}

}  // namespace ge
