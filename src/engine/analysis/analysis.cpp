#include "engine/analysis/analysis.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/auto_calibration.h"
#include "engine/analysis/peak_search.h"
#include "engine/analysis/width_model.h"
#include "engine/library/library_reader.h"
#include "engine/peakfit/multiplet_model.h"

namespace ge {

const char* calibrationSourceName(CalibrationSource s) {
  switch (s) {
    case CalibrationSource::None: return "none";
    case CalibrationSource::Given: return "given";
    case CalibrationSource::File: return "file";
    case CalibrationSource::Auto: return "auto";
  }
  return "none";
}

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;
constexpr int32_t kMaxChannels = 30000;
constexpr std::size_t kMaxPeaksPerRegion = 8;
// Neighbours closer than this many FWHM are fitted together; a region reaches
// this many FWHM beyond its outer peaks.
constexpr double kGroupFwhm = 3.0, kRegionMarginFwhm = 2.0;
// Candidates are taken a little below the threshold: the fit, not the filter,
// decides, and the fit sees more of a peak than the filter does.
constexpr double kCandidateFraction = 0.8;
// Relative shape error of a fitted peak allowed for when the residuals are
// searched, so that the tails of a strong peak are not taken for hidden peaks.
constexpr double kShapeError = 0.05;

struct Cal {
  double aa = 1, bb = 0, cc = 0;
  double energy(double ch) const { return aa * ch + bb + cc * ch * ch; }
  double slope(double ch) const { return aa + 2 * cc * ch; }
};

struct WorkPeak {
  RegionFitPeak fit;
  double significance = 0;
  int32_t first = 0, last = 0;
  bool multiplet = false;
};

struct Context {
  const std::vector<int32_t>* counts = nullptr;
  std::vector<double> y;
  double threshold = 3;
  RegionFitter fitter;
  // Channels where the width model rests on measured widths; beyond them it
  // is an extrapolation, and a region there fits its own common width.
  double widthKnownFrom = -1e300, widthKnownTo = 1e300;
  // The detector's low-energy tail, measured on the strong peaks; every
  // region is fitted with it (0: the peaks showed none).
  double tailFraction = 0, tailSigmas = 1.5;
};

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// ---- regions ---------------------------------------------------------------

std::vector<std::vector<double>> groupCentroids(std::vector<double> centroids, const WidthModel& w) {
  std::sort(centroids.begin(), centroids.end());
  std::vector<std::vector<double>> groups;
  for (double c : centroids) {
    if (!groups.empty() && groups.back().size() < kMaxPeaksPerRegion &&
        c - groups.back().back() < kGroupFwhm * w.fwhm(0.5 * (c + groups.back().back())))
      groups.back().push_back(c);
    else
      groups.push_back({c});
  }
  return groups;
}

// How far below a peak its tail reaches, in FWHM: about four tail lengths.
double tailReachFwhm(double tailFraction, double tailSigmas) {
  return tailFraction > 0 ? std::min(4.0, 4 * tailSigmas / kFwhmPerSigma) : 0.0;
}

RegionFitRequest regionFor(const std::vector<double>& group, const WidthModel& w, int32_t n, bool fitWidth,
                           double lowExtraFwhm = 0) {
  RegionFitRequest rq;
  const double lo = group.front() - (kRegionMarginFwhm + lowExtraFwhm) * w.fwhm(group.front());
  const double hi = group.back() + kRegionMarginFwhm * w.fwhm(group.back());
  rq.firstChannel = std::clamp<int32_t>(static_cast<int32_t>(std::floor(lo)), 1, n);
  rq.lastChannel = std::clamp<int32_t>(static_cast<int32_t>(std::ceil(hi)), 1, n);
  // Enough channels for the background and every peak.
  const int32_t need = static_cast<int32_t>(2 * group.size() + 4);
  while (rq.lastChannel - rq.firstChannel + 1 < need && (rq.firstChannel > 1 || rq.lastChannel < n)) {
    if (rq.firstChannel > 1) --rq.firstChannel;
    if (rq.lastChannel < n) ++rq.lastChannel;
  }
  rq.centroids = group;
  for (double c : group) rq.sigmas.push_back(w.fwhm(c) / kFwhmPerSigma);
  rq.fitWidth = fitWidth;
  return rq;
}

// True when the detector's tail holds more counts in the region than the
// counts' own noise: below that a Gaussian describes the peaks as well, and
// its fit is several times cheaper. The net counts are the region's less a
// straight line through the means of its three outer channels on each side.
bool tailShows(const Context& cx, const RegionFitRequest& rq) {
  const int32_t a = rq.firstChannel, b = rq.lastChannel;
  if (b - a < 8) return true;
  double total = 0;
  for (int32_t ch = a; ch <= b; ++ch) total += cx.y[static_cast<std::size_t>(ch - 1)];
  double left = 0, right = 0;
  for (int k = 0; k < 3; ++k) {
    left += cx.y[static_cast<std::size_t>(a - 1 + k)];
    right += cx.y[static_cast<std::size_t>(b - 1 - k)];
  }
  const double net = total - 0.5 * (left + right) / 3 * (b - a + 1);
  return cx.tailFraction * net > 2 * std::sqrt(std::max(total, 1.0));
}

// A region's request with the detector's tail where it shows (its region
// reaches over the tail in any case, so that a fit with and one without it
// see the same channels).
RegionFitRequest tailedRegion(const Context& cx, const std::vector<double>& group, const WidthModel& w, bool fitWidth) {
  auto rq = regionFor(group, w, static_cast<int32_t>(cx.y.size()), fitWidth, tailReachFwhm(cx.tailFraction, cx.tailSigmas));
  if (cx.tailFraction > 0 && tailShows(cx, rq)) {
    rq.tailFraction = cx.tailFraction;
    rq.tailSigmas = cx.tailSigmas;
  }
  return rq;
}

// A Gaussian is not the exact shape of a real peak (low-energy tails,
// steps): a small peak on the flank of a large one may be nothing but that
// difference. Each peak's area uncertainty therefore takes, besides the
// fit's, the shape error of its neighbours weighted by how much they overlap
// it (the overlap integral of two Gaussians, exp(-d^2 / 4 sigma^2)).
void allowForShape(std::vector<WorkPeak>& peaks) {
  for (auto& p : peaks) {
    double shape2 = 0;
    for (const auto& q : peaks) {
      if (&p == &q) continue;
      const double s = std::max(0.5 * (p.fit.sigma + q.fit.sigma), 1e-3);
      const double d = p.fit.centroid - q.fit.centroid;
      const double e = kShapeError * std::abs(q.fit.area) * std::exp(-d * d / (4 * s * s));
      shape2 += e * e;
    }
    p.fit.areaErr = std::sqrt(p.fit.areaErr * p.fit.areaErr + shape2);
    p.significance = p.fit.areaErr > 0 ? p.fit.area / p.fit.areaErr : 0;
  }
}

struct GroupFit {
  bool ok = false;
  std::vector<WorkPeak> peaks;
  double chiSquare = 0;
  std::size_t fitted = 0;  // peaks the fit was asked for
  bool clean = false;      // every asked peak came back, inside, apart and positive
  int channels = 0;        // of the region
};

// Fits one group; peaks that left their region or fell on another are dropped.
GroupFit fitGroup(const Context& cx, const std::vector<double>& g, const WidthModel& w, bool fitWidth) {
  GroupFit out;
  fitWidth = fitWidth || g.front() < cx.widthKnownFrom || g.back() > cx.widthKnownTo;
  const auto rq = tailedRegion(cx, g, w, fitWidth);
  const auto fit = cx.fitter(*cx.counts, rq);
  if (!fit.ok || fit.peaks.size() != g.size()) return out;
  out.channels = rq.lastChannel - rq.firstChannel + 1;
  const int params = static_cast<int>(2 * g.size() + 2 + (fitWidth ? 1 : 0));
  out.chiSquare = fit.reducedChiSquare * std::max(1, rq.lastChannel - rq.firstChannel + 1 - params);
  for (const auto& p : fit.peaks) {
    if (!std::isfinite(p.centroid) || p.centroid < rq.firstChannel || p.centroid > rq.lastChannel) continue;
    WorkPeak wp;
    wp.fit = p;
    wp.significance = p.areaErr > 0 ? p.area / p.areaErr : 0;
    wp.first = rq.firstChannel;
    wp.last = rq.lastChannel;
    wp.multiplet = g.size() > 1;
    out.peaks.push_back(wp);
  }
  allowForShape(out.peaks);
  // Two peaks fitted onto one: keep the larger.
  auto& local = out.peaks;
  std::sort(local.begin(), local.end(), [](const WorkPeak& a, const WorkPeak& b) { return a.fit.centroid < b.fit.centroid; });
  for (std::size_t i = 1; i < local.size();) {
    if (local[i].fit.centroid - local[i - 1].fit.centroid < 0.5 * w.fwhm(local[i].fit.centroid))
      local.erase(local.begin() + static_cast<std::ptrdiff_t>(local[i].fit.area > local[i - 1].fit.area ? i - 1 : i));
    else
      ++i;
  }
  out.fitted = g.size();
  out.clean = out.peaks.size() == g.size() &&
              std::all_of(out.peaks.begin(), out.peaks.end(), [](const WorkPeak& p) { return p.fit.area > 0; });
  // Peaks narrower than the detector allows are noise or one peak cut in
  // pieces: a free common width of several peaks must stay near the model.
  if (fitWidth && g.size() > 1)
    for (const auto& p : out.peaks)
      if (p.fit.sigma < 0.85 * w.fwhm(p.fit.centroid) / kFwhmPerSigma) out.clean = false;
  out.ok = true;
  return out;
}

void sortByCentroid(std::vector<WorkPeak>& v) {
  std::sort(v.begin(), v.end(), [](const WorkPeak& a, const WorkPeak& b) { return a.fit.centroid < b.fit.centroid; });
}

std::vector<WorkPeak> fitGroups(const Context& cx, const std::vector<std::vector<double>>& groups,
                                const WidthModel& w) {
  std::vector<WorkPeak> out;
  for (const auto& g : groups) {
    auto f = fitGroup(cx, g, w, false);
    out.insert(out.end(), f.peaks.begin(), f.peaks.end());
  }
  sortByCentroid(out);
  return out;
}

// Several descriptions of a group compete: with the peaks the residual search
// added or without them, at the model width or with a free common width (an
// annihilation or escape peak is broader than the model), and a lone peak
// that is too broad split in two. Each costs its chi-square plus threshold^2
// per peak (one more peak has to be as significant as the threshold) plus 4
// for a free width (two standard deviations); the cheapest is kept. A strong
// peak is never exactly the model's shape, and its chi-square grows with its
// counts: an extra component would pay for itself on that misfit alone and
// split a singlet. So the chi-squares are first divided by the dispersion,
// the smallest chi-square per degree of freedom among the descriptions (at
// least 1), as a quasi-likelihood criterion does. The alternatives are tried
// only where the plain fit is poor.
GroupFit bestDescription(const Context& cx, const std::vector<double>& g, const std::vector<double>& added,
                         const WidthModel& w) {
  const double perPeak = cx.threshold * cx.threshold, perWidth = 4;
  std::vector<double> original;
  for (double c : g)
    if (std::find(added.begin(), added.end(), c) == added.end()) original.push_back(c);
  struct Option {
    GroupFit fit;
    bool width = false;
  };
  auto dofOf = [](const Option& o) {
    return std::max(1.0, o.fit.channels - 2.0 * static_cast<double>(o.fit.fitted) - 2 - (o.width ? 1 : 0));
  };
  std::vector<Option> options;
  options.push_back({fitGroup(cx, g, w, false), false});
  {
    const auto& first = options.front();
    if (first.fit.ok && first.fit.chiSquare / dofOf(first) < 1.5 && original.size() == g.size()) return first.fit;
  }
  auto consider = [&](GroupFit f, bool width) {
    if (f.clean) options.push_back({std::move(f), width});  // a negative or merged peak describes nothing
  };
  if (!original.empty()) {
    if (original.size() < g.size()) consider(fitGroup(cx, original, w, false), false);
    GroupFit broad = fitGroup(cx, original, w, true);
    consider(broad, true);
    if (original.size() == 1 && broad.ok && broad.peaks.size() == 1) {
      const double mu = broad.peaks[0].fit.centroid, s0 = w.fwhm(mu) / kFwhmPerSigma;
      const double factor = broad.peaks[0].fit.sigma / s0;
      const double half = s0 * (factor > 1.1 ? std::sqrt(factor * factor - 1) : 0.8);
      consider(fitGroup(cx, {mu - half, mu + half}, w, false), false);
    }
  }
  double dispersion = 1e300;
  for (const auto& o : options)
    if (o.fit.ok) dispersion = std::min(dispersion, o.fit.chiSquare / dofOf(o));
  dispersion = std::max(1.0, std::isfinite(dispersion) ? dispersion : 1.0);
  std::size_t best = 0;
  double bestCost = 1e300;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto& o = options[i];
    if (!o.fit.ok) continue;
    const double c = o.fit.chiSquare / dispersion + perPeak * static_cast<double>(o.fit.fitted) + (o.width ? perWidth : 0);
    if (c < bestCost) {
      bestCost = c;
      best = i;
    }
  }
  return std::move(options[best].fit);
}

