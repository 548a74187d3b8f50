#include "engine/activity/synthetic_lines.h"

#include <algorithm>
#include <cmath>

#include "engine/activity/counting_random.h"

namespace ge {

namespace {

struct ExpectedLine {
  double energyKev;
  double counts;
};

std::vector<ExpectedLine> expectedLines(const NuclideLibrary& library, const std::vector<EmitterActivityTruth>& truth,
                                        const EfficiencyCurve& eff, const SyntheticLineOptions& o) {
  std::vector<ExpectedLine> out;
  for (const EmitterActivityTruth& t : truth) {
    const Nuclide* n = library.find(t.nuclide);
    if (!n) continue;
    for (const NuclideLine& l : n->lines) {
      if (l.kind == LineKind::XRay || !(l.emissionProbability > 0)) continue;
      double f = 1;
      if (const LineCorrection* c = findCorrection(o.corrections, n->name, l.energyKev)) f = c->factor;
      const double counts =
          o.liveTimeSeconds * t.meanActivityBq * l.emissionProbability * evaluateEfficiency(eff, l.energyKev).efficiency * f;
      out.push_back({l.energyKev, counts});
    }
  }
  std::sort(out.begin(), out.end(), [](const ExpectedLine& a, const ExpectedLine& b) { return a.energyKev < b.energyKev; });
  return out;
}

double fwhm(const SyntheticLineOptions& o, double e) { return std::sqrt(o.fwhmA + o.fwhmB * e); }

}  // namespace

std::vector<SamplePeak> syntheticPeaks(const NuclideLibrary& library, const std::vector<EmitterActivityTruth>& truth,
                                       const EfficiencyCurve& efficiency, const SyntheticLineOptions& o) {
  const std::vector<ExpectedLine> lines = expectedLines(library, truth, efficiency, o);
  CountingRandom rng(o.seed);
  std::vector<SamplePeak> peaks;
  std::size_t i = 0;
  while (i < lines.size()) {
    // Lines within one FWHM of the first of a group are one peak.
    double counts = 0, weighted = 0;
    const double w = fwhm(o, lines[i].energyKev);
    std::size_t j = i;
    for (; j < lines.size() && lines[j].energyKev - lines[i].energyKev < w; ++j) {
      counts += lines[j].counts;
      weighted += lines[j].counts * lines[j].energyKev;
    }
    const double centroid = counts > 0 ? weighted / counts : lines[i].energyKev;
    i = j;
    const double width = fwhm(o, centroid);
    const double b = std::max(1.0, std::round(3 * width / o.keVPerChannel));
    const double r = b / (2.0 * o.sideChannels);
    const double density = o.continuumC0 * std::exp(-centroid / o.continuumC1) + o.continuumC2;
    const double continuum = density * b * o.keVPerChannel;
    double gross = counts + continuum, side = continuum / r;
    if (!o.noiseless) {
      gross = static_cast<double>(rng.poisson(gross));
      side = static_cast<double>(rng.poisson(side));
    }
    SamplePeak p;
    p.energyKev = centroid;
    p.fwhmKev = width;
    p.continuumCounts = r * side;
    p.continuumVariance = r * r * side;
    p.netCounts = gross - *p.continuumCounts;
    // Noiseless peaks carry the uncertainty their expected counts would have.
    p.netCountsU = std::sqrt(gross + *p.continuumVariance);
    peaks.push_back(p);
  }
  return peaks;
}

std::vector<PeakArea> peakAreas(const std::vector<SamplePeak>& peaks) {
  std::vector<PeakArea> out;
  for (const SamplePeak& p : peaks) out.push_back({p.energyKev, p.netCounts, p.netCountsU});
  return out;
}

}  // namespace ge
