// Fitting one region of the spectrum: a few Gaussian peaks on a linear
// background, fitted together. The analysis calls the fit through
// `RegionFitter`, so another fitter (one with tails, steps or Poisson
// likelihood) can take the place of the built-in one without changing the search.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ge {

struct RegionFitRequest {
  int32_t firstChannel = 1;   // program channels, inclusive
  int32_t lastChannel = 1;
  std::vector<double> centroids;  // starting centroids (program channels), one per peak
  std::vector<double> sigmas;     // Gaussian sigma (channels) the width model gives at each peak
  // When false the sigmas are kept as given; when true one common factor on
  // all of them is fitted too (for regions strong enough to show the width).
  bool fitWidth = false;
  // The low-energy tail of every peak (incomplete charge collection): a
  // known shape, tailFraction of the area in a Gaussian convolved with an
  // exponential of tailSigmas sigma (0: no tail), or, with fitTail, a
  // fraction and length fitted for each peak. Fitters of Gaussians alone
  // ignore both.
  double tailFraction = 0, tailSigmas = 1.5;
  bool fitTail = false;
};

struct RegionFitPeak {
  double centroid = 0, centroidErr = 0;  // program channels
  double area = 0, areaErr = 0;          // counts
  double sigma = 0, sigmaErr = 0;        // channels (the Gaussian part's)
  double tailFraction = 0, tailFractionErr = 0;
  double tailSigmas = 0;                 // tail length over sigma
};

struct AnalysisRegionFit {
  bool ok = false;                // false: no usable fit (then the rest is empty)
  std::vector<RegionFitPeak> peaks;      // same order as the request's centroids
  std::vector<double> background;        // per channel firstChannel..lastChannel
  std::vector<double> model;             // background plus peaks, same channels
  double reducedChiSquare = 0;
  double deviance = 0;  // the statistic reducedChiSquare divides (0 when the fitter gives none)
};

using RegionFitter = std::function<AnalysisRegionFit(const std::vector<int32_t>& counts, const RegionFitRequest&)>;

// The built-in fitter: Levenberg-Marquardt least squares with Poisson weights
// (from the counts smoothed over three channels, at least 1), peaks integrated
// over each channel so that peaks narrower than a channel are fitted right.
// Uncertainties from the covariance, scaled up by the reduced chi-square when
// it exceeds 1. Centroids are kept inside the region.
AnalysisRegionFit fitRegionGaussians(const std::vector<int32_t>& counts, const RegionFitRequest& request);

// The analysis' default fitter: the multiplet fitter of `engine/peakfit`
// (Poisson maximum likelihood, peaks integrated over each channel, linear
// background). The widths stay tied to the width model: without fitWidth each
// peak's sigma follows the straight line through the requested sigmas over
// the region; with fitWidth all peaks share one fitted sigma. Uncertainties
// are the inverse Fisher information, scaled up by the deviance per degree of
// freedom when it exceeds 1 (a real peak is not quite a Gaussian). The tail
// of the request is fitted or kept as asked. When the
// likelihood fit ends without a usable result (a centroid at the region's
// edge, no convergence), the least-squares fit above is used instead, so a
// region is never lost to the choice of fitter.
AnalysisRegionFit fitRegionMultiplet(const std::vector<int32_t>& counts, const RegionFitRequest& request);

}  // namespace ge
