#include "engine/analysis/peak_search.h"

#include <algorithm>
#include <cmath>

namespace ge {

namespace {

int halfWidthFor(double fwhm) { return std::max(1, static_cast<int>(std::lround(0.6 * fwhm))); }

std::vector<double> prefixSums(const std::vector<double>& v) {
  std::vector<double> p(v.size() + 1, 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) p[i + 1] = p[i] + v[i];
  return p;
}

double llsForward(double y) { return std::log(std::log(std::sqrt(std::max(y, 0.0) + 1) + 1) + 1); }
double llsInverse(double v) {
  const double a = std::exp(std::exp(v) - 1) - 1;
  return std::max(a * a - 1, 0.0);
}

}  // namespace

std::vector<double> snipContinuum(const std::vector<double>& counts, const WidthModel& fwhmChannels) {
  const int n = static_cast<int>(counts.size());
  if (n == 0) return {};
  const auto prefix = prefixSums(counts);
  std::vector<double> v(counts.size());
  std::vector<int> window(counts.size());
  int maxWindow = 1;
  for (int i = 0; i < n; ++i) {
    const double f = fwhmChannels.fwhm(i + 1.0);
    const int h = std::max(0, static_cast<int>(std::lround(0.25 * f)));
    const int lo = std::max(0, i - h), hi = std::min(n - 1, i + h);
    const double mean = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
    v[i] = llsForward(std::isfinite(mean) ? mean : 0.0);
    window[i] = std::clamp(static_cast<int>(std::ceil(2.0 * f)) + h, 1, 2000);
    maxWindow = std::max(maxWindow, window[i]);
  }
  // Increasing clipping windows: narrow structure goes first, so a peak on a
  // steep slope is not left as a shoulder (Morhac's ordering).
  std::vector<double> next(v);
  for (int p = 1; p <= maxWindow; ++p) {
    for (int i = p; i < n - p; ++i) {
      if (p > window[i]) continue;
      const double mid = 0.5 * (v[i - p] + v[i + p]);
      next[i] = std::min(v[i], mid);
    }
    std::swap(v, next);
    std::copy(v.begin(), v.end(), next.begin());
  }
  std::vector<double> out(counts.size());
  for (int i = 0; i < n; ++i) out[i] = llsInverse(v[i]);
  return out;
}

std::vector<PeakCandidate> searchPeaks(const std::vector<double>& signal, const std::vector<double>& variance,
                                       const WidthModel& fwhmChannels, double threshold) {
  const int n = static_cast<int>(std::min(signal.size(), variance.size()));
  std::vector<PeakCandidate> out;
  if (n < 3) return out;
  const auto ps = prefixSums(signal);
  const auto pv = prefixSums(variance);
  std::vector<double> sig(static_cast<std::size_t>(n), 0.0);
  std::vector<int> half(static_cast<std::size_t>(n), 1);
  for (int i = 0; i < n; ++i) {
    const int h = halfWidthFor(fwhmChannels.fwhm(i + 1.0));
    half[i] = h;
    const int nc = 2 * h + 1;
    const int ns = std::max(1, (nc + 1) / 2);
    const int lo = i - h - ns, hi = i + h + ns;
    if (lo < 0 || hi >= n) continue;
    const double centre = ps[i + h + 1] - ps[i - h];
    const double sides = (ps[i - h] - ps[lo]) + (ps[hi + 1] - ps[i + h + 1]);
    const double r = static_cast<double>(nc) / (2.0 * ns);
    const double s = centre - r * sides;
    const double vc = pv[i + h + 1] - pv[i - h];
    const double vs = (pv[i - h] - pv[lo]) + (pv[hi + 1] - pv[i + h + 1]);
    // A window with no counts at all has an unknown variance; one count is
    // the least that can be there without the filter dividing by nothing.
    const double var = std::max(vc + r * r * vs, 1.0);
    const double z = s / std::sqrt(var);
    sig[i] = std::isfinite(z) ? z : 0.0;
  }
  for (int i = 0; i < n; ++i) {
    if (!(sig[i] >= threshold)) continue;
    const int h = half[i];
    bool isMax = true;
    for (int j = std::max(0, i - h); j <= std::min(n - 1, i + h) && isMax; ++j)
      if (sig[j] > sig[i] || (sig[j] == sig[i] && j < i)) isMax = false;
    if (isMax) out.push_back({i + 1, sig[i], fwhmChannels.fwhm(i + 1.0)});
  }
  return out;
}

std::vector<PeakCandidate> searchPeaks(const std::vector<double>& counts, const WidthModel& fwhmChannels,
                                       double threshold) {
  std::vector<double> var(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) var[i] = std::max(counts[i], 0.0);
  return searchPeaks(counts, var, fwhmChannels, threshold);
}

std::vector<PeakCandidate> searchPeaksAnyWidth(const std::vector<double>& counts, double threshold) {
  std::vector<PeakCandidate> all;
  for (double f = 1.5; f <= 64; f *= 1.5) {
    WidthModel m;
    m.w0 = f * f;
    m.minFwhm = f;
    for (const auto& c : searchPeaks(counts, m, threshold)) all.push_back(c);
  }
  // Strongest first; a weaker one within the stronger's FWHM is the same peak
  // seen through another filter.
  std::sort(all.begin(), all.end(),
            [](const PeakCandidate& a, const PeakCandidate& b) { return a.significance > b.significance; });
  std::vector<PeakCandidate> kept;
  for (const auto& c : all) {
    bool near = false;
    for (const auto& k : kept)
      if (std::abs(k.channel - c.channel) < std::max(k.fwhm, c.fwhm)) near = true;
    if (!near) kept.push_back(c);
  }
  // A peak far above its continuum is about as significant through any
  // filter wider than itself (its significance is near the square root of its
  // counts), and a filter that spans two neighbours adds them up: the most
  // significant filter can be many times too broad, off-centre on a tail or
  // between two peaks. The narrowest filter inside it that sees a peak
  // nearly as well (two thirds of the significance) gives the width and
  // place. A start a little too narrow costs the width fit an iteration; one
  // too broad puts several peaks into one region.
  for (auto& k : kept) {
    const PeakCandidate best = k;
    for (const auto& c : all)
      if (c.significance >= (2.0 / 3.0) * best.significance && std::abs(c.channel - best.channel) <= 0.6 * best.fwhm &&
          (c.fwhm < k.fwhm || (c.fwhm == k.fwhm && c.significance > k.significance)))
        k = {c.channel, c.significance, c.fwhm};
  }
  // Two broad candidates may now stand on one peak.
  std::sort(kept.begin(), kept.end(),
            [](const PeakCandidate& a, const PeakCandidate& b) { return a.significance > b.significance; });
  std::vector<PeakCandidate> distinct;
  for (const auto& c : kept)
    if (std::none_of(distinct.begin(), distinct.end(),
                     [&](const PeakCandidate& d) { return std::abs(d.channel - c.channel) < std::max(d.fwhm, c.fwhm); }))
      distinct.push_back(c);
  kept = std::move(distinct);
  std::sort(kept.begin(), kept.end(), [](const PeakCandidate& a, const PeakCandidate& b) { return a.channel < b.channel; });
  return kept;
}

}  // namespace ge
