// The shipped nuclide library against two transcriptions kept apart from the
// file it was converted from: an earlier download of the same evaluated tables
// (every line and half-life) and a few reference lines of an independent
// evaluation. A failure names the nuclide and the value that differs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/library/library_reader.h"

namespace ge {
namespace {

constexpr double kYear = 365.2422 * 86400.0;

struct Value {
  double v = 0, u = 0;
};

// |a - b| within three combined standard uncertainties; where neither gives
// one, the printed digits must agree (a relative 1e-9, or 0.0005 absolute for
// energies that tables round differently).
bool agrees(Value a, Value b, double floor) {
  const double u = std::hypot(a.u, b.u);
  return std::abs(a.v - b.v) <= std::max(3 * u, floor);
}

struct TranscribedNuclide {
  Value halfLifeSeconds;
  std::string reference;
  // The export's photon lines: all those of at least this probability
  // (percent); negative when it holds none (an export of other emissions).
  double thresholdPercent = 0;
  std::vector<std::pair<Value, Value>> lines;  // energy keV, probability percent
};

std::map<std::string, TranscribedNuclide> readTranscription(const std::string& path) {
  std::map<std::string, TranscribedNuclide> out;
  std::ifstream f(path);
  std::string row;
  const std::map<std::string, double> units{{"a", kYear}, {"d", 86400.0}, {"h", 3600.0}, {"min", 60.0},
                                            {"s", 1.0},   {"ms", 1e-3},   {"µs", 1e-6}, {"ns", 1e-9}};
  while (std::getline(f, row)) {
    std::istringstream in(row);
    std::string tag, name;
    in >> tag >> name;
    if (tag == "T") {
      std::string value, unc, unit;
      in >> value >> unc >> unit;
      auto& t = out[name];
      const double factor = units.count(unit) ? units.at(unit) : 0;
      t.halfLifeSeconds = {std::stod(value) * factor, std::stod(unc) * factor};
      if (auto bar = row.find("| "); bar != std::string::npos) t.reference = row.substr(bar + 2);
    } else if (tag == "S") {
      std::string threshold;
      in >> threshold;
      out[name].thresholdPercent = threshold == "none" ? -1 : std::stod(threshold);
    } else if (tag == "L") {
      double e, de, p, dp;
      in >> e >> de >> p >> dp;
      out[name].lines.push_back({{e, de}, {p, dp}});
    }
  }
  return out;
}

TEST(LibraryVerification, EveryShippedValueAgreesWithTheSeparateTranscription) {
  const auto transcribed = readTranscription(GAMMAEVAL_TEST_DATA "/library/lara_2025-11.txt");
  ASSERT_GT(transcribed.size(), 80u) << "transcription not found or empty";
  const auto& lib = shippedNuclideLibrary();
  int linesCompared = 0, nuclidesCompared = 0;
  for (const Nuclide& n : lib.nuclides) {
    auto it = transcribed.find(n.name);
    if (it == transcribed.end()) continue;
    const TranscribedNuclide& t = it->second;
    ++nuclidesCompared;
    EXPECT_TRUE(agrees({n.halfLifeSeconds, n.halfLifeUncSeconds}, t.halfLifeSeconds,
                       1e-4 * n.halfLifeSeconds))
        << n.name << ": half-life " << n.halfLifeSeconds << " s (" << n.evaluation << ") against "
        << t.halfLifeSeconds.v << " s (" << t.reference << ")";
    if (t.thresholdPercent < 0) continue;
    for (const NuclideLine& l : n.lines) {
      if (100 * l.emissionProbability < t.thresholdPercent) continue;  // not in that export
      // The nearest transcribed line, of any kind (X-ray energies carry no
      // uncertainty, so they are matched to 0.0005 keV).
      const std::pair<Value, Value>* best = nullptr;
      for (const auto& x : t.lines)
        if (!best || std::abs(x.first.v - l.energyKev) < std::abs(best->first.v - l.energyKev)) best = &x;
      ++linesCompared;
      if (!best || !agrees({l.energyKev, l.energyUncKev}, best->first, 0.0005)) {
        ADD_FAILURE() << n.name << ": line at " << l.energyKev << " keV has no counterpart in the transcription";
        continue;
      }
      EXPECT_TRUE(agrees({100 * l.emissionProbability, 100 * l.emissionProbabilityUnc}, best->second,
                         1e-9 + 1e-6 * best->second.v))
          << n.name << " " << l.energyKev << " keV: probability " << 100 * l.emissionProbability << " % ("
          << n.evaluation << ") against " << best->second.v << " +- " << best->second.u << " % ("
          << t.reference << ")";
    }
  }
  // Ag-110m, Pa-234m and Tc-99m are not in that download; the pseudo-entries
  // (annihilation, fluorescence X-rays) are no nuclides.
  EXPECT_GE(nuclidesCompared, 90);
  EXPECT_GE(linesCompared, 700);
}

TEST(LibraryVerification, ReferenceLinesOfAnIndependentEvaluationAgree) {
  std::ifstream f(GAMMAEVAL_TEST_DATA "/library/reference_lines.txt");
  ASSERT_TRUE(f) << "reference_lines.txt not found";
  const auto& lib = shippedNuclideLibrary();
  std::string row;
  int compared = 0;
  while (std::getline(f, row)) {
    std::istringstream in(row);
    std::string tag, name;
    in >> tag >> name;
    if (tag != "line" && tag != "halflife") continue;
    const Nuclide* n = lib.find(name);
    ASSERT_NE(n, nullptr) << name << " is not in the library";
    ++compared;
    if (tag == "halflife") {
      double s, ds;
      in >> s >> ds;
      EXPECT_TRUE(agrees({n->halfLifeSeconds, n->halfLifeUncSeconds}, {s, ds}, 0))
          << name << ": half-life " << n->halfLifeSeconds << " +- " << n->halfLifeUncSeconds << " s against "
          << s << " +- " << ds << " s";
      continue;
    }
    double e, de;
    std::string p, dp;
    in >> e >> de >> p >> dp;
    const NuclideLine* line = nullptr;
    for (const auto& l : n->lines)
      if (!line || std::abs(l.energyKev - e) < std::abs(line->energyKev - e)) line = &l;
    ASSERT_NE(line, nullptr) << name << " has no lines";
    EXPECT_TRUE(agrees({line->energyKev, line->energyUncKev}, {e, de}, 0))
        << name << ": " << line->energyKev << " +- " << line->energyUncKev << " keV against " << e << " +- " << de;
    if (p != "-") {
      EXPECT_TRUE(agrees({100 * line->emissionProbability, 100 * line->emissionProbabilityUnc},
                         {std::stod(p), std::stod(dp)}, 0))
          << name << " " << e << " keV: " << 100 * line->emissionProbability << " +- "
          << 100 * line->emissionProbabilityUnc << " % against " << p << " +- " << dp << " %";
    }
  }
  EXPECT_EQ(compared, 14);
}

// Every nuclide names the evaluation its values come from, and a chain
// member measures a nuclide the library has.
TEST(LibraryVerification, EveryNuclideIsTracedToItsEvaluation) {
  const auto& lib = shippedNuclideLibrary();
  for (const Nuclide& n : lib.nuclides) {
    EXPECT_FALSE(n.evaluation.empty()) << n.name << " names no evaluation";
    if (!n.parent.empty()) {
      EXPECT_NE(lib.find(n.parent), nullptr) << n.name << " measures unknown " << n.parent;
    }
  }
}

}  // namespace
}  // namespace ge
