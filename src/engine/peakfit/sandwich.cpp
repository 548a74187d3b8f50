#include "engine/peakfit/sandwich.h"

#include <cmath>
#include <cstddef>

#include "engine/peakfit/dense_cholesky.h"

namespace ge {

namespace {

// The classic model's height-to-area factor, sqrt(2 pi) to eight decimals.
constexpr double kLinePeakNorm = 2.50662827;

// Derivatives at channel x in the centred parametrisation (A, s, c, b1, b0 +
// b1 xm): the background columns u = x - xm and 1 keep J'J well conditioned
// for regions at channel 10000 as at channel 10. Returns the model value.
double rowAt(const LinePeakParameters& p, double x, double xm, double* d) {
  const double a = p[0], s = p[1], c = p[2];
  const double t = (x - c) / s;
  const double g = std::exp(-(t * t) / 2) / (kLinePeakNorm * s);
  d[0] = g;
  d[1] = a * g * (t * t - 1) / s;
  d[2] = a * g * t / s;
  d[3] = x - xm;
  d[4] = 1;
  return a * g + p[3] * x + p[4];
}

SandwichErrors none(const char* why) {
  SandwichErrors r;
  r.reason = why;
  return r;
}

}  // namespace

SandwichErrors sandwichErrors(int lo, int hi, const LinePeakParameters& fitted, const std::array<bool, 5>& free) {
  for (double v : fitted)
    if (!std::isfinite(v)) return none("a parameter is not finite");
  if (!(fitted[1] > 0)) return none("sigma is not positive");
  int slot[5];
  int n = 0;
  for (int k = 0; k < 5; ++k)
    if (free[static_cast<std::size_t>(k)]) slot[n++] = k;
  const long npts = static_cast<long>(hi) - lo + 1;
  if (n == 0 || npts <= n) return none("the region has too few channels");

  // Centring needs b0 free: with b0 held, b1's column must stay x itself.
  const double xm = free[4] ? (static_cast<double>(lo) + hi) / 2 : 0.0;
  peakfit::SymmetricMatrix bread{}, meat{};
  double d[5];
  for (long i = 0; i < npts; ++i) {
    const double x = static_cast<double>(lo + i);
    const double f = rowAt(fitted, x, xm, d);
    const double v = f > 0 ? f : 0.0;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b <= a; ++b) {
        const double jj = d[slot[a]] * d[slot[b]];
        bread.m[a][b] += jj;
        meat.m[a][b] += v * jj;
      }
  }
  peakfit::ScaledCholesky chol;
  if (!chol.factor(bread, n)) return none("J'J is singular");
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < a; ++b) meat.m[b][a] = meat.m[a][b];
  peakfit::SymmetricMatrix inv{};
  chol.inverse(inv);
  double centred[5][5] = {};
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      double s = 0;
      for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) s += inv.m[a][k] * meat.m[k][l] * inv.m[l][b];
      centred[slot[a]][slot[b]] = s;
    }
  // Back to b0 at channel 0: b0 = b0' - xm b1, so the b0 row and column pick
  // up -xm times the b1 ones (a held b1 contributes nothing).
  double t[5][5] = {};
  for (int k = 0; k < 5; ++k) t[k][k] = 1;
  t[4][3] = -xm;
  SandwichErrors r;
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) {
      double s = 0;
      for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 5; ++l) s += t[a][k] * centred[k][l] * t[b][l];
      r.covariance[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = s;
    }
  for (int a = 0; a < 5; ++a) {
    const double v = r.covariance[static_cast<std::size_t>(a)][static_cast<std::size_t>(a)];
    r.err[static_cast<std::size_t>(a)] = std::sqrt(v > 0 ? v : 0.0);
  }
  for (const auto& row : r.covariance)
    for (double v : row)
      if (!std::isfinite(v)) return none("the covariance is beyond the range of numbers");
  r.ok = true;
  return r;
}

}  // namespace ge