std::vector<WorkPeak> fitGroupsWithHidden(const Context& cx, const std::vector<std::vector<double>>& groups,
                                          const std::vector<double>& added, const WidthModel& w) {
  std::vector<WorkPeak> out;
  for (const auto& g : groups) {
    auto f = bestDescription(cx, g, added, w);
    out.insert(out.end(), f.peaks.begin(), f.peaks.end());
  }
  sortByCentroid(out);
  return out;
}

std::vector<double> centroidsOf(const std::vector<WorkPeak>& peaks) {
  std::vector<double> c;
  for (const auto& p : peaks) c.push_back(p.fit.centroid);
  return c;
}

std::vector<WorkPeak> keepSignificant(std::vector<WorkPeak> peaks, double threshold) {
  std::erase_if(peaks, [&](const WorkPeak& p) { return !(p.significance >= threshold) || !(p.fit.area > 0); });
  return peaks;
}

// The fitted peaks alone (no background), channel by channel, with the
// detector's tail.
std::vector<double> peakModel(const Context& cx, const std::vector<WorkPeak>& peaks, std::size_t n) {
  std::vector<double> m(n, 0.0);
  const double eta = cx.tailFraction;
  auto cdf = [&](double t, double s) {
    const double z = t / s;
    const double g = 0.5 * std::erfc(-z / std::sqrt(2.0));
    if (!(eta > 0)) return g;
    const double phi = 0.3989422804014327 * std::exp(-0.5 * z * z);
    return g + eta * peakfit::tailFactor(t, z, s, cx.tailSigmas * s, phi);
  };
  for (const auto& p : peaks) {
    const double s = std::max(p.fit.sigma, 0.05);
    const double below = 8 * s + (eta > 0 ? 12 * cx.tailSigmas * s : 0.0);
    const int32_t lo = std::max<int32_t>(1, static_cast<int32_t>(std::floor(p.fit.centroid - below)) - 1);
    const int32_t hi = std::min<int32_t>(static_cast<int32_t>(n), static_cast<int32_t>(std::ceil(p.fit.centroid + 8 * s)) + 1);
    double last = cdf(lo - 0.5 - p.fit.centroid, s);
    for (int32_t ch = lo; ch <= hi; ++ch) {
      const double next = cdf(ch + 0.5 - p.fit.centroid, s);
      m[static_cast<std::size_t>(ch - 1)] += p.fit.area * (next - last);
      last = next;
    }
  }
  return m;
}

