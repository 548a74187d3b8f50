// A small nuclide library for the activity tests, built in code.
//
// Source of the energies, emission probabilities and half-lives (with their
// standard uncertainties): DDEP, the Decay Data Evaluation Project,
// recommended data as published by LNHB (Table de Radionucleides /
// Nucleide-Lara), 2024 web edition; not every line of a nuclide is listed.
// Two entries are this test's own and are marked so: the Ac-228 line at
// 1459.138 keV (0.83 % as the evaluations list it; its uncertainty 0.02 %
// assumed) and Bi-211 at 351.07 keV (about 13 %; the value is only for the
// 351/352 keV neighbour test).
#pragma once

#include <initializer_list>
#include <string>

#include "engine/library/nuclide_library.h"

namespace ge::testlib {

constexpr double kYear = 365.25 * 86400, kDay = 86400, kHour = 3600, kMinute = 60;

struct L {
  double e, p, pu;  // keV, percent, percent
};

inline Nuclide nuclide(const std::string& name, double t, double tu, std::initializer_list<L> lines,
                       const std::string& parent = "", double branching = 1) {
  Nuclide n;
  n.name = name;
  n.halfLifeSeconds = t;
  n.halfLifeUncSeconds = tu;
  n.parent = parent;
  n.branchingFromParent = branching;
  for (const L& l : lines) {
    NuclideLine x;
    x.energyKev = l.e;
    x.emissionProbability = l.p / 100;
    x.emissionProbabilityUnc = l.pu / 100;
    n.lines.push_back(x);
  }
  return n;
}

inline NuclideLibrary testLibrary() {
  NuclideLibrary lib;
  lib.source = "DDEP recommended data (LNHB Table de Radionucleides, web edition 2024), test subset";
  auto& n = lib.nuclides;
  n.push_back(nuclide("K-40", 1.248e9 * kYear, 0.003e9 * kYear, {{1460.822, 10.55, 0.11}}));
  n.push_back(nuclide("U-238", 4.468e9 * kYear, 0.005e9 * kYear, {{49.55, 0.0697, 0.0030}}));
  n.push_back(nuclide("Th-234", 24.10 * kDay, 0.03 * kDay, {{63.30, 3.75, 0.08}, {92.38, 2.18, 0.19}, {92.80, 2.15, 0.19}},
                      "U-238"));
  n.push_back(nuclide("Pa-234m", 1.159 * kMinute, 0.011 * kMinute, {{766.38, 0.323, 0.004}, {1001.03, 0.842, 0.011}},
                      "U-238"));
  n.push_back(nuclide("Ra-226", 1600 * kYear, 7 * kYear, {{186.211, 3.555, 0.019}}, "U-238"));
  n.push_back(nuclide("Pb-214", 27.06 * kMinute, 0.07 * kMinute,
                      {{241.997, 7.268, 0.022}, {295.224, 18.414, 0.036}, {351.932, 35.60, 0.07}}, "Ra-226", 0.99979));
  n.push_back(nuclide("Bi-214", 19.9 * kMinute, 0.4 * kMinute,
                      {{609.312, 45.49, 0.19}, {768.356, 4.892, 0.016}, {1120.287, 14.91, 0.03},
                       {1238.111, 5.831, 0.014}, {1407.98, 2.394, 0.011}, {1764.494, 15.31, 0.05},
                       {2204.21, 4.913, 0.013}},
                      "Ra-226", 0.99979));
  n.push_back(nuclide("U-235", 7.04e8 * kYear, 0.01e8 * kYear,
                      {{143.767, 10.94, 0.06}, {163.356, 5.08, 0.03}, {185.720, 57.0, 0.3}, {205.316, 5.02, 0.03}}));
  // Test's own value (see the top of this file).
  n.push_back(nuclide("Bi-211", 2.14 * kMinute, 0.02 * kMinute, {{351.07, 13.0, 0.2}}, "U-235"));
  n.push_back(nuclide("Th-232", 1.40e10 * kYear, 0.01e10 * kYear, {{63.81, 0.263, 0.013}}));
  n.push_back(nuclide("Ac-228", 6.15 * kHour, 0.02 * kHour,
                      {{338.320, 11.27, 0.19}, {911.204, 25.8, 0.4}, {968.971, 15.8, 0.3},
                       {1459.138, 0.83, 0.02},  // test's own uncertainty
                       {1588.20, 3.22, 0.08}},
                      "Th-232"));
  n.push_back(nuclide("Th-228", 1.9126 * kYear, 0.0009 * kYear, {{84.373, 1.22, 0.03}}, "Th-232"));
  n.push_back(nuclide("Pb-212", 10.64 * kHour, 0.01 * kHour, {{238.632, 43.6, 0.5}, {300.087, 3.18, 0.13}}, "Th-228"));
  n.push_back(nuclide("Bi-212", 60.54 * kMinute, 0.06 * kMinute, {{727.330, 6.67, 0.09}, {1620.50, 1.47, 0.03}},
                      "Th-228"));
  n.push_back(nuclide("Tl-208", 3.058 * kMinute, 0.006 * kMinute,
                      {{510.77, 22.60, 0.20}, {583.187, 85.0, 0.3}, {860.557, 12.50, 0.10}, {2614.511, 99.755, 0.004}},
                      "Bi-212", 0.3594));
  n.push_back(nuclide("Cs-137", 30.05 * kYear, 0.08 * kYear, {{661.657, 84.99, 0.20}}));
  n.push_back(nuclide("Co-60", 5.2711 * kYear, 0.0008 * kYear, {{1173.228, 99.85, 0.03}, {1332.492, 99.9826, 0.0006}}));
  n.push_back(nuclide("Am-241", 432.6 * kYear, 0.6 * kYear, {{59.5409, 35.92, 0.17}}));
  n.push_back(nuclide("Eu-152", 13.522 * kYear, 0.016 * kYear,
                      {{121.7817, 28.41, 0.13}, {244.6974, 7.55, 0.04}, {344.2785, 26.59, 0.12},
                       {778.9045, 12.97, 0.06}, {964.072, 14.50, 0.06}, {1085.837, 10.13, 0.06},
                       {1112.076, 13.41, 0.06}, {1408.013, 20.85, 0.08}}));
  Nuclide ann = nuclide("Annihilation", 0, 0, {{511.00, 100, 0}});
  ann.lines[0].kind = LineKind::Annihilation;
  n.push_back(ann);
  return lib;
}

}  // namespace ge::testlib
