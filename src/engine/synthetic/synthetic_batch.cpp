#include "engine/synthetic/synthetic_batch.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "engine/files/file_system.h"
#include "engine/text/vbformat.h"

namespace ge {

namespace {

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Uniform in [0, 1) from the top 53 bits: std::mt19937_64 is specified to
// the bit, the standard distributions are not.
double uniform(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1.0p-53; }

// Small means: multiply uniforms until the product drops below exp(-mean).
int64_t poissonSmall(double mean, std::mt19937_64& g) {
  const double limit = std::exp(-mean);
  int64_t k = 0;
  double p = uniform(g);
  while (p > limit) {
    ++k;
    p *= uniform(g);
  }
  return k;
}

// Large means: transformed rejection with squeeze (Hörmann's PTRS).
int64_t poissonLarge(double mean, std::mt19937_64& g) {
  const double slam = std::sqrt(mean);
  const double loglam = std::log(mean);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    const double u = uniform(g) - 0.5;
    const double v = uniform(g);
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= vr) return static_cast<int64_t>(k);
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
        -mean + k * loglam - std::lgamma(k + 1)) {
      return static_cast<int64_t>(k);
    }
  }
}

int32_t toCount(double v) {
  return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(INT32_MAX)));
}

// A number as the ana file holds it: 6 significant digits.
double sixDigits(double v) {
  if (v == 0) return 0;
  const double scale = std::pow(10.0, 5 - std::floor(std::log10(std::fabs(v))));
  return std::round(v * scale) / scale;
}

SyntheticLine line(double e, double y, const char* nuclide) { return {e, y, nuclide}; }

}  // namespace

double syntheticEnergy(const SyntheticDetector& d, double ch) {
  return d.aa * ch + d.bb + d.cc * ch * ch;
}

double syntheticChannel(const SyntheticDetector& d, double energyKev) {
  const double de = energyKev - d.bb;
  if (d.cc == 0) return de / d.aa;
  // The root near de/aa, written so that it stays exact as cc goes to 0.
  return 2 * de / (d.aa + std::sqrt(d.aa * d.aa + 4 * d.cc * de));
}

double syntheticEfficiency(const SyntheticDetector& d, double energyKev) {
  return d.effScale * std::pow(energyKev / 1000, -d.effExponent);
}

std::vector<double> expectedCounts(const SyntheticDetector& d, const SyntheticContinuum& c,
                                   const std::vector<SyntheticPeak>& peaks) {
  std::vector<double> out(static_cast<std::size_t>(std::max(d.channels, 0)), 0.0);
  for (int ch = 1; ch <= d.channels; ++ch) {
    const double e = syntheticEnergy(d, ch);
    out[static_cast<std::size_t>(ch - 1)] = c.amplitude * std::exp(-e / c.scaleKev) + c.flat;
  }
  for (const SyntheticPeak& p : peaks) {
    const double centre = syntheticChannel(d, p.energyKev);
    const double sigma = (d.ssa * p.energyKev + d.ssb) / (d.aa + 2 * d.cc * centre);
    const int first = std::max(1, static_cast<int>(std::floor(centre - 10 * sigma)));
    const int last = std::min(d.channels, static_cast<int>(std::ceil(centre + 10 * sigma)));
    for (int ch = first; ch <= last; ++ch) {
      const double share =
          normalCdf((ch + 0.5 - centre) / sigma) - normalCdf((ch - 0.5 - centre) / sigma);
      out[static_cast<std::size_t>(ch - 1)] += p.counts * share;
    }
  }
  return out;
}

std::vector<int32_t> noiselessCounts(const std::vector<double>& expected) {
  std::vector<int32_t> out;
  out.reserve(expected.size());
  for (double v : expected) out.push_back(toCount(std::round(v)));
  return out;
}

