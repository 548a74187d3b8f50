// The likelihood peak fit and the sandwich uncertainties on random spectra,
// regions and options: up to 1024 channels shaped from the bytes (raw 32-bit
// counts, negative ones included; small counts; peaks on a line; a constant
// with a spike; counts near 2^31), any region (inside, outside or reversed),
// any number of start centroids (NaN and infinity included), any model and
// cost, calibrations from sensible to absurd. Whatever the input, the result
// holds no NaN or infinity, a refusal says why and carries nothing else, and
// a fitted centroid stays within half a channel of its region.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engine/peakfit/peakfit.h"
#include "engine/peakfit/sandwich.h"

namespace {

constexpr int kMaxFuzzChannels = 1024;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void checkFinite(double v, const char* what) { check(std::isfinite(v), what); }

std::vector<int32_t> makeCounts(FuzzedDataProvider& in) {
  const int n = in.ConsumeIntegralInRange(1, kMaxFuzzChannels);
  const int shape = in.ConsumeIntegralInRange(0, 4);
  const double area = in.ConsumeFloatingPointInRange(0.0, 1e10);
  const double sigma = in.ConsumeFloatingPointInRange(0.05, 200.0);
  const double centroid = in.ConsumeFloatingPointInRange(-50.0, n + 50.0);
  const double slope = in.ConsumeFloatingPointInRange(-10.0, 10.0);
  const double constant = in.ConsumeFloatingPointInRange(0.0, 1e6);
  const int spikeAt = in.ConsumeIntegralInRange(0, n - 1);
  const int32_t level = in.ConsumeIntegral<int32_t>();
  std::vector<int32_t> c(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    int32_t v = 0;
    switch (shape) {
      case 0: v = in.ConsumeIntegral<int32_t>(); break;
      case 1: v = in.ConsumeIntegral<uint8_t>(); break;
      case 2: {
        const double t = (i + 1 - centroid) / sigma;
        const double mu = area * std::exp(-t * t / 2) / (2.5066 * sigma) + slope * (i + 1) + constant;
        v = static_cast<int32_t>(std::clamp(mu, 0.0, 2e9)) + in.ConsumeIntegral<int8_t>();
        break;
      }
      case 3: v = i == spikeAt ? level : (level & 0xFF); break;
      default: v = std::numeric_limits<int32_t>::max() - in.ConsumeIntegral<uint16_t>(); break;
    }
    c[static_cast<std::size_t>(i)] = v;
  }
  return c;
}

double anyNumber(FuzzedDataProvider& in, double lo, double hi) {
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return in.ConsumeFloatingPoint<double>();
    default: return in.ConsumeFloatingPointInRange(lo, hi);
  }
}

ge::PeakFitOptions makeOptions(FuzzedDataProvider& in, int lo, int hi) {
  ge::PeakFitOptions o;
  o.cost = static_cast<ge::PeakFitCost>(in.ConsumeIntegralInRange(0, 2));
  o.background = static_cast<ge::PeakBackground>(in.ConsumeIntegralInRange(0, 2));
  o.widths = static_cast<ge::PeakWidths>(in.ConsumeIntegralInRange(0, 2));
  o.tail = in.ConsumeBool();
  o.integrate = in.ConsumeBool();
  const int centroids = in.ConsumeIntegralInRange(0, 9);
  for (int j = 0; j < centroids; ++j) o.centroids.push_back(anyNumber(in, lo - 3.0, hi + 3.0));
  o.peakCount = in.ConsumeIntegralInRange(-1, 9);
  o.startSigma = in.ConsumeBool() ? 0.0 : anyNumber(in, 0.0, 50.0);
  if (in.ConsumeBool()) {
    o.calibration.aa = anyNumber(in, -5.0, 5.0);
    o.calibration.bb = anyNumber(in, -1e3, 1e3);
    o.calibration.cc = anyNumber(in, -1e-3, 1e-3);
    o.calibration.ssa = anyNumber(in, -0.01, 0.01);
    o.calibration.ssb = anyNumber(in, -5.0, 5.0);
  }
  if (in.ConsumeBool()) {
    o.iterationLimit = in.ConsumeIntegralInRange(0, 60);
    o.trialSteps = in.ConsumeIntegralInRange(0, 10);
    o.stepTolerance = anyNumber(in, 0.0, 1.0);
    o.costTolerance = anyNumber(in, 0.0, 1e-3);
    o.modelFloor = anyNumber(in, 0.0, 1.0);
  }
  return o;
}

