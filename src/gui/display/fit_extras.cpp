#include "gui/display/fit_extras.h"

#include <cmath>

#include "engine/calibration/energy_calibration.h"

namespace ge::gui {

namespace {

constexpr double kSqrtTwoPi = 2.50662827;  // the model's own constant
constexpr int kN = 5;
using Matrix = std::array<std::array<double, kN>, kN>;

// Gauss-Jordan with partial pivoting; false for a singular matrix.
bool invert(Matrix& a) {
  Matrix inv{};
  for (int i = 0; i < kN; ++i) inv[i][i] = 1;
  for (int col = 0; col < kN; ++col) {
    int pivot = col;
    for (int r = col + 1; r < kN; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    if (!(std::abs(a[pivot][col]) > 0)) return false;
    std::swap(a[pivot], a[col]);
    std::swap(inv[pivot], inv[col]);
    const double d = a[col][col];
    for (int k = 0; k < kN; ++k) {
      a[col][k] /= d;
      inv[col][k] /= d;
    }
    for (int r = 0; r < kN; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      if (f == 0) continue;
      for (int k = 0; k < kN; ++k) {
        a[r][k] -= f * a[col][k];
        inv[r][k] -= f * inv[col][k];
      }
    }
  }
  a = inv;
  return true;
}

}  // namespace

double peakModel(const PeakParameters& p, double x, std::array<double, 5>* derivatives) {
  const double area = p[0];
  const double s = p[1];
  const double t = (x - p[2]) / s;
  const double g = std::exp(-0.5 * t * t) / (kSqrtTwoPi * s);
  if (derivatives) {
    (*derivatives)[0] = g;
    (*derivatives)[1] = area * g * (t * t - 1) / s;
    (*derivatives)[2] = area * g * t / s;
    (*derivatives)[3] = x;
    (*derivatives)[4] = 1;
  }
  return area * g + p[3] * x + p[4];
}

std::optional<PeakParameters> sandwichErrors(std::span<const int32_t> counts, int lo, int hi,
                                             const PeakParameters& p) {
  if (lo < 0 || hi >= static_cast<int>(counts.size()) || hi - lo + 1 < kN + 1) return std::nullopt;
  if (!(p[1] != 0) || !std::isfinite(p[1])) return std::nullopt;
  // The background columns about the region's middle: the same linear span
  // (so the same covariance of area, sigma and centroid), far better conditioned.
  const double mid = 0.5 * (lo + hi);
  Matrix jtj{};
  Matrix meat{};
  for (int x = lo; x <= hi; ++x) {
    std::array<double, 5> d{};
    const double f = peakModel(p, x, &d);
    d[3] = x - mid;
    const double w = std::max(f, 0.0);
    for (int i = 0; i < kN; ++i)
      for (int k = 0; k < kN; ++k) {
        jtj[i][k] += d[i] * d[k];
        meat[i][k] += w * d[i] * d[k];
      }
  }
  Matrix inv = jtj;
  if (!invert(inv)) return std::nullopt;
  PeakParameters errors{};
  for (int i = 0; i < kN; ++i) {
    // (inv * meat * inv)[i][i]
    double v = 0;
    for (int a = 0; a < kN; ++a)
      for (int b = 0; b < kN; ++b) v += inv[i][a] * meat[a][b] * inv[b][i];
    if (!std::isfinite(v) || v < 0) return std::nullopt;
    errors[static_cast<std::size_t>(i)] = std::sqrt(v);
  }
  return errors;
}

FitExtras fitExtras(std::span<const int32_t> counts, int lo, int hi, const PeakParameters& p,
                    double aa, double bb, double cc, bool calibrated, double sigmaKev) {
  FitExtras e;
  e.calibrated = calibrated;
  const double c = p[2];
  const EnergyCalibration cal{aa, bb, cc};
  e.energyKev = energyOfChannel(cal, c);
  e.fwhmKev = 2 * std::sqrt(2 * std::log(2.0)) * std::abs(sigmaKev);
  e.errors = sandwichErrors(counts, lo, hi, p);
  if (e.errors) e.energyErrorKev = std::abs(localSlope(cal, c)) * (*e.errors)[2];
  return e;
}

}  // namespace ge::gui