std::vector<int32_t> poissonCounts(const std::vector<double>& expected, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<int32_t> out;
  out.reserve(expected.size());
  for (double mean : expected) {
    if (!(mean > 0)) {
      out.push_back(0);
      continue;
    }
    const int64_t k = mean < 30 ? poissonSmall(mean, g) : poissonLarge(mean, g);
    out.push_back(toCount(static_cast<double>(k)));
  }
  return out;
}

std::string spmText(const std::vector<int32_t>& counts) {
  std::string out = std::to_string(counts.size()) + "\n";
  out.reserve(counts.size() * 6 + 8);
  for (int32_t c : counts) {
    out += std::to_string(c);
    out += '\n';
  }
  return out;
}

double SyntheticBatch::efficiency(std::size_t i) const {
  return sixDigits(syntheticEfficiency(detector, lines[i].energyKev));
}

SyntheticBatch exampleBatch() {
  SyntheticBatch b;
  b.lines = {line(351.93, 0.356, "Pb-214"),   line(609.32, 0.4549, "Bi-214"),
             line(661.66, 0.851, "Cs-137"),   line(911.20, 0.258, "Ac-228"),
             line(1460.8, 0.1066, "K-40"),    line(1764.49, 0.1530, "Bi-214"),
             line(2614.53, 0.359, "Tl-208")};
  b.backgroundRate = {0.004, 0.005, 0.0008, 0.002, 0.012, 0.0015, 0.003};
  b.samples = {
      {"minta1.spm", 500, 40000, 3, {45, 45, 12, 38, 520, 45, 38}},
      {"minta2.spm", 350, 40000, 1, {25, 25, 3, 60, 700, 25, 60}},
      {"minta3.spm", 800, 20000, 3, {80, 80, 0.8, 20, 300, 80, 20}},
  };
  return b;
}

SyntheticBatch largeBatch(int samples, int lines) {
  SyntheticBatch b;
  const std::vector<SyntheticLine> all = {
      line(238.63, 0.436, "Pb-212"),  line(295.22, 0.1842, "Pb-214"),
      line(351.93, 0.356, "Pb-214"),  line(609.32, 0.4549, "Bi-214"),
      line(661.66, 0.851, "Cs-137"),  line(911.20, 0.258, "Ac-228"),
      line(968.97, 0.158, "Ac-228"),  line(1120.29, 0.1492, "Bi-214"),
      line(1460.8, 0.1066, "K-40"),   line(2614.53, 0.359, "Tl-208")};
  const std::vector<double> rates = {0.003, 0.002, 0.004, 0.005, 0.0008,
                                     0.002, 0.0012, 0.0015, 0.012, 0.003};
  const std::vector<double> activity = {35, 40, 40, 40, 8, 35, 35, 40, 450, 35};
  // The calibration lines (609, 1460.8, 2614.53 keV) stay in every spectrum
  // even when fewer analysis lines are asked for: they are the last ones
  // kept when the list is cut.
  const int n = std::clamp(lines, 3, static_cast<int>(all.size()));
  std::vector<std::size_t> keep;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool calibration = all[i].energyKev == 609.32 || all[i].energyKev == 1460.8 ||
                             all[i].energyKev == 2614.53;
    if (calibration) keep.push_back(i);
  }
  for (std::size_t i = 0; i < all.size() && static_cast<int>(keep.size()) < n; ++i) {
    if (std::find(keep.begin(), keep.end(), i) == keep.end()) keep.push_back(i);
  }
  std::sort(keep.begin(), keep.end());
  for (std::size_t i : keep) {
    b.lines.push_back(all[i]);
    b.backgroundRate.push_back(rates[i]);
  }
  for (int s = 1; s <= samples; ++s) {
    SyntheticSample sample;
    sample.file = "minta" + std::to_string(s) + ".spm";
    sample.massGrams = 300 + 5 * (s % 100);
    sample.liveTime = 40000;
    sample.calibMode = 3;
    for (std::size_t i : keep) sample.activity.push_back(activity[i] * (0.8 + 0.004 * (s % 100)));
    b.samples.push_back(sample);
  }
  return b;
}