// Search, fit, search the residuals for peaks the first fit hid, refit.
std::vector<WorkPeak> searchAndFit(const Context& cx, const WidthModel& w) {
  const auto cands = searchPeaks(cx.y, w, kCandidateFraction * cx.threshold);
  std::vector<double> start;
  for (const auto& c : cands) start.push_back(c.channel);
  auto peaks = keepSignificant(fitGroups(cx, groupCentroids(start, w), w), kCandidateFraction * cx.threshold);

  const auto model = peakModel(cx, peaks, cx.y.size());
  std::vector<double> residual(cx.y.size()), variance(cx.y.size());
  for (std::size_t i = 0; i < cx.y.size(); ++i) {
    residual[i] = cx.y[i] - model[i];
    variance[i] = std::max(cx.y[i], 1.0) + (kShapeError * model[i]) * (kShapeError * model[i]);
  }
  auto all = centroidsOf(peaks);
  std::vector<double> added;
  for (const auto& c : searchPeaks(residual, variance, w, cx.threshold)) {
    const bool near = std::any_of(peaks.begin(), peaks.end(), [&](const WorkPeak& p) {
      return std::abs(p.fit.centroid - c.channel) < 0.5 * w.fwhm(c.channel);
    });
    if (!near) {
      all.push_back(c.channel);
      added.push_back(c.channel);
    }
  }
  peaks = fitGroupsWithHidden(cx, groupCentroids(all, w), added, w);
  const std::size_t before = peaks.size();
  peaks = keepSignificant(std::move(peaks), cx.threshold);
  // Peaks dropped from a multiplet change what the others must explain: one more fit.
  if (peaks.size() != before) peaks = keepSignificant(fitGroups(cx, groupCentroids(centroidsOf(peaks), w), w), cx.threshold);
  return peaks;
}

