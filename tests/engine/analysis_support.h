// Helpers shared by the analysis tests: synthetic spectra with natural-like
// line lists, and a minimal reader for the counts of the SPE fixtures (the
// engine's own SPE reader is tested elsewhere; these tests need only counts).
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/analysis/analysis.h"
#include "engine/analysis/auto_calibration.h"
#include "engine/analysis/synthetic_spectrum.h"
#include "engine/library/library_reader.h"

namespace ge::test {

inline std::vector<int32_t> readSpeCounts(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string line;
  std::vector<int32_t> counts;
  while (std::getline(f, line)) {
    if (line.rfind("$DATA:", 0) != 0) continue;
    std::getline(f, line);
    int first = 0, last = -1;
    std::istringstream(line) >> first >> last;
    for (int i = first; i <= last && std::getline(f, line); ++i) counts.push_back(std::stoi(line));
    break;
  }
  return counts;
}

inline std::string analysisData(const std::string& name) {
  return std::string(GAMMAEVAL_TEST_DATA) + "/analysis/" + name;
}

// The strong natural lines (keV, relative peak area) as a soil or building
// material shows them on a germanium detector.
inline std::vector<SyntheticSpectrumLine> naturalLines(double scale) {
  const std::vector<SyntheticSpectrumLine> rel = {
      {238.632, 40}, {295.224, 18}, {338.320, 9},   {351.932, 32}, {583.187, 22}, {609.312, 35},
      {727.330, 5},  {911.204, 15}, {968.971, 9},   {1120.287, 8}, {1238.111, 3}, {1460.822, 30},
      {1764.494, 6}, {2204.21, 2},  {2614.511, 10}, {186.211, 6},  {463.004, 3},  {860.557, 3}};
  std::vector<SyntheticSpectrumLine> out;
  for (auto l : rel) out.push_back({l.energyKev, l.area * scale});
  return out;
}

// Every gamma line of the named nuclides in the shipped library with at least
// 0.5 % emission, with areas proportional to emission times the efficiency
// shape (the same activity for each nuclide).
inline std::vector<SyntheticSpectrumLine> libraryLines(const std::vector<std::string>& nuclides, double scale) {
  std::vector<SyntheticSpectrumLine> out;
  for (const auto& name : nuclides) {
    const Nuclide* n = shippedNuclideLibrary().find(name);
    if (!n) continue;
    for (const auto& l : n->lines)
      if (l.kind == LineKind::Gamma && l.emissionProbability >= 0.005)
        out.push_back({l.energyKev, scale * l.emissionProbability * relativeEfficiencyShape(l.energyKev)});
  }
  return out;
}

// A germanium-like spectrum: FWHM 1.0 keV at 0 rising to about 2 keV at 1332 keV.
inline SyntheticSpectrumRecipe germaniumRecipe(int32_t channels, double gain, uint64_t seed) {
  SyntheticSpectrumRecipe s;
  s.channels = channels;
  s.gainKevPerChannel = gain;
  s.offsetKev = 0.3;
  s.fwhmW0 = 1.0;
  s.fwhmW1 = 2.2e-3;
  s.fwhmW2 = 0;
  s.seed = seed;
  return s;
}

// Counts of continuum per keV at energy e for a recipe (what a peak sits on).
inline double continuumPerKev(const SyntheticSpectrumRecipe& s, double e) {
  return s.continuumFlatPerKev + s.continuumExpPerKev * std::exp(-e / s.continuumExpScaleKev);
}

inline double fwhmKev(const SyntheticSpectrumRecipe& s, double e) {
  return std::sqrt(s.fwhmW0 + s.fwhmW1 * e + s.fwhmW2 * e * e);
}

// Peak area that gives significance z over the continuum: the area over the
// standard deviation of the counts in a window two FWHM wide,
// z = A / sqrt(A + 2 B), B the continuum counts in that window.
inline double areaForSignificance(const SyntheticSpectrumRecipe& s, double e, double z) {
  const double b = continuumPerKev(s, e) * 2 * fwhmKev(s, e);
  // A^2 = z^2 (A + 2B)
  return 0.5 * (z * z + std::sqrt(z * z * z * z + 8 * z * z * b));
}

}  // namespace ge::test