std::string anaText(const SyntheticBatch& b) {
  std::string out = "Synthetic batch made from known activities (gammaeval-cli synth)\n";
  out += "Detector: " + std::to_string(b.detector.channels) +
         " channels; live times in s, masses in g, activities in Bq/kg\n";
  out += "Lines:";
  for (const SyntheticLine& l : b.lines) out += " " + l.nuclide + " " + vb::general(l.energyKev);
  out += "\n";
  out += "vonal, " + std::to_string(b.lines.size()) + ", 0, " +
         std::to_string(b.detector.channels) + "\n";
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    out += vb::general(b.lines[i].energyKev) + ", " + vb::general(b.efficiency(i)) + ", " +
           vb::general(b.lines[i].yield) + "\n";
  }
  out += "hatter, " + b.backgroundFile + ", " + std::to_string(b.backgroundCalibMode) + ", " +
         vb::general(b.backgroundLiveTime) + "\n";
  for (const SyntheticSample& s : b.samples) {
    out += "ter, " + s.file + ", " + std::to_string(s.calibMode) + ", " + vb::general(s.liveTime) +
           ", " + vb::general(s.massGrams) + "\n";
  }
  return out;
}

std::vector<SyntheticPeak> backgroundPeaks(const SyntheticBatch& b) {
  std::vector<SyntheticPeak> peaks;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    peaks.push_back({b.lines[i].energyKev, b.backgroundRate[i] * b.backgroundLiveTime});
  }
  return peaks;
}

std::vector<SyntheticPeak> samplePeaks(const SyntheticBatch& b, const SyntheticSample& sample) {
  std::vector<SyntheticPeak> peaks;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    // Counts per second of the line: the background's plus the sample's
    // activity (Bq/kg) times its mass (kg), efficiency and yield.
    const double sampleRate =
        sample.activity[i] * sample.massGrams / 1000 * b.efficiency(i) * b.lines[i].yield;
    peaks.push_back({b.lines[i].energyKev, (b.backgroundRate[i] + sampleRate) * sample.liveTime});
  }
  return peaks;
}

std::string writeSyntheticBatch(const SyntheticBatch& b, const std::string& folder,
                                const std::string& anaName, uint64_t seed, bool noiseless) {
  namespace fs = std::filesystem;
  auto write = [&folder](const std::string& name, const std::string& text) -> std::string {
    // Through the port's replace: a link or FIFO planted in the folder is
    // never written through, and a failed write keeps what was there.
    const fs::path path = fs::path(folder) / name;
    const ReplaceProblem problem = replaceFileChecked(realFileSystem(), path.string(), text);
    return problem == ReplaceProblem::None ? std::string()
                                           : "cannot write " + path.string() + ": " + describeReplaceProblem(problem);
  };
  auto counts = [&](const SyntheticContinuum& c, double liveTime,
                    const std::vector<SyntheticPeak>& peaks, uint64_t s) {
    SyntheticContinuum scaled = c;
    const double norm = liveTime / (&c == &b.backgroundContinuum ? 80000.0 : 40000.0);
    scaled.amplitude *= norm;
    scaled.flat *= norm;
    const std::vector<double> e = expectedCounts(b.detector, scaled, peaks);
    return noiseless ? noiselessCounts(e) : poissonCounts(e, s);
  };
  std::string err = write(b.backgroundFile, spmText(counts(b.backgroundContinuum,
                                                           b.backgroundLiveTime,
                                                           backgroundPeaks(b), seed)));
  if (!err.empty()) return err;
  uint64_t s = seed;
  for (const SyntheticSample& sample : b.samples) {
    err = write(sample.file,
                spmText(counts(b.sampleContinuum, sample.liveTime, samplePeaks(b, sample), ++s)));
    if (!err.empty()) return err;
  }
  return write(anaName, anaText(b));
}

}  // namespace ge
