#include "engine/analysis/linear_solve.h"

#include <cmath>
#include <cstddef>

namespace ge {

namespace {

// Cholesky factor in place (lower triangle); false if not positive definite.
bool cholesky(std::vector<double>& a, int n) {
  for (int j = 0; j < n; ++j) {
    double d = a[static_cast<std::size_t>(j * n + j)];
    for (int k = 0; k < j; ++k) d -= a[static_cast<std::size_t>(j * n + k)] * a[static_cast<std::size_t>(j * n + k)];
    if (!(d > 0) || !std::isfinite(d)) return false;
    const double l = std::sqrt(d);
    a[static_cast<std::size_t>(j * n + j)] = l;
    for (int i = j + 1; i < n; ++i) {
      double s = a[static_cast<std::size_t>(i * n + j)];
      for (int k = 0; k < j; ++k) s -= a[static_cast<std::size_t>(i * n + k)] * a[static_cast<std::size_t>(j * n + k)];
      a[static_cast<std::size_t>(i * n + j)] = s / l;
    }
  }
  return true;
}

void substitute(const std::vector<double>& l, std::vector<double>& b, int n) {
  for (int i = 0; i < n; ++i) {
    double s = b[static_cast<std::size_t>(i)];
    for (int k = 0; k < i; ++k) s -= l[static_cast<std::size_t>(i * n + k)] * b[static_cast<std::size_t>(k)];
    b[static_cast<std::size_t>(i)] = s / l[static_cast<std::size_t>(i * n + i)];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = b[static_cast<std::size_t>(i)];
    for (int k = i + 1; k < n; ++k) s -= l[static_cast<std::size_t>(k * n + i)] * b[static_cast<std::size_t>(k)];
    b[static_cast<std::size_t>(i)] = s / l[static_cast<std::size_t>(i * n + i)];
  }
}

}  // namespace

bool solveSymmetric(std::vector<double> a, std::vector<double>& b, int n) {
  if (!cholesky(a, n)) return false;
  substitute(a, b, n);
  return true;
}

bool invertSymmetric(const std::vector<double>& a, std::vector<double>& inverse, int n) {
  std::vector<double> l = a;
  if (!cholesky(l, n)) return false;
  inverse.assign(static_cast<std::size_t>(n * n), 0.0);
  std::vector<double> col(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) col[static_cast<std::size_t>(i)] = i == j ? 1.0 : 0.0;
    substitute(l, col, n);
    for (int i = 0; i < n; ++i) inverse[static_cast<std::size_t>(i * n + j)] = col[static_cast<std::size_t>(i)];
  }
  return true;
}

}  // namespace ge
