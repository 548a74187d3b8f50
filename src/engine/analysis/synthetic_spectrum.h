// Synthetic spectra with a known truth: any list of lines (energy, counts in
// the full-energy peak), a smooth continuum, Compton continua below the lines,
// any gain and channel count, and Poisson noise from a seeded generator of our
// own, so that a seed gives the same spectrum on every platform and library.
#pragma once

#include <cstdint>
#include <vector>

namespace ge {

struct SyntheticSpectrumLine {
  double energyKev = 0;
  double area = 0;          // counts in the full-energy peak
  double widthFactor = 1;   // times the FWHM of the spectrum (annihilation peaks are broader)
};

struct SyntheticSpectrumRecipe {
  int32_t channels = 4096;
  // E(ch) = offsetKev + gainKevPerChannel * ch + quadraticKev * ch^2, ch from 1
  // (the program's channel numbering).
  double gainKevPerChannel = 0.5;
  double offsetKev = 0;
  double quadraticKev = 0;
  // FWHM(E) = sqrt(w0 + w1 E + w2 E^2), keV.
  double fwhmW0 = 1.0, fwhmW1 = 1.0e-3, fwhmW2 = 0;
  // The low-energy tail of a germanium peak (incomplete charge collection):
  // this fraction of each peak's area is the Gaussian convolved with an
  // exponential of tailLengthSigmas sigma on the low side. FWHM above is the
  // Gaussian part's.
  double tailFraction = 0;
  double tailLengthSigmas = 1.5;
  // Continuum in counts per keV: flat + amplitude * exp(-E / scale).
  double continuumFlatPerKev = 10;
  double continuumExpPerKev = 200;
  double continuumExpScaleKev = 300;
  // Counts in each line's Compton continuum per count in its peak, spread
  // evenly from 0 keV to its Compton edge (smoothed by the resolution).
  double comptonPerPeakCount = 0;
  std::vector<SyntheticSpectrumLine> lines;
  uint64_t seed = 1;
  bool noiseless = false;  // the expected counts rounded instead of drawn
};

// The expected counts of every channel (before noise).
std::vector<double> syntheticExpectation(const SyntheticSpectrumRecipe& recipe);

// The spectrum: Poisson draws of the expectation (or rounded when noiseless),
// clamped to the int32 range. Channel count capped at 30000.
std::vector<int32_t> syntheticSpectrum(const SyntheticSpectrumRecipe& recipe);

// A deterministic Poisson variate generator (splitmix64 + Knuth / PTRS).
class PoissonSource {
 public:
  explicit PoissonSource(uint64_t seed) : state_(seed) {}
  double uniform();             // in [0, 1)
  int64_t poisson(double mean);  // mean >= 0; 0 for a non-finite or negative mean
 private:
  uint64_t next();
  uint64_t state_;
};

}  // namespace ge
