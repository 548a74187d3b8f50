// Questions a laboratory asks of the nuclide library: which lines lie near
// an energy, and how a half-life reads in its own unit.
#pragma once

#include <string>
#include <vector>

#include "engine/library/nuclide_library.h"

namespace ge {

struct LineNear {
  const Nuclide* nuclide = nullptr;
  const NuclideLine* line = nullptr;
  double distanceKev = 0;  // line energy minus the energy asked for
};

// Every line within `toleranceKev` of `energyKev`, nearest first (a tie:
// the more probable line first). Pointers into `library`.
std::vector<LineNear> linesNear(const NuclideLibrary& library, double energyKev, double toleranceKev);

// "30.018 y", "19.8 m", "0.000162 s": the half-life in the largest unit of
// s, m, h, d, y that leaves a value of at least 1 (seconds below a second);
// "" for an entry that is no nuclide.
std::string halfLifeText(double seconds);

}  // namespace ge
