#include "engine/library/library_query.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ge {

std::vector<LineNear> linesNear(const NuclideLibrary& library, double energyKev, double toleranceKev) {
  std::vector<LineNear> out;
  if (!std::isfinite(energyKev) || !(toleranceKev >= 0)) return out;
  for (const auto& n : library.nuclides)
    for (const auto& l : n.lines)
      if (std::abs(l.energyKev - energyKev) <= toleranceKev) out.push_back({&n, &l, l.energyKev - energyKev});
  std::stable_sort(out.begin(), out.end(), [](const LineNear& a, const LineNear& b) {
    const double da = std::abs(a.distanceKev), db = std::abs(b.distanceKev);
    if (da != db) return da < db;
    return a.line->emissionProbability > b.line->emissionProbability;
  });
  return out;
}

std::string halfLifeText(double seconds) {
  if (!(seconds > 0)) return "";
  // The year of decay data tables (tropical year), as the reader converts.
  struct Unit {
    const char* name;
    double seconds;
  };
  static constexpr Unit kUnits[] = {{"y", 365.2422 * 86400.0}, {"d", 86400.0}, {"h", 3600.0}, {"m", 60.0}};
  for (const auto& u : kUnits)
    if (seconds >= u.seconds) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "%.6g %s", seconds / u.seconds, u.name);
      return buf;
    }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6g s", seconds);
  return buf;
}

}  // namespace ge
