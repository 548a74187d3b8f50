/*
 * Builds a test spectrum from a recipe. syntheticExpectation sums, per channel, a flat plus
 * exponential continuum, each line integrated between the channel's energy edges (a Gaussian, part
 * of it given a low-side tail) and a Compton plateau per line whose fall at the edge is smoothed
 * by the resolution. syntheticSpectrum then draws each channel's count from a Poisson distribution
 * through PoissonSource, or rounds the expectation when the recipe asks for no noise.
 */
#include "engine/analysis/synthetic_spectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/peakfit/multiplet_model.h"

namespace ge {

namespace {

// FWHM is 2 sqrt(2 ln 2) times sigma.
constexpr double kFwhmToSigma = 1.0 / 2.3548200450309493;
constexpr int32_t kMaxChannels = 30000;

// The recipe's calibration, quadratic in the channel.
double energyAt(const SyntheticSpectrumRecipe& s, double ch) {
  return s.offsetKev + s.gainKevPerChannel * ch + s.quadraticKev * ch * ch;
}

double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Distribution function at e of a line at e0: Gaussian of width sigma, the
// fraction eta of it convolved with a low-side exponential of length beta.
double lineCdf(double e, double e0, double sigma, double eta, double beta) {
  const double t = e - e0, z = t / sigma;
  const double g = normalCdf(z);
  // Without a tail fraction the line is a pure Gaussian.
  if (!(eta > 0)) return g;
  const double phi = 0.3989422804014327 * std::exp(-0.5 * z * z);
  return g + eta * peakfit::tailFactor(t, z, sigma, beta, phi);
}

}  // namespace

uint64_t PoissonSource::next() {
  // Advances a 64-bit counter by a fixed increment and mixes it with shifts and multiplies; each
  // call yields a new 64-bit value.
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The top 53 bits scaled by 2^-53 give a double in [0, 1).
double PoissonSource::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

int64_t PoissonSource::poisson(double mean) {
  // A zero, negative, NaN or infinite mean gives 0 counts.
  if (!(mean > 0) || !std::isfinite(mean)) return 0;
  if (mean < 30) {
    // Knuth: multiply uniforms until the product drops below e^-mean.
    const double limit = std::exp(-mean);
    double product = uniform();
    int64_t k = 0;
    // Example: for mean 2 the limit is about 0.135, and k counts the extra uniforms multiplied in
    // before the product drops below it; the loop length grows with the mean, hence the switch at
    // 30.
    while (product > limit) {
      product *= uniform();
      ++k;
    }
    return k;
  }
  // Hörmann's transformed rejection (PTRS), exact for large means.
  const double slam = std::sqrt(mean), loglam = std::log(mean);
  const double b = 0.931 + 2.53 * slam, a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4), vr = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    const double u = uniform() - 0.5, v = uniform();
    const double us = 0.5 - std::abs(u);
    const double k = std::floor((2 * a / us + b) * u + mean + 0.43);
    // Fast acceptance in the central region, without evaluating logarithms.
    if (us >= 0.07 && v <= vr) return static_cast<int64_t>(k);
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
        -mean + k * loglam - std::lgamma(k + 1))
      return static_cast<int64_t>(k);
  }
}

std::vector<double> syntheticExpectation(const SyntheticSpectrumRecipe& s) {
  // Channel counts are clamped to 0..30000; a negative count gives an empty spectrum.
  const int32_t n = std::clamp(s.channels, 0, kMaxChannels);
  std::vector<double> mu(static_cast<std::size_t>(n), 0.0);
  // Channel ch covers [ch - 0.5, ch + 0.5]; its energy edges bound the integrals.
  std::vector<double> edge(static_cast<std::size_t>(n) + 1);
  // Element i covers program channel i + 1, from i + 0.5 to i + 1.5, so element 0 is channel 1.
  for (int32_t i = 0; i <= n; ++i) edge[static_cast<std::size_t>(i)] = energyAt(s, i + 0.5);
  for (int32_t i = 0; i < n; ++i) {
    const double lo = edge[static_cast<std::size_t>(i)], hi = edge[static_cast<std::size_t>(i) + 1];
    const double width = hi - lo;
    const double e = 0.5 * (lo + hi);
    double c = s.continuumFlatPerKev;
    // Energies below 0 are taken as 0 in the exponential, which then contributes its full height
    // there.
    if (s.continuumExpScaleKev > 0) c += s.continuumExpPerKev * std::exp(-std::max(e, 0.0) / s.continuumExpScaleKev);
    // The absolute width keeps counts positive for a calibration that falls with channel.
    mu[static_cast<std::size_t>(i)] = std::max(c, 0.0) * std::abs(width);
  }
  for (const auto& line : s.lines) {
    if (!(line.area > 0) || !(line.energyKev > 0)) continue;
    const double e0 = line.energyKev;
    // The recipe gives FWHM squared as a quadratic in energy; its root is held at 0.001 keV or
    // more.
    const double f2 = s.fwhmW0 + s.fwhmW1 * e0 + s.fwhmW2 * e0 * e0;
    const double sigma = std::sqrt(std::max(f2, 1e-6)) * kFwhmToSigma * std::clamp(line.widthFactor, 0.1, 100.0);
    // The Compton edge, with 510.998950 the electron rest energy in keV: a 661.7 keV line puts it
    // near 477.3 keV.
    const double edgeE = e0 * (1 - 1 / (1 + 2 * e0 / 510.998950));
    // The plateau's height is chosen so that it holds comptonPerPeakCount times the line's area
    // between 0 and the edge.
    const double comptonPerKev = s.comptonPerPeakCount * line.area / std::max(edgeE, 1e-9);
    const double eta = std::clamp(s.tailFraction, 0.0, 0.9);
    const double beta = std::clamp(s.tailLengthSigmas, 0.05, 100.0) * sigma;
    // The tail reaches 40 tail lengths below the line beyond the Gaussian's 8 sigma, so channels
    // that far down are still integrated.
    const double reachBelow = 8 * sigma + (eta > 0 ? 40 * beta : 0.0);
    for (int32_t i = 0; i < n; ++i) {
      const double lo = edge[static_cast<std::size_t>(i)], hi = edge[static_cast<std::size_t>(i) + 1];
      double add = 0;
      if (lo < e0 + 8 * sigma && hi > e0 - reachBelow)
        add += line.area * (lineCdf(hi, e0, sigma, eta, beta) - lineCdf(lo, e0, sigma, eta, beta));
      if (comptonPerKev > 0 && lo < edgeE + 5 * sigma) {
        // Plateau from 0 to the edge, its fall smoothed by the resolution.
        const double mid = 0.5 * (lo + hi);
        add += comptonPerKev * (hi - lo) * (1 - normalCdf((mid - edgeE) / sigma));
      }
      mu[static_cast<std::size_t>(i)] += add;
    }
  }
  return mu;
}

std::vector<int32_t> syntheticSpectrum(const SyntheticSpectrumRecipe& s) {
  const auto mu = syntheticExpectation(s);
  std::vector<int32_t> out(mu.size());
  PoissonSource rng(s.seed);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  for (std::size_t i = 0; i < mu.size(); ++i) {
    // Noiseless spectra round the expectation instead of sampling it.
    const double v = s.noiseless ? std::round(mu[i]) : static_cast<double>(rng.poisson(mu[i]));
    // Counts are clamped into the int32 range before conversion.
    out[i] = static_cast<int32_t>(std::clamp(v, 0.0, kMax));
  }
  return out;
}

}  // namespace ge
