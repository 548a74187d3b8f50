// A small deterministic random source for simulated counting: the same seed
// gives the same numbers on every machine and with every standard library,
// which std::poisson_distribution does not promise. Used by the Monte Carlo
// tests of the characteristic limits and by synthetic spectra.
#pragma once

#include <cstdint>

namespace ge {

class CountingRandom {
 public:
  explicit CountingRandom(std::uint64_t seed);

  std::uint64_t next();      // 64 random bits (xoshiro256**)
  double uniform();          // in [0, 1), 53 random bits
  double normal();           // standard normal (polar method)
  // A Poisson-distributed count with the given mean (>= 0; 0 for a mean
  // that is not a positive finite number).
  std::int64_t poisson(double mean);

 private:
  std::uint64_t s_[4];
  bool haveSpare_ = false;
  double spare_ = 0;
};

}  // namespace ge
