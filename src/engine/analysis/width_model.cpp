#include "engine/analysis/width_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

struct Span {
  double from = 0, to = 0;
};

// True when FWHM^2 stays positive and does not fall anywhere in the span.
bool physical(const WidthModel& m, const Span& span) {
  for (int k = 0; k <= 40; ++k) {
    const double x = span.from + (span.to - span.from) * k / 40;
    if (!(m.w0 + m.w1 * x + m.w2 * x * x > 0)) return false;
    if (m.w1 + 2 * m.w2 * x < 0) return false;
  }
  return true;
}

// FWHM^2 = floor + w1 (x - from): a straight line held to a small positive
// width at the span's start, for points whose free line would reach zero
// inside the span (noise in a few widths, or a span far below them).
bool solveHeld(const std::vector<WidthPoint>& pts, const Span& span, double floor2, WidthModel& out) {
  double num = 0, den = 0;
  for (const auto& q : pts) {
    const double y = q.fwhm * q.fwhm - floor2;
    const double sy = 2 * q.fwhm * q.fwhmErr;
    const double w = 1 / (sy * sy);
    const double t = q.x - span.from;
    num += w * t * y;
    den += w * t * t;
  }
  if (!(den > 0)) return false;
  const double w1 = std::max(num / den, 0.0);
  out.w1 = w1;
  out.w0 = floor2 - w1 * span.from;
  out.w2 = 0;
  return std::isfinite(out.w0) && std::isfinite(out.w1);
}

// degree 0, 1, 2; -1 is the held straight line.
std::optional<Fit> fitDegree(const std::vector<WidthPoint>& pts, int degree, const Span& span) {
  Fit f;
  double minF = pts.front().fwhm;
  for (const auto& q : pts) minF = std::min(minF, q.fwhm);
  const bool ok = degree >= 0 ? solveDegree(pts, degree, f.model)
                              : solveHeld(pts, span, 0.25 * minF * minF, f.model);
  if (!ok) return std::nullopt;
  // A peak's width never shrinks with its energy (electronic noise, charge
  // statistics and collection all add); a model that shrinks over the span
  // was drawn by noise in a few widths, and a lower degree describes them.
  if (!physical(f.model, span)) return std::nullopt;
  f.model.minFwhm = 0.5 * minF;
  for (const auto& q : pts) f.pulls.push_back((f.model.fwhm(q.x) - q.fwhm) / q.fwhmErr);
  return f;
}

}  // namespace

std::optional<WidthModel> fitWidthModel(std::vector<WidthPoint> points, std::optional<double> spanFrom,
                                        std::optional<double> spanTo) {
  std::erase_if(points, [](const WidthPoint& q) {
    return !(q.fwhm > 0) || !(q.fwhmErr > 0) || !std::isfinite(q.x) || !std::isfinite(q.fwhm) ||
           !std::isfinite(q.fwhmErr);
  });
  while (!points.empty()) {
    const int n = static_cast<int>(points.size());
    Span span{points.front().x, points.front().x};
    for (const auto& q : points) {
      span.from = std::min(span.from, q.x);
      span.to = std::max(span.to, q.x);
    }
    if (spanFrom && std::isfinite(*spanFrom)) span.from = std::min(span.from, *spanFrom);
    if (spanTo && std::isfinite(*spanTo)) span.to = std::max(span.to, *spanTo);
    // Highest degree first; the held line comes after the free one.
    std::vector<int> order;
    if (n >= 8) order.push_back(2);
    if (n >= 2) order.insert(order.end(), {1, -1});
    order.push_back(0);
    std::optional<Fit> f;
    for (std::size_t i = 0; i < order.size() && !f; ++i) f = fitDegree(points, order[i], span);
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
