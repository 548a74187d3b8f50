#include "engine/peakfit/start_values.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/peakfit/dense_cholesky.h"
#include "engine/peakfit/tail_functions.h"

namespace ge::peakfit {

namespace {

struct Candidate {
  double position = 0;
  double significance = 0;
};

double countAt(const double* n, int npts, int i) { return n[std::clamp(i, 0, npts - 1)]; }

// Local maxima of the significance of the negative second derivative of the
// counts smoothed with a Gaussian of width `scale`, strongest first. The
// kernel sums to zero and is symmetric, so a straight background gives no
// response; the region is extended by its end values.
std::vector<Candidate> candidatesAt(const double* n, int lo, int npts, double scale) {
  const int half = static_cast<int>(std::ceil(3 * scale));
  std::vector<double> w(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (int m = -half; m <= half; ++m) {
    const double v = m / scale;
    w[static_cast<std::size_t>(m + half)] = (1 - v * v) * std::exp(-v * v / 2);
    sum += w[static_cast<std::size_t>(m + half)];
  }
  for (double& v : w) v -= sum / static_cast<double>(w.size());
  std::vector<double> response(static_cast<std::size_t>(npts)), significance(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) {
    double r = 0, var = 0;
    for (int m = -half; m <= half; ++m) {
      const double c = countAt(n, npts, i + m);
      const double k = w[static_cast<std::size_t>(m + half)];
      r += k * c;
      var += k * k * c;
    }
    response[static_cast<std::size_t>(i)] = r;
    significance[static_cast<std::size_t>(i)] = var > 0 ? r / std::sqrt(var) : 0.0;
  }
  std::vector<Candidate> out;
  for (int i = 0; i < npts; ++i) {
    const double s = significance[static_cast<std::size_t>(i)];
    const double left = i > 0 ? significance[static_cast<std::size_t>(i - 1)] : -1e300;
    const double right = i + 1 < npts ? significance[static_cast<std::size_t>(i + 1)] : -1e300;
    if (!(s > 0) || !(s > left) || !(s >= right)) continue;
    // A parabola through the response refines the position by a fraction of a channel.
    double offset = 0;
    if (i > 0 && i + 1 < npts) {
      const double a = response[static_cast<std::size_t>(i - 1)], b = response[static_cast<std::size_t>(i)],
                   c = response[static_cast<std::size_t>(i + 1)];
      const double d = a - 2 * b + c;
      if (d < 0) offset = std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
    }
    out.push_back({lo + i + offset, s});
  }
  std::sort(out.begin(), out.end(),
            [](const Candidate& a, const Candidate& b) { return a.significance > b.significance; });
  return out;
}

// A maximum of the smoothed second difference this many standard deviations
// high is taken for a peak rather than for noise.
constexpr double kClearSignificance = 3;

double topScore(const std::vector<Candidate>& c, int count) {
  double s = 0;
  for (int i = 0; i < count && i < static_cast<int>(c.size()); ++i) s += c[static_cast<std::size_t>(i)].significance;
  return s;
}

// Net counts smoothed with (1, 2, 1)/4: a Gaussian of width s becomes one of
// width sqrt(s^2 + 0.5).
constexpr double kSmoothingVariance = 0.5;

std::vector<double> smoothedNet(const double* n, const double* background, int npts) {
  std::vector<double> d(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) {
    const double a = countAt(n, npts, i - 1) - background[std::max(i - 1, 0)];
    const double b = n[i] - background[i];
    const double c = countAt(n, npts, i + 1) - background[std::min(i + 1, npts - 1)];
    d[static_cast<std::size_t>(i)] = (a + 2 * b + c) / 4;
  }
  return d;
}

// Distance from index i0 to where d first falls below `level` going in
// direction dir (+1 or -1), interpolated; negative when it never does.
double crossing(const std::vector<double>& d, int i0, int dir, double level) {
  const int npts = static_cast<int>(d.size());
  for (int i = i0 + dir; i >= 0 && i < npts; i += dir) {
    const double here = d[static_cast<std::size_t>(i)];
    if (here < level) {
      const double before = d[static_cast<std::size_t>(i - dir)];
      const double frac = before > here ? (before - level) / (before - here) : 0.5;
      return std::abs(i - i0) - 1 + frac;
    }
  }
  return -1;
}

// Width (channels) of the peak at index i0 of the smoothed net counts from its
// half-maximum crossings: the nearer one, since a neighbour widens the other.
double halfMaximumSigma(const std::vector<double>& d, int i0, double fallback) {
  const double height = d[static_cast<std::size_t>(i0)];
  if (!(height > 0)) return fallback;
  const double left = crossing(d, i0, -1, height / 2);
  const double right = crossing(d, i0, +1, height / 2);
  double halfWidth = -1;
  if (left > 0 && right > 0) halfWidth = std::min(left, right);
  else halfWidth = std::max(left, right);
  if (!(halfWidth > 0)) return fallback;
  const double smoothedSigma = halfWidth / (kFwhmPerSigma / 2);
  return std::sqrt(std::max(smoothedSigma * smoothedSigma - kSmoothingVariance, 0.25));
}

// Areas of Gaussians at the given centroids and widths that best match the
// net counts (linear least squares); each at least `minimum`.
std::vector<double> linearAreas(const std::vector<double>& net, int lo, const std::vector<double>& centroids,
                                const std::vector<double>& sigmas, const std::vector<double>& minimum) {
  const int peaks = static_cast<int>(centroids.size());
  const int npts = static_cast<int>(net.size());
  SymmetricMatrix a;  // only the peaks x peaks block is used
  double b[kMaxDim] = {};
  for (int j = 0; j < peaks; ++j)
    for (int k = 0; k <= j; ++k) a.m[j][k] = 0;
  // Unit-area Gaussians of every peak at every channel, peak by peak.
  std::vector<double> g(static_cast<std::size_t>(peaks) * static_cast<std::size_t>(npts));
  for (int j = 0; j < peaks; ++j) {
    double* gj = &g[static_cast<std::size_t>(j) * static_cast<std::size_t>(npts)];
    const double s = sigmas[static_cast<std::size_t>(j)];
    normalDensities(lo, npts, centroids[static_cast<std::size_t>(j)], s, gj);
    for (int i = 0; i < npts; ++i) gj[i] /= s;
  }
  auto at = [&](int j, int i) { return g[static_cast<std::size_t>(j) * static_cast<std::size_t>(npts) + static_cast<std::size_t>(i)]; };
  for (int i = 0; i < npts; ++i) {
    for (int j = 0; j < peaks; ++j) {
      const double gj = at(j, i);
      if (gj == 0) continue;
      b[j] += gj * net[static_cast<std::size_t>(i)];
      for (int k = 0; k <= j; ++k) a.m[j][k] += gj * at(k, i);
    }
  }
  std::vector<double> areas(static_cast<std::size_t>(peaks), 0.0);
  ScaledCholesky chol;
  if (chol.factor(a, peaks, 1e-10)) {
    double x[kMaxDim];
    chol.solve(b, x);
    for (int j = 0; j < peaks; ++j) areas[static_cast<std::size_t>(j)] = x[j];
  } else {
    // Peaks on top of one another: share what one peak would take.
    for (int j = 0; j < peaks; ++j)
      areas[static_cast<std::size_t>(j)] = a.m[j][j] > 0 ? b[j] / a.m[j][j] / peaks : 0.0;
  }
  for (int j = 0; j < peaks; ++j) {
    double& v = areas[static_cast<std::size_t>(j)];
    if (!(v >= minimum[static_cast<std::size_t>(j)])) v = minimum[static_cast<std::size_t>(j)];
  }
  return areas;
}

}  // namespace

std::vector<double> findPeaks(const double* n, int lo, int npts, int count, double sigmaHint) {
  if (npts < 3 || count < 1) return {};
  std::vector<double> scales;
  if (sigmaHint > 0) {
    scales.push_back(std::clamp(sigmaHint, 0.5, std::max(0.5, npts / 6.0)));
  } else {
    for (double s : {1.0, 2.0, 4.0})
      if (s == 1.0 || 6 * s <= npts) scales.push_back(s);
  }
  // The scale whose `count` best maxima are most significant, among the
  // scales that show `count` clear maxima (a close doublet is one maximum
  // at a coarse scale); any scale when none does.
  std::vector<Candidate> best;
  double bestScore = -1;
  bool bestClear = false;
  for (double s : scales) {
    std::vector<Candidate> c = candidatesAt(n, lo, npts, s);
    const bool clear = static_cast<int>(c.size()) >= count &&
                       c[static_cast<std::size_t>(count - 1)].significance >= kClearSignificance;
    const double score = topScore(c, count);
    if ((clear && !bestClear) || (clear == bestClear && score > bestScore)) {
      bestScore = score;
      bestClear = clear;
      best = std::move(c);
    }
  }
  std::vector<double> out;
  for (int i = 0; i < count && i < static_cast<int>(best.size()); ++i)
    out.push_back(best[static_cast<std::size_t>(i)].position);
  std::sort(out.begin(), out.end());
  return out;
}

void startParameters(const MultipletModel& model, const double* n, const std::vector<double>& centroids,
                     double startSigma, double* p) {
  const Layout& layout = model.layout();
  const int npts = model.size();
  const int lo = model.lo();
  // Background: a line through the means of a few channels at each end,
  // kept positive so that the first Poisson weights are finite.
  const int m = std::clamp(npts / 10, 1, 5);
  double left = 0, right = 0;
  for (int i = 0; i < m; ++i) {
    left += n[i];
    right += n[npts - 1 - i];
  }
  left = std::max(left / m, 0.5);
  right = std::max(right / m, 0.5);
  const double xLeft = lo + (m - 1) / 2.0, xRight = lo + npts - 1 - (m - 1) / 2.0;
  const double slope = xRight > xLeft ? (right - left) / (xRight - xLeft) : 0.0;
  for (int k = 0; k < layout.count; ++k) p[k] = 0;
  p[0] = left + slope * (model.reference() - xLeft);
  p[1] = slope;

  std::vector<double> background(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) background[static_cast<std::size_t>(i)] = left + slope * (lo + i - xLeft);
  const std::vector<double> smooth = smoothedNet(n, background.data(), npts);
  std::vector<double> net(static_cast<std::size_t>(npts));
  for (int i = 0; i < npts; ++i) net[static_cast<std::size_t>(i)] = n[i] - background[static_cast<std::size_t>(i)];

  const int peaks = layout.peaks;
  const double maxSigma = std::max(0.5, npts / 4.0);
  std::vector<double> sigmas(static_cast<std::size_t>(peaks)), heights(static_cast<std::size_t>(peaks));
  for (int j = 0; j < peaks; ++j) {
    const double c = centroids[static_cast<std::size_t>(j)];
    const int i0 = std::clamp(static_cast<int>(std::lround(c - lo)), 0, npts - 1);
    heights[static_cast<std::size_t>(j)] = std::max(smooth[static_cast<std::size_t>(i0)], 0.0);
    double s = startSigma > 0 ? startSigma : halfMaximumSigma(smooth, i0, 2.0);
    if (layout.widths == PeakWidths::Calibrated) {
      double perCentroid = 0;
      if (!model.calibratedSigma(c, s, perCentroid)) s = 1;
    }
    sigmas[static_cast<std::size_t>(j)] = std::clamp(s, 0.5, maxSigma);
  }
  if (layout.widths == PeakWidths::Shared) {
    double sum = 0, weight = 0;
    for (int j = 0; j < peaks; ++j) {
      sum += heights[static_cast<std::size_t>(j)] * sigmas[static_cast<std::size_t>(j)];
      weight += heights[static_cast<std::size_t>(j)];
    }
    const double shared = weight > 0 ? sum / weight : sigmas[0];
    std::fill(sigmas.begin(), sigmas.end(), shared);
    p[layout.sharedSigma] = shared;
  }
  // The smallest start area: about one standard deviation of the background
  // under the peak, so that a peak lost in the noise still starts positive.
  std::vector<double> minimum(static_cast<std::size_t>(peaks));
  for (int j = 0; j < peaks; ++j) {
    const double c = centroids[static_cast<std::size_t>(j)];
    const double under = std::max(background[static_cast<std::size_t>(std::clamp(static_cast<int>(std::lround(c - lo)), 0, npts - 1))], 0.5);
    minimum[static_cast<std::size_t>(j)] = std::max(1.0, std::sqrt(under * 2.5 * sigmas[static_cast<std::size_t>(j)]));
  }
  const std::vector<double> areas = linearAreas(net, lo, centroids, sigmas, minimum);
  for (int j = 0; j < peaks; ++j) {
    const PeakSlots& s = layout.peak[j];
    p[s.area] = areas[static_cast<std::size_t>(j)];
    p[s.centroid] = centroids[static_cast<std::size_t>(j)];
    if (s.sigma >= 0) p[s.sigma] = sigmas[static_cast<std::size_t>(j)];
    if (s.tailFraction >= 0) {
      p[s.tailFraction] = 0.05;
      p[s.tailLength] = sigmas[static_cast<std::size_t>(j)];
    }
    if (s.step >= 0) p[s.step] = 0;
  }
}

}  // namespace ge::peakfit
