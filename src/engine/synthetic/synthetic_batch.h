// Synthetic gamma spectra and batches made from known activities, so that a
// batch evaluation can be checked against the truth it should recover: the
// examples, the recovery tests and the benchmark are all generated here.
//
// A spectrum is a smooth continuum plus Gaussian lines on a quadratic
// energy calibration; counts are either the rounded expectation (noiseless)
// or Poisson draws from a portable generator (the same seed gives the same
// counts on every platform).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ge {

// The detector the spectra are recorded with.
struct SyntheticDetector {
  int channels = 8192;
  // E(ch) = aa*ch + bb + cc*ch^2 keV, channel ch spanning ch - 0.5 .. ch + 0.5.
  double aa = 0.3363;
  double bb = 1.2;
  double cc = 2e-9;
  // Peak sigma in keV: ssa*E + ssb.
  double ssa = 0.00045;
  double ssb = 0.55;
  // Full-energy peak efficiency effScale * (E / 1000 keV)^-effExponent.
  double effScale = 0.025;
  double effExponent = 0.85;
};

double syntheticEnergy(const SyntheticDetector& d, double ch);
double syntheticChannel(const SyntheticDetector& d, double energyKev);
double syntheticEfficiency(const SyntheticDetector& d, double energyKev);

// Continuum in counts per channel at energy E: amplitude * exp(-E/scaleKev) + flat.
struct SyntheticContinuum {
  double amplitude = 0;
  double scaleKev = 400;
  double flat = 0;
};

struct SyntheticPeak {
  double energyKev = 0;
  double counts = 0;  // expected counts in the whole peak
};

// Expected counts of channels 1..channels (element i - 1 is channel i).
std::vector<double> expectedCounts(const SyntheticDetector& d, const SyntheticContinuum& c,
                                   const std::vector<SyntheticPeak>& peaks);

// The expectation rounded to whole counts (half away from zero).
std::vector<int32_t> noiselessCounts(const std::vector<double>& expected);
// One Poisson draw per channel from a generator seeded with `seed`.
std::vector<int32_t> poissonCounts(const std::vector<double>& expected, uint64_t seed);

// An "spm" file: the channel count, then one count per line.
std::string spmText(const std::vector<int32_t>& counts);

// A batch of spectra made from known specific activities.
struct SyntheticLine {
  double energyKev = 0;
  double yield = 0;        // emission probability
  std::string nuclide;     // for the header and the README
};

struct SyntheticSample {
  std::string file;        // spectrum file name
  double massGrams = 0;
  double liveTime = 0;     // seconds
  int calibMode = 3;
  std::vector<double> activity;  // Bq/kg per line, the truth
};

struct SyntheticBatch {
  SyntheticDetector detector;
  std::vector<SyntheticLine> lines;
  std::vector<double> backgroundRate;  // counts per second of each line without a sample
  std::string backgroundFile = "hatter.spm";
  double backgroundLiveTime = 80000;
  int backgroundCalibMode = 3;
  SyntheticContinuum backgroundContinuum{400, 350, 6};  // per 80000 s
  SyntheticContinuum sampleContinuum{900, 350, 4};      // per 40000 s
  std::vector<SyntheticSample> samples;

  // Efficiency written to the ana file for line i (6 significant digits),
  // also used to make the counts, so the file states the truth exactly.
  double efficiency(std::size_t line) const;
};

// Background, three samples and seven lines of the natural series, K-40 and
// Cs-137, with the Th 2614.53, K 1460.8 and U 609.32 keV lines the line
// calibrations look for (8192 channels, calibration modes 3 and 1).
SyntheticBatch exampleBatch();

// `samples` samples of `lines` (up to 10) lines each: the benchmark's batch.
SyntheticBatch largeBatch(int samples, int lines);

// The ana file of a batch: three header lines, "vonal" with the lines,
// "hatter", then one "ter" per sample.
std::string anaText(const SyntheticBatch& b);

// Expected peak counts of each spectrum of the batch.
std::vector<SyntheticPeak> backgroundPeaks(const SyntheticBatch& b);
std::vector<SyntheticPeak> samplePeaks(const SyntheticBatch& b, const SyntheticSample& sample);

// Writes the spectra (Poisson draws with seeds seed, seed + 1, ...; or the
// rounded expectation when `noiseless`) and the ana file `anaName` into
// `folder`. Returns an empty text on success, else what failed.
std::string writeSyntheticBatch(const SyntheticBatch& b, const std::string& folder,
                                const std::string& anaName, uint64_t seed, bool noiseless);

}  // namespace ge
