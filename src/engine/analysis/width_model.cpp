#include "engine/analysis/width_model.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/linear_solve.h"

namespace ge {

double WidthModel::fwhm(double x) const {
  const double v = w0 + w1 * x + w2 * x * x;
  const double f = v > 0 ? std::sqrt(v) : 0.0;
  return std::isfinite(f) ? std::max(f, minFwhm) : minFwhm;
}

namespace {

struct Fit {
  WidthModel model;
  std::vector<double> pulls;
};

// Weighted least squares of FWHM^2 = w0 + w1 x + w2 x^2.
bool solveDegree(const std::vector<WidthPoint>& pts, int degree, WidthModel& out) {
  const int p = degree + 1;
  // Scale x so that the normal equations stay well conditioned for any range.
  double xmax = 1;
  for (const auto& q : pts) xmax = std::max(xmax, std::abs(q.x));
  std::vector<double> a(static_cast<std::size_t>(p * p), 0.0), b(static_cast<std::size_t>(p), 0.0);
  for (const auto& q : pts) {
    const double y = q.fwhm * q.fwhm;
    const double sy = 2 * q.fwhm * q.fwhmErr;
    const double w = 1 / (sy * sy);
    const double t = q.x / xmax;
    const double basis[3] = {1, t, t * t};
    for (int i = 0; i < p; ++i) {
      b[static_cast<std::size_t>(i)] += w * basis[i] * y;
      for (int j = 0; j < p; ++j) a[static_cast<std::size_t>(i * p + j)] += w * basis[i] * basis[j];
    }
  }
  if (!solveSymmetric(a, b, p)) return false;
  out.w0 = b[0];
  out.w1 = p > 1 ? b[1] / xmax : 0;
  out.w2 = p > 2 ? b[2] / (xmax * xmax) : 0;
  return std::isfinite(out.w0) && std::isfinite(out.w1) && std::isfinite(out.w2);
}

std::optional<Fit> fitDegree(const std::vector<WidthPoint>& pts, int degree) {
  Fit f;
  if (!solveDegree(pts, degree, f.model)) return std::nullopt;
  double lo = pts.front().x, hi = pts.front().x, minF = pts.front().fwhm;
  for (const auto& q : pts) {
    lo = std::min(lo, q.x);
    hi = std::max(hi, q.x);
    minF = std::min(minF, q.fwhm);
  }
  // A peak's width never shrinks with its energy (electronic noise, charge
  // statistics and collection all add); a model that shrinks over the points
  // was drawn by noise in a few widths, and a lower degree describes them.
  for (int k = 0; k <= 20; ++k) {
    const double x = lo + (hi - lo) * k / 20;
    if (f.model.w0 + f.model.w1 * x + f.model.w2 * x * x <= 0) return std::nullopt;
    if (f.model.w1 + 2 * f.model.w2 * x < 0) return std::nullopt;
  }
  f.model.minFwhm = 0.5 * minF;
  for (const auto& q : pts) f.pulls.push_back((f.model.fwhm(q.x) - q.fwhm) / q.fwhmErr);
  return f;
}

}  // namespace

std::optional<WidthModel> fitWidthModel(std::vector<WidthPoint> points) {
  std::erase_if(points, [](const WidthPoint& q) {
    return !(q.fwhm > 0) || !(q.fwhmErr > 0) || !std::isfinite(q.x) || !std::isfinite(q.fwhm) ||
           !std::isfinite(q.fwhmErr);
  });
  while (!points.empty()) {
    const int n = static_cast<int>(points.size());
    int degree = n >= 8 ? 2 : n >= 2 ? 1 : 0;
    std::optional<Fit> f;
    for (; degree >= 0 && !f; --degree) f = fitDegree(points, degree);
    if (!f) return std::nullopt;
    // Leave out the worst point while it is far off and enough remain.
    std::size_t worst = 0;
    for (std::size_t i = 1; i < f->pulls.size(); ++i)
      if (std::abs(f->pulls[i]) > std::abs(f->pulls[worst])) worst = i;
    if (n > 3 && std::abs(f->pulls[worst]) > 4) {
      points.erase(points.begin() + static_cast<std::ptrdiff_t>(worst));
      continue;
    }
    return f->model;
  }
  return std::nullopt;
}

WidthModel transformWidthModel(const WidthModel& m, double a, double b) {
  // FWHM_u(u) = b * FWHM_x(x) with x = (u - a) / b.
  WidthModel r;
  const double b2 = b * b;
  r.w2 = m.w2;
  r.w1 = b * m.w1 - 2 * a * m.w2;
  r.w0 = b2 * m.w0 - a * b * m.w1 + a * a * m.w2;
  r.minFwhm = m.minFwhm * b;
  return r;
}

}  // namespace ge