// ---- width -------------------------------------------------------------------

struct WidthEstimate {
  WidthModel model;
  std::vector<WidthPoint> points;  // channels
  bool typical = false;            // fewer than three points: not a fitted model
};

// Relative uncertainty every measured width carries besides its statistics:
// no peak is exactly the model's shape, and the strongest peaks would
// otherwise pull the whole model onto their small misfits.
constexpr double kWidthFloor = 0.01;
// Tails are measured on at most this many of the strongest peaks.
constexpr std::size_t kTailPeaks = 12;
// Below this area a peak's tail cannot be told from its Gaussian.
constexpr double kTailMinArea = 1000;

double weightedMedian(std::vector<std::pair<double, double>> valueWeight) {
  std::sort(valueWeight.begin(), valueWeight.end());
  double total = 0;
  for (const auto& [v, w] : valueWeight) total += w;
  double run = 0;
  for (const auto& [v, w] : valueWeight) {
    run += w;
    if (run >= 0.5 * total) return v;
  }
  return valueWeight.empty() ? 0.0 : valueWeight.back().first;
}

struct MeasuredPeak {
  double centroid = 0, fwhm = 0, area = 0;
};

// The detector's tail from its strong peaks: each is fitted with and without
// a tail of its own over the same channels. The tail is taken when the peaks
// together show it (the deviance they gain beats what two more parameters
// per peak gain on pure Gaussians by six standard deviations); its shape is
// the median of theirs, weighted by how much each peak shows it.
void measureTail(Context& cx, std::vector<MeasuredPeak> peaks) {
  const int32_t n = static_cast<int32_t>(cx.y.size());
  std::sort(peaks.begin(), peaks.end(), [](const MeasuredPeak& a, const MeasuredPeak& b) { return a.area > b.area; });
  std::vector<std::pair<double, double>> fractions, lengths;
  std::vector<double> gains;
  double gained = 0;
  int tried = 0;
  for (const auto& m : peaks) {
    if (static_cast<std::size_t>(tried) >= kTailPeaks || m.area < kTailMinArea) break;
    WidthModel fixed;
    fixed.w0 = m.fwhm * m.fwhm;
    fixed.minFwhm = m.fwhm;
    auto rq = regionFor({m.centroid}, fixed, n, true, tailReachFwhm(1, 2.0));
    const auto gauss = cx.fitter(*cx.counts, rq);
    rq.fitTail = true;
    const auto tailed = cx.fitter(*cx.counts, rq);
    if (!gauss.ok || !tailed.ok || gauss.peaks.size() != 1 || tailed.peaks.size() != 1) continue;
    ++tried;
    const double d = std::max(0.0, gauss.deviance - tailed.deviance);
    gained += d;
    gains.push_back(d);
    const auto& t = tailed.peaks[0];
    if (t.tailFraction > 0.002 && t.tailFraction < 0.5 && t.tailSigmas > 0.2 && t.tailSigmas < 10 && d > 0) {
      fractions.push_back({t.tailFraction, d});
      lengths.push_back({t.tailSigmas, d});
    }
  }
  if (tried == 0 || fractions.empty()) return;
  const double k = tried;
  if (gained <= 2 * k + 6 * std::sqrt(4 * k) + 9) return;
  // A few features that are no clean peak (a Compton edge, a broadened
  // annihilation peak, a curved continuum) gain much from any extra shape;
  // a detector's tail shows on most of its strong peaks. Two more parameters
  // gain 4 or more on a pure Gaussian in one case of seven.
  std::nth_element(gains.begin(), gains.begin() + static_cast<std::ptrdiff_t>(gains.size() / 2), gains.end());
  if (gains[gains.size() / 2] < 4) return;
  cx.tailFraction = weightedMedian(fractions);
  cx.tailSigmas = weightedMedian(lengths);
}