void checkResult(const ge::PeakFitResult& r, int lo, int hi) {
  check(ge::peakFitStatusText(r.summary.status) != std::string("unknown"), "status out of range");
  if (r.summary.status == ge::PeakFitStatus::Refused) {
    check(!r.summary.reason.empty(), "refusal without a reason");
    check(r.peaks.empty() && r.parameters.empty() && r.covariance.empty() && r.residuals.empty(),
          "refusal with results");
    return;
  }
  check(r.residuals.size() == static_cast<std::size_t>(hi - lo + 1), "one residual per channel");
  check(r.model.size() == r.residuals.size(), "one model value per channel");
  check(r.ok() == r.summary.reason.empty(), "a failure says why, a success does not");
  if (r.ok()) check(r.covariance.size() == r.parameters.size(), "covariance of a converged fit");
  for (const ge::FittedPeak& k : r.peaks) {
    for (double v : {k.centroid, k.centroidErr, k.area, k.areaErr, k.sigma, k.sigmaErr, k.energy, k.energyErr,
                     k.fwhmKev, k.tailFraction, k.tailFractionErr, k.tailLength, k.tailLengthErr, k.step, k.stepErr})
      checkFinite(v, "peak value not finite");
    check(k.centroid >= lo - 0.5 && k.centroid <= hi + 0.5, "centroid outside its region");
    check(k.areaErr >= 0 && k.centroidErr >= 0 && k.sigmaErr >= 0, "negative uncertainty");
  }
  for (double v : r.parameters) checkFinite(v, "parameter not finite");
  for (double v : r.background) checkFinite(v, "background not finite");
  for (double v : r.backgroundErr) checkFinite(v, "background error not finite");
  for (const auto& row : r.covariance)
    for (double v : row) checkFinite(v, "covariance not finite");
  for (double v : r.model) checkFinite(v, "model not finite");
  for (double v : r.residuals) checkFinite(v, "residual not finite");
  checkFinite(r.summary.deviance, "deviance not finite");
  check(r.summary.pValue >= 0 && r.summary.pValue <= 1, "p-value outside 0..1");
  checkFinite(r.summary.lastStep, "last step not finite");
}

void checkSandwich(FuzzedDataProvider& in, int lo, int hi) {
  ge::LinePeakParameters p{};
  for (double& v : p) v = anyNumber(in, -1e6, 1e6);
  std::array<bool, 5> free{};
  for (bool& f : free) f = in.ConsumeBool();
  const ge::SandwichErrors e = ge::sandwichErrors(lo, hi, p, free);
  check(e.ok || !e.reason.empty(), "sandwich failure without a reason");
  for (double v : e.err) checkFinite(v, "sandwich error not finite");
  for (const auto& row : e.covariance)
    for (double v : row) checkFinite(v, "sandwich covariance not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<int32_t> counts = makeCounts(in);
  const int n = static_cast<int>(counts.size());
  const int lo = in.ConsumeIntegralInRange(-5, n + 5);
  const int hi = lo + in.ConsumeIntegralInRange(-5, in.ConsumeBool() ? n : 120);
  const ge::PeakFitOptions o = makeOptions(in, lo, hi);
  ge::PeakFitter fitter;
  const ge::PeakFitResult first = fitter.fit(counts, lo, hi, o);
  checkResult(first, lo, hi);
  // The same fitter again gives the same bits: nothing of one run leaks
  // into the next.
  const ge::PeakFitResult again = fitter.fit(counts, lo, hi, o);
  check(again.summary.status == first.summary.status && again.parameters == first.parameters &&
            again.residuals == first.residuals,
        "a reused fitter gives a different result");
  checkSandwich(in, std::clamp(lo, -100000, 100000), std::clamp(hi, -100000, 100000));
  return 0;
}
