// Small dense symmetric positive definite systems, as a peak fit's normal
// equations are: at most kMaxDim unknowns in fixed arrays, so that an
// iteration allocates nothing.
#pragma once

#include <cmath>
#include <cstddef>

namespace ge::peakfit {

// Largest system: a quadratic background and eight peaks with every
// per-peak parameter (area, centroid, width, tail fraction, tail length, step).
inline constexpr int kMaxDim = 3 + 8 * 6;

// A symmetric matrix of up to kMaxDim rows; element (r, c) is m[r][c].
struct SymmetricMatrix {
  double m[kMaxDim][kMaxDim];
};

// Cholesky factor of D A D with D = diag(1/sqrt(A_kk)) (Jacobi scaling): the
// scaled matrix has a unit diagonal, so one relative pivot threshold serves
// parameters of any unit (areas of 1e9 beside centroids of 1e3).
class ScaledCholesky {
 public:
  // Factorises the lower triangle (r >= c) of the leading n x n block of a.
  // Returns false, and leaves the factor unusable, when a diagonal element is
  // not positive and finite, or a pivot of the scaled matrix falls to
  // minPivot or below (the system is singular to working precision).
  bool factor(const SymmetricMatrix& a, int n, double minPivot = 1e-13) {
    n_ = n;
    for (int k = 0; k < n; ++k) {
      const double d = a.m[k][k];
      if (!(d > 0) || !std::isfinite(d)) return false;
      scale_[k] = 1 / std::sqrt(d);
    }
    for (int j = 0; j < n; ++j) {
      double pivot = a.m[j][j] * scale_[j] * scale_[j];
      for (int k = 0; k < j; ++k) pivot -= l_[j][k] * l_[j][k];
      if (!(pivot > minPivot)) return false;
      const double root = std::sqrt(pivot);
      l_[j][j] = root;
      for (int i = j + 1; i < n; ++i) {
        double v = a.m[i][j] * scale_[i] * scale_[j];
        for (int k = 0; k < j; ++k) v -= l_[i][k] * l_[j][k];
        l_[i][j] = v / root;
      }
    }
    return true;
  }

  // x = A^-1 b for the matrix last factorised (x may be b).
  void solve(const double* b, double* x) const {
    double y[kMaxDim];
    for (int i = 0; i < n_; ++i) {
      double v = b[i] * scale_[i];
      for (int k = 0; k < i; ++k) v -= l_[i][k] * y[k];
      y[i] = v / l_[i][i];
    }
    for (int i = n_ - 1; i >= 0; --i) {
      double v = y[i];
      for (int k = i + 1; k < n_; ++k) v -= l_[k][i] * y[k];
      y[i] = v / l_[i][i];
    }
    for (int i = 0; i < n_; ++i) x[i] = y[i] * scale_[i];
  }

  // The whole inverse A^-1 into `out` (both triangles).
  void inverse(SymmetricMatrix& out) const {
    double e[kMaxDim];
    double col[kMaxDim];
    for (int c = 0; c < n_; ++c) {
      for (int i = 0; i < n_; ++i) e[i] = i == c ? 1.0 : 0.0;
      solve(e, col);
      for (int r = 0; r < n_; ++r) out.m[r][c] = col[r];
    }
    // Symmetrise: the two triangles differ in the last bits.
    for (int r = 0; r < n_; ++r)
      for (int c = 0; c < r; ++c) out.m[r][c] = out.m[c][r] = (out.m[r][c] + out.m[c][r]) / 2;
  }

  int size() const { return n_; }

 private:
  double l_[kMaxDim][kMaxDim];
  double scale_[kMaxDim];
  int n_ = 0;
};

}  // namespace ge::peakfit