// Widths of the strongest isolated peaks: each region is fitted with a free
// width until the region fits the width, then the detector's tail is
// measured on them, and each width is measured again with that tail. No peak
// is left out for a poor fit: its uncertainty grows with the misfit instead.
WidthEstimate estimateWidth(Context& cx) {
  WidthEstimate est;
  const int32_t n = static_cast<int32_t>(cx.y.size());
  auto cands = searchPeaksAnyWidth(cx.y, std::max(cx.threshold, 5.0));
  std::vector<PeakCandidate> strongest = cands;
  std::sort(strongest.begin(), strongest.end(),
            [](const PeakCandidate& a, const PeakCandidate& b) { return a.significance > b.significance; });
  if (strongest.size() > 30) strongest.resize(30);
  std::vector<MeasuredPeak> measured;
  for (const auto& c : strongest) {
    const bool isolated = std::none_of(cands.begin(), cands.end(), [&](const PeakCandidate& o) {
      return o.channel != c.channel && std::abs(o.channel - c.channel) < kGroupFwhm * std::max(o.fwhm, c.fwhm) &&
             o.significance > 0.1 * c.significance;
    });
    if (!isolated) continue;
    double fwhm = c.fwhm, centroid = c.channel;
    AnalysisRegionFit fit;
    for (int iter = 0; iter < 4; ++iter) {
      WidthModel fixed;
      fixed.w0 = fwhm * fwhm;
      fixed.minFwhm = fwhm;
      fit = cx.fitter(*cx.counts, regionFor({centroid}, fixed, n, true));
      if (!fit.ok || fit.peaks.size() != 1) break;
      const double next = kFwhmPerSigma * fit.peaks[0].sigma;
      centroid = fit.peaks[0].centroid;
      const bool settled = std::abs(next - fwhm) < 0.03 * fwhm;
      fwhm = next;
      if (settled) break;
    }
    if (!fit.ok || fit.peaks.size() != 1) continue;
    const auto& p = fit.peaks[0];
    // A filter much broader than the peak (the strongest peaks look as
    // significant through any filter) places it less well than the fit.
    if (!(p.area > 0) || p.area < 7 * p.areaErr || std::abs(p.centroid - c.channel) > std::max(fwhm, 0.5 * c.fwhm) ||
        !(fwhm > 0))
      continue;
    measured.push_back({p.centroid, fwhm, p.area});
  }
  measureTail(cx, measured);
  for (const auto& m : measured) {
    double fwhm = m.fwhm, err = 0, centroid = m.centroid;
    if (cx.tailFraction > 0) {
      WidthModel fixed;
      fixed.w0 = fwhm * fwhm;
      fixed.minFwhm = fwhm;
      const auto fit = cx.fitter(*cx.counts, tailedRegion(cx, {centroid}, fixed, true));
      if (!fit.ok || fit.peaks.size() != 1) continue;
      fwhm = kFwhmPerSigma * fit.peaks[0].sigma;
      err = kFwhmPerSigma * fit.peaks[0].sigmaErr;
      centroid = fit.peaks[0].centroid;
    } else {
      WidthModel fixed;
      fixed.w0 = fwhm * fwhm;
      fixed.minFwhm = fwhm;
      const auto fit = cx.fitter(*cx.counts, regionFor({centroid}, fixed, n, true));
      if (!fit.ok || fit.peaks.size() != 1) continue;
      fwhm = kFwhmPerSigma * fit.peaks[0].sigma;
      err = kFwhmPerSigma * fit.peaks[0].sigmaErr;
      centroid = fit.peaks[0].centroid;
    }
    if (!(err > 0) || err > 0.2 * fwhm || !(fwhm > 0)) continue;
    est.points.push_back({centroid, fwhm, std::hypot(err, kWidthFloor * fwhm)});
  }
  std::optional<WidthModel> fitted;
  if (est.points.size() >= 3) fitted = fitWidthModel(est.points, 1.0, static_cast<double>(n));
  if (fitted) {
    est.model = *fitted;
  } else {
    // Too few widths for a model: their weighted mean (or the strongest
    // peak's filter width) everywhere until a calibration gives a shape.
    est.typical = true;
    double sw = 0, swf = 0;
    for (const auto& p : est.points) {
      const double wgt = 1 / (p.fwhmErr * p.fwhmErr);
      sw += wgt;
      swf += wgt * p.fwhm;
    }
    const double f = sw > 0 ? swf / sw : strongest.empty() ? 3.0 : strongest.front().fwhm;
    est.model.w0 = f * f;
    est.model.w1 = est.model.w2 = 0;
    est.model.minFwhm = 0.5 * f;
  }
  est.model.minFwhm = std::max(est.model.minFwhm, 0.5);
  return est;
}

