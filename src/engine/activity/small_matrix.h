// Dense symmetric matrices of the few dozen rows that efficiency curves and
// line combinations need, solved by Cholesky factorisation.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace ge {

struct SymmetricMatrix {
  std::size_t n = 0;
  std::vector<double> a;  // row-major n x n, kept symmetric by the caller

  SymmetricMatrix() = default;
  explicit SymmetricMatrix(std::size_t size) : n(size), a(size * size, 0.0) {}
  double& operator()(std::size_t i, std::size_t j) { return a[i * n + j]; }
  double operator()(std::size_t i, std::size_t j) const { return a[i * n + j]; }
};

// The inverse of a symmetric positive definite matrix, or nothing when it is
// not positive definite (a pivot at or below 1e-300 times the largest diagonal).
std::optional<SymmetricMatrix> inverseSpd(const SymmetricMatrix& m);

// Generalised least squares: the b minimising (y - X b)' V^-1 (y - X b) for
// the design X (rows of `columns` values each), with cov(b) = (X' V^-1 X)^-1
// and chi2 the minimum. Nothing when V or X' V^-1 X is singular.
struct GlsFit {
  std::vector<double> b;
  SymmetricMatrix covariance;
  double chi2 = 0;
};
std::optional<GlsFit> generalisedLeastSquares(const std::vector<std::vector<double>>& x,
                                              const std::vector<double>& y, const SymmetricMatrix& v);

}  // namespace ge
