#include "engine/activity/small_matrix.h"

#include <algorithm>
#include <cmath>

namespace ge {

namespace {

// In-place lower Cholesky factor L (L L' = m) in the lower triangle.
bool cholesky(SymmetricMatrix& m) {
  double largest = 0;
  for (std::size_t i = 0; i < m.n; ++i) largest = std::max(largest, std::abs(m(i, i)));
  for (std::size_t j = 0; j < m.n; ++j) {
    double d = m(j, j);
    for (std::size_t k = 0; k < j; ++k) d -= m(j, k) * m(j, k);
    if (!(d > 1e-300 * largest) || !std::isfinite(d)) return false;
    const double l = std::sqrt(d);
    m(j, j) = l;
    for (std::size_t i = j + 1; i < m.n; ++i) {
      double s = m(i, j);
      for (std::size_t k = 0; k < j; ++k) s -= m(i, k) * m(j, k);
      m(i, j) = s / l;
    }
  }
  return true;
}

}  // namespace

std::optional<SymmetricMatrix> inverseSpd(const SymmetricMatrix& m) {
  // Equilibrate first so that rows of very different scale (activities and
  // relative uncertainties side by side) do not spoil the factorisation.
  std::vector<double> scale(m.n);
  for (std::size_t i = 0; i < m.n; ++i) {
    if (!(m(i, i) > 0)) return std::nullopt;
    scale[i] = 1 / std::sqrt(m(i, i));
  }
  SymmetricMatrix l(m.n);
  for (std::size_t i = 0; i < m.n; ++i)
    for (std::size_t j = 0; j < m.n; ++j) l(i, j) = m(i, j) * scale[i] * scale[j];
  if (!cholesky(l)) return std::nullopt;
  // Columns of L^-1 by forward substitution, then inverse = L^-T L^-1.
  SymmetricMatrix linv(m.n);
  for (std::size_t c = 0; c < m.n; ++c) {
    for (std::size_t i = c; i < m.n; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (std::size_t k = c; k < i; ++k) s -= l(i, k) * linv(k, c);
      linv(i, c) = s / l(i, i);
    }
  }
  SymmetricMatrix inv(m.n);
  for (std::size_t i = 0; i < m.n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double s = 0;
      for (std::size_t k = i; k < m.n; ++k) s += linv(k, i) * linv(k, j);
      inv(i, j) = inv(j, i) = s * scale[i] * scale[j];
    }
  return inv;
}

std::optional<GlsFit> generalisedLeastSquares(const std::vector<std::vector<double>>& x,
                                              const std::vector<double>& y, const SymmetricMatrix& v) {
  const std::size_t n = y.size();
  if (n == 0 || x.size() != n || v.n != n) return std::nullopt;
  const std::size_t p = x[0].size();
  const auto vinv = inverseSpd(v);
  if (!vinv) return std::nullopt;
  // Normal equations X' V^-1 X b = X' V^-1 y.
  std::vector<double> vx(n * p, 0.0), vy(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k) {
      const double w = (*vinv)(i, k);
      vy[i] += w * y[k];
      for (std::size_t c = 0; c < p; ++c) vx[i * p + c] += w * x[k][c];
    }
  SymmetricMatrix normal(p);
  std::vector<double> rhs(p, 0.0);
  for (std::size_t r = 0; r < p; ++r) {
    for (std::size_t c = 0; c < p; ++c) {
      double s = 0;
      for (std::size_t i = 0; i < n; ++i) s += x[i][r] * vx[i * p + c];
      normal(r, c) = s;
    }
    for (std::size_t i = 0; i < n; ++i) rhs[r] += x[i][r] * vy[i];
  }
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t c = 0; c < r; ++c) normal(r, c) = normal(c, r) = 0.5 * (normal(r, c) + normal(c, r));
  auto cov = inverseSpd(normal);
  if (!cov) return std::nullopt;
  GlsFit fit;
  fit.b.assign(p, 0.0);
  for (std::size_t r = 0; r < p; ++r)
    for (std::size_t c = 0; c < p; ++c) fit.b[r] += (*cov)(r, c) * rhs[c];
  std::vector<double> res(n);
  for (std::size_t i = 0; i < n; ++i) {
    double f = 0;
    for (std::size_t c = 0; c < p; ++c) f += x[i][c] * fit.b[c];
    res[i] = y[i] - f;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < n; ++k) fit.chi2 += res[i] * (*vinv)(i, k) * res[k];
  fit.covariance = std::move(*cov);
  return fit;
}

}  // namespace ge