// A width model from widths measured between channels a and b is trusted a
// quarter of that span (and 5 % of the spectrum) beyond them. Without any
// measured width the guess from the strongest peak stands everywhere: free
// widths on weak peaks alone would take continuum for peak.
void setWidthKnownRange(Context& cx, const std::vector<WidthPoint>& points, int32_t channels) {
  if (points.empty()) return;
  double lo = points.front().x, hi = lo;
  for (const auto& p : points) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  const double reach = 0.25 * (hi - lo) + 0.05 * channels;
  cx.widthKnownFrom = lo - reach;
  cx.widthKnownTo = hi + reach;
}

// FWHM in keV from the program's width line: 2.3548 (ssa E + ssb), as
// sqrt(w0 + w1 E + w2 E^2).
FwhmReport widthLineReport(const WidthLine& wl) {
  const double k2 = kFwhmPerSigma * kFwhmPerSigma;
  return {k2 * wl.ssb * wl.ssb, k2 * 2 * wl.ssa * wl.ssb, k2 * wl.ssa * wl.ssa};
}

// The width line as a model in channels under a calibration, by sampling it.
WidthModel widthLineInChannels(const WidthLine& wl, const Cal& cal, int32_t n) {
  std::vector<WidthPoint> pts;
  for (int k = 0; k <= 20; ++k) {
    const double x = 1 + (n - 1) * k / 20.0;
    const double sigmaKev = std::max(wl.ssa * cal.energy(x) + wl.ssb, 0.001);
    const double f = kFwhmPerSigma * sigmaKev / std::max(std::abs(cal.slope(x)), 1e-9);
    pts.push_back({x, f, 0.01 * f});
  }
  auto m = fitWidthModel(pts);
  WidthModel out = m ? *m : WidthModel{};
  out.minFwhm = std::max(out.minFwhm, 0.5);
  return out;
}

// The model in keV refitted to the measured widths over the whole
// spectrum, with each width and its residual.
FwhmReport widthInKev(const std::vector<WidthPoint>& channelPoints, const Cal& cal, int32_t channels) {
  std::vector<WidthPoint> pts;
  for (const auto& p : channelPoints) {
    const double s = std::abs(cal.slope(p.x));
    pts.push_back({cal.energy(p.x), p.fwhm * s, p.fwhmErr * s});
  }
  FwhmReport r;
  const double e1 = cal.energy(1), en = cal.energy(channels);
  if (auto m = fitWidthModel(pts, std::min(e1, en), std::max(e1, en))) {
    r = {m->w0, m->w1, m->w2};
    for (const auto& p : pts) {
      const double res = m->fwhm(p.x) - p.fwhm;
      r.lines.push_back({p.x, p.fwhm, p.fwhmErr, res, std::abs(res) <= 4 * p.fwhmErr});
    }
  }
  return r;
}

// A typical germanium width, FWHM^2 = k^2 (0.6 + 0.002 E) keV^2 (about 0.9
// keV at 122 keV and 1.8 keV at 1332 keV for k = 1), scaled to the few
// widths measured (or to the strongest peak's filter width): a shape that is
// right in kind where too few peaks can draw one.
FwhmReport typicalWidth(const std::vector<WidthPoint>& channelPoints, double fallbackFwhmChannels, double fallbackAt,
                        const Cal& cal) {
  auto shape = [](double e) { return 0.6 + 0.002 * std::max(e, 0.0); };
  double sw = 0, swk = 0;
  for (const auto& p : channelPoints) {
    const double s = std::abs(cal.slope(p.x));
    const double f = p.fwhm * s, err = p.fwhmErr * s;
    const double wgt = 1 / (err * err);
    sw += wgt;
    swk += wgt * f * f / shape(cal.energy(p.x));
  }
  double k2 = sw > 0 ? swk / sw : 0;
  if (!(k2 > 0)) {
    const double f = fallbackFwhmChannels * std::abs(cal.slope(fallbackAt));
    k2 = f * f / shape(cal.energy(fallbackAt));
  }
  if (!(k2 > 0) || !std::isfinite(k2)) k2 = 1;
  FwhmReport r{0.6 * k2, 0.002 * k2, 0};
  r.typical = true;
  for (const auto& p : channelPoints) {
    const double s = std::abs(cal.slope(p.x)), e = cal.energy(p.x);
    const double res = std::sqrt(k2 * shape(e)) - p.fwhm * s;
    r.lines.push_back({e, p.fwhm * s, p.fwhmErr * s, res, true});
  }
  return r;
}

// A report in keV as a model in channels under a calibration, by sampling.
WidthModel reportInChannels(const FwhmReport& f, const Cal& cal, int32_t n) {
  std::vector<WidthPoint> pts;
  for (int k = 0; k <= 20; ++k) {
    const double x = 1 + (n - 1) * k / 20.0;
    const double e = cal.energy(x);
    const double v = f.w0 + f.w1 * e + f.w2 * e * e;
    const double fw = std::sqrt(std::max(v, 1e-6)) / std::max(std::abs(cal.slope(x)), 1e-9);
    pts.push_back({x, fw, 0.01 * fw});
  }
  auto m = fitWidthModel(pts);
  WidthModel out = m ? *m : WidthModel{};
  out.minFwhm = std::max(out.minFwhm, 0.5);
  return out;
}

// ---- identification --------------------------------------------------------

