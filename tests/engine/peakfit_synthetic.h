// Regions with known truth for the peak fit tests: counts made by the model
// itself at chosen parameters (for every layout, tail and step included), and
// checks that a result holds no NaN or infinity anywhere.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/peakfit/multiplet_model.h"
#include "engine/peakfit/peakfit.h"
#include "engine/peakfit/synthetic_counts.h"

namespace ge::testing {

// Counts of channels 1..channels: zero outside lo..hi, and inside the model of
// `layout` at parameters p (background about xref = (lo + hi)/2), rounded or
// drawn from a Poisson generator when rng is given.
inline std::vector<int32_t> modelCounts(const peakfit::Layout& layout, const std::vector<double>& p, int lo,
                                        int hi, int channels, const PeakCalibration& cal,
                                        PortableRandom* rng = nullptr) {
  const int npts = hi - lo + 1;
  const peakfit::MultipletModel m(layout, lo, npts, (lo + hi) / 2.0, cal);
  peakfit::PeakState peaks[peakfit::kMaxPeaks];
  peakfit::ShapeCache cache;
  cache.resize(layout.peaks, npts);
  std::vector<double> f(static_cast<std::size_t>(npts));
  EXPECT_TRUE(m.unpack(p.data(), peaks));
  EXPECT_TRUE(m.evaluate(p.data(), peaks, f.data(), cache));
  std::vector<int32_t> counts(static_cast<std::size_t>(channels), 0);
  for (int i = 0; i < npts; ++i) {
    const double mu = std::max(f[static_cast<std::size_t>(i)], 0.0);
    counts[static_cast<std::size_t>(lo - 1 + i)] = rng ? rng->poisson(mu) : static_cast<int32_t>(std::lround(mu));
  }
  return counts;
}

// Every number a result carries is finite.
inline void expectAllFinite(const PeakFitResult& r, const std::string& what) {
  auto finite = [&](double v, const char* field) { EXPECT_TRUE(std::isfinite(v)) << what << ": " << field; };
  for (const FittedPeak& k : r.peaks) {
    for (double v : {k.centroid, k.centroidErr, k.area, k.areaErr, k.sigma, k.sigmaErr, k.energy, k.energyErr,
                     k.fwhmKev, k.tailFraction, k.tailFractionErr, k.tailLength, k.tailLengthErr, k.step, k.stepErr})
      finite(v, "peak");
  }
  for (double v : r.background) finite(v, "background");
  for (double v : r.backgroundErr) finite(v, "backgroundErr");
  for (double v : r.parameters) finite(v, "parameters");
  for (const auto& row : r.covariance)
    for (double v : row) finite(v, "covariance");
  for (double v : r.model) finite(v, "model");
  for (double v : r.residuals) finite(v, "residuals");
  finite(r.summary.deviance, "deviance");
  finite(r.summary.pValue, "pValue");
  finite(r.summary.lastStep, "lastStep");
  finite(r.backgroundReference, "backgroundReference");
}

}  // namespace ge::testing
