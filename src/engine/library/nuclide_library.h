// Nuclear data as values: nuclides with their half-lives and gamma/X-ray
// lines with emission probabilities, each with its uncertainty, and the name
// of the evaluated source every datum comes from. The data file shipped with
// the program and user files that add or override lines are read into this.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ge {

// Kind of a library line: a gamma ray, an X-ray, or the annihilation line.
enum class LineKind : int { Gamma, XRay, Annihilation };

struct NuclideLine {
  double energyKev = 0;
  double energyUncKev = 0;
  double emissionProbability = 0;     // per decay of the nuclide that owns the line (0..1+)
  double emissionProbabilityUnc = 0;  // standard uncertainty, same unit
  LineKind kind = LineKind::Gamma;
  // The nucleus whose levels the gamma ray connects and the levels (0 is its
  // ground state; -1 where the source does not say). Two lines of one
  // nuclide are in cascade when one feeds, directly or through other lines,
  // the level the other starts from: their photons arrive together.
  std::string levelNucleus;
  int levelFrom = -1;
  int levelTo = -1;
};

// One decay branch of a nuclide: the daughter, the fraction of decays that
// take it (0..1) and the decay mode as the source writes it ("B-", "alpha").
struct DecayBranch {
  std::string daughter;
  double fraction = 0;
  std::string mode;
};

struct Nuclide {
  std::string name;               // e.g. "Cs-137", "Bi-214"
  double halfLifeSeconds = 0;     // 0 for a stable or "no decay" entry (annihilation)
  double halfLifeUncSeconds = 0;
  // The nuclide whose activity this one's lines measure in equilibrium (e.g.
  // "Ra-226" for Bi-214), with the branching ratio from parent to this one.
  std::string parent;
  double branchingFromParent = 1;
  // Where this nuclide's values come from (evaluating laboratory and year);
  // empty in an older file that names one source for all.
  std::string evaluation;
  std::vector<DecayBranch> daughters;
  std::vector<NuclideLine> lines;
};

// True when lines a and b of `n` are in cascade (see NuclideLine).
bool inCascade(const Nuclide& n, const NuclideLine& a, const NuclideLine& b);

struct NuclideLibrary {
  std::string source;   // the evaluated source and the library's version, shown in every report
  std::vector<Nuclide> nuclides;

  const Nuclide* find(const std::string& name) const {
    for (const auto& n : nuclides)
      if (n.name == name) return &n;
    return nullptr;
  }
};

}  // namespace ge