// Smallest area a peak at each channel could have and be found: the threshold
// times the standard deviation of the continuum under a filter one FWHM wide,
// which the peak has to stand out of twice (once for itself, once for the
// continuum estimate).
std::vector<double> detectionLimits(const std::vector<double>& continuum, const WidthModel& w, double threshold) {
  const std::size_t n = continuum.size();
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + continuum[i];
  std::vector<double> lim(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int h = std::max(1, static_cast<int>(std::lround(0.6 * w.fwhm(i + 1.0))));
    const std::size_t lo = i >= static_cast<std::size_t>(h) ? i - static_cast<std::size_t>(h) : 0;
    const std::size_t hi = std::min(n - 1, i + static_cast<std::size_t>(h));
    const double b = prefix[hi + 1] - prefix[lo];
    lim[i] = threshold * std::sqrt(2 * b + 1) / 0.8;
  }
  return lim;
}

AnalysisResult refuse(std::string why) {
  AnalysisResult r;
  r.refusal = std::move(why);
  return r;
}

}  // namespace

AnalysisResult analyzeSpectrum(const std::vector<int32_t>& counts, const AnalysisOptions& opt) {
  if (counts.empty()) return refuse("the spectrum has no channels");
  if (counts.size() > static_cast<std::size_t>(kMaxChannels)) return refuse("more than 30000 channels");
  if (!std::isfinite(opt.thresholdSigma) || opt.thresholdSigma <= 0 || opt.thresholdSigma > 1000)
    return refuse("the threshold must be a number of standard deviations above 0");
  if ((opt.fromKev && !std::isfinite(*opt.fromKev)) || (opt.toKev && !std::isfinite(*opt.toKev)) ||
      (opt.fromKev && opt.toKev && *opt.fromKev >= *opt.toKev))
    return refuse("the energy range is empty");
  if (opt.widthLine && (!std::isfinite(opt.widthLine->ssa) || !std::isfinite(opt.widthLine->ssb)))
    return refuse("the width line is not a pair of numbers");
  if (opt.calibration && opt.autoCalibrate.empty()) {
    const auto& c = *opt.calibration;
    if (!std::isfinite(c.aa) || !std::isfinite(c.bb) || !std::isfinite(c.cc))
      return refuse("the calibration is not a set of numbers");
  }

  AnalysisResult res;
  const NuclideLibrary& library = opt.library ? *opt.library : shippedNuclideLibrary();
  res.librarySource = library.source;
  Context cx;
  cx.counts = &counts;
  cx.threshold = opt.thresholdSigma;
  cx.fitter = opt.regionFitter ? opt.regionFitter : RegionFitter(fitRegionMultiplet);
  const int32_t n = static_cast<int32_t>(counts.size());
  cx.y.resize(counts.size());
  bool negative = false;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    negative = negative || counts[i] < 0;
    cx.y[i] = std::max(0, counts[i]);
  }
  if (negative) res.warnings.push_back("negative counts were taken as 0");

  // Calibration known before the search, when it is not to be found.
  Cal cal;
  res.calibration.source = CalibrationSource::None;
  if (opt.autoCalibrate.empty() && opt.calibration) {
    cal = {opt.calibration->aa, opt.calibration->bb, opt.calibration->cc};
    res.calibration.source = opt.calibrationSource == CalibrationSource::File ? CalibrationSource::File
                                                                               : CalibrationSource::Given;
  }

  const WidthEstimate est = estimateWidth(cx);
  const bool widthFromLine = opt.widthLine && res.calibration.source != CalibrationSource::None;
  WidthModel w = widthFromLine ? widthLineInChannels(*opt.widthLine, cal, n) : est.model;
  // Too few strong peaks for a model: a typical shape scaled to them, once
  // a calibration says where on that shape each channel is.
  auto typicalInChannels = [&]() {
    const double at = est.points.empty() ? 0.5 * n : est.points.front().x;
    return reportInChannels(typicalWidth(est.points, est.model.fwhm(at), at, cal), cal, n);
  };
  if (!widthFromLine && est.typical && res.calibration.source != CalibrationSource::None) w = typicalInChannels();
  if (!widthFromLine && !est.typical) setWidthKnownRange(cx, est.points, n);
  auto peaks = searchAndFit(cx, w);

  if (!opt.autoCalibrate.empty()) {
    std::vector<CalibrationPeak> cp;
    for (const auto& p : peaks) cp.push_back({p.fit.centroid, p.fit.centroidErr, p.significance});
    const auto ac = autoCalibrate(cp, calibrationLines(library, opt.autoCalibrate), w, n);
    res.calibration.reducedChiSquare = ac.reducedChiSquare;
    for (const auto& l : ac.lines) res.calibration.lines.push_back({l.energyKev, l.centroid, l.residualKev, l.nuclide});
    if (!ac.ok) {
      // The lines tried stay in the result, so the reason can be seen.
      auto r = refuse("automatic calibration refused: " + ac.refusal);
      r.calibration.lines = std::move(res.calibration.lines);
      r.calibration.reducedChiSquare = res.calibration.reducedChiSquare;
      return r;
    }
    cal = {ac.calibration.aa, ac.calibration.bb, ac.calibration.cc};
    res.calibration.source = CalibrationSource::Auto;
    if (opt.widthLine) {
      w = widthLineInChannels(*opt.widthLine, cal, n);
      peaks = searchAndFit(cx, w);
    } else if (est.typical) {
      w = typicalInChannels();
      peaks = searchAndFit(cx, w);
    }
  }
  if (opt.recalibrate && (res.calibration.source == CalibrationSource::Given ||
                          res.calibration.source == CalibrationSource::File)) {
    std::vector<RecalibrationPeak> rp;
    for (const auto& p : peaks) {
      const double slope = std::abs(cal.slope(p.fit.centroid));
      rp.push_back({cal.energy(p.fit.centroid), slope * p.fit.centroidErr, kFwhmPerSigma * p.fit.sigma * slope,
                    p.significance});
    }
    const double e1 = cal.energy(1), en = cal.energy(n);
    res.calibration.recalibrationTried = true;
    res.calibration.recalibration = recalibrateOnLines(rp, library, std::min(e1, en), std::max(e1, en));
    const Recalibration& rc = res.calibration.recalibration;
    if (rc.refused) {
      auto r = refuse("the calibration does not fit the sample: " + rc.note);
      r.calibration = res.calibration;
      r.calibration.aa = cal.aa;
      r.calibration.bb = cal.bb;
      r.calibration.cc = cal.cc;
      return r;
    }
    if (rc.applied) {
      // E' = c0 + c1 E + c2 E^2 with E = aa ch + bb + cc ch^2; the curvature's
      // products with cc are far below a channel and left out.
      const Cal old = cal;
      cal.aa = rc.c1 * old.aa + 2 * rc.c2 * old.aa * old.bb;
      cal.bb = rc.c0 + rc.c1 * old.bb + rc.c2 * old.bb * old.bb;
      cal.cc = rc.c1 * old.cc + rc.c2 * old.aa * old.aa;
      if (std::abs(rc.largestChangeKev) > 0.2) res.warnings.push_back("calibration " + rc.note);
    }
  }
  res.calibration.aa = cal.aa;
  res.calibration.bb = cal.bb;
  res.calibration.cc = cal.cc;
  const bool calibrated = res.calibration.source != CalibrationSource::None;
  if (!calibrated) res.warnings.push_back("no energy calibration: energies are channels and no nuclide is identified");
  if (opt.widthLine && calibrated) {
    res.fwhm = widthLineReport(*opt.widthLine);
  } else if (est.typical) {
    const double at = est.points.empty() ? 0.5 * n : est.points.front().x;
    if (calibrated) {
      res.fwhm = typicalWidth(est.points, est.model.fwhm(at), at, cal);
    } else {
      const double f = est.model.fwhm(at);
      res.fwhm.w0 = f * f;
      res.fwhm.typical = true;
    }
    res.warnings.push_back("the width model rests on " + std::to_string(est.points.size()) +
                           " strong isolated peak(s), fewer than 3: a typical germanium width scaled to them is used");
  } else {
    res.fwhm = widthInKev(est.points, cal, n);
  }
  res.fwhm.tailFraction = cx.tailFraction;
  res.fwhm.tailSigmas = cx.tailFraction > 0 ? cx.tailSigmas : 0.0;

  const double from = opt.fromKev.value_or(-1e300), to = opt.toKev.value_or(1e300);
  for (const auto& p : peaks) {
    FoundPeak f;
    const double slope = std::abs(cal.slope(p.fit.centroid));
    f.centroid = p.fit.centroid;
    f.centroidErr = finiteOr(p.fit.centroidErr, 0);
    f.energy = finiteOr(cal.energy(p.fit.centroid), 0);
    f.energyErr = finiteOr(slope * p.fit.centroidErr, 0);
    f.area = p.fit.area;
    f.areaErr = p.fit.areaErr;
    f.fwhmKev = finiteOr(kFwhmPerSigma * p.fit.sigma * slope, 0);
    f.significance = p.significance;
    f.regionFirst = p.first;
    f.regionLast = p.last;
    f.multiplet = p.multiplet;
    if (f.energy >= from && f.energy <= to) res.peaks.push_back(std::move(f));
  }

  if (calibrated) {
    const auto continuum = snipContinuum(cx.y, w);
    const auto limits = detectionLimits(continuum, w, cx.threshold);
    std::vector<IdentificationPeak> ip;
    for (const auto& p : res.peaks) ip.push_back({p.energy, p.energyErr, p.area, p.areaErr, p.fwhmKev, p.significance});
    IdentificationOptions io;
    io.fromKev = std::max(from, cal.energy(1));
    io.toKev = std::min(to, cal.energy(n));
    io.detectionLimit = [&](double e) {
      // Channel of e by the linear part; the quadratic term moves it by less than the window.
      const double x = (e - cal.bb) / (cal.aa != 0 ? cal.aa : 1);
      const auto i = static_cast<std::size_t>(std::clamp(std::lround(x) - 1, 0L, static_cast<long>(n) - 1));
      return limits[i];
    };
    auto id = identifyNuclides(ip, library, io);
    for (std::size_t i = 0; i < res.peaks.size(); ++i) res.peaks[i].assigned = std::move(id.assigned[i]);
    res.nuclides = std::move(id.nuclides);
    res.unassigned = std::move(id.unassigned);
  } else {
    for (std::size_t i = 0; i < res.peaks.size(); ++i) res.unassigned.push_back(i);
  }
  res.ok = true;
  return res;
}

}  // namespace ge
