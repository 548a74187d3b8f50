// Synthetic peak regions with known truth: expected counts of Gaussian peaks
// on a straight background, and Poisson draws from a generator that gives the
// same counts on every platform and library (the standard distributions do
// not; the C++ standard fixes only std::mt19937_64's raw output to the bit).
// Tests, benchmarks and fuzz targets of the fits make their spectra here.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ge {

class PortableRandom {
 public:
  explicit PortableRandom(uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1) from the top 53 bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // A Poisson draw of the given mean (0 for a mean <= 0), capped at INT32_MAX.
  int32_t poisson(double mean);

 private:
  int64_t poissonSmall(double mean);
  int64_t poissonLarge(double mean);
  std::mt19937_64 engine_;
};

struct TruePeak {
  double area = 0;      // expected counts in the whole peak
  double centroid = 0;  // channel
  double sigma = 1;     // channels
};

// Expected counts of channels 1..channels (element i is channel i + 1):
// background b0 + b1 * channel plus unit-area Gaussians scaled by their areas,
// each taken at the channel centre or, when `integrated`, over the channel.
std::vector<double> expectedPeakCounts(int channels, const std::vector<TruePeak>& peaks, double b0, double b1,
                                       bool integrated);

// One Poisson draw per channel.
std::vector<int32_t> poissonDraws(const std::vector<double>& expected, PortableRandom& rng);

}  // namespace ge
