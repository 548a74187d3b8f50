// gammaeval-cli library: what the nuclide library holds (half-life, decay
// branches, lines with probabilities and their source) for named nuclides or
// all, and with --search which lines lie near an energy, the question a
// laboratory asks most of a peak it does not know.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/activity_support.h"
#include "cli/command_registry.h"
#include "engine/library/library_query.h"

namespace {

struct LibraryCliOptions {
  std::vector<std::string> nuclides;
  std::optional<double> search;
  double tolerance = 1.0;
  std::string library;
};

const char* kindName(ge::LineKind k) {
  switch (k) {
    case ge::LineKind::XRay: return "xray";
    case ge::LineKind::Annihilation: return "annihilation";
    case ge::LineKind::Gamma: break;
  }
  return "gamma";
}

nlohmann::ordered_json lineJson(const ge::Nuclide& n, const ge::NuclideLine& l) {
  nlohmann::ordered_json j;
  j["energy"] = l.energyKev;
  j["energy_u"] = l.energyUncKev;
  j["probability"] = l.emissionProbability;
  j["probability_u"] = l.emissionProbabilityUnc;
  j["kind"] = kindName(l.kind);
  if (l.levelFrom >= 0) {
    j["levels"] = {{"nucleus", l.levelNucleus}, {"from", l.levelFrom}, {"to", l.levelTo}};
    auto cascade = nlohmann::ordered_json::array();
    for (const auto& other : n.lines)
      if (ge::inCascade(n, l, other)) cascade.push_back(other.energyKev);
    j["in_cascade_with"] = cascade;
  }
  return j;
}

nlohmann::ordered_json nuclideHead(const ge::Nuclide& n) {
  nlohmann::ordered_json j;
  j["name"] = n.name;
  j["half_life_s"] = n.halfLifeSeconds;
  j["half_life_u_s"] = n.halfLifeUncSeconds;
  j["half_life"] = ge::halfLifeText(n.halfLifeSeconds);
  if (!n.parent.empty()) {
    j["measures"] = n.parent;
    j["branching_from_measured"] = n.branchingFromParent;
  }
  j["evaluation"] = n.evaluation;
  return j;
}

nlohmann::ordered_json nuclideJson(const ge::Nuclide& n) {
  nlohmann::ordered_json j = nuclideHead(n);
  auto daughters = nlohmann::ordered_json::array();
  for (const auto& d : n.daughters)
    daughters.push_back({{"name", d.daughter}, {"fraction", d.fraction}, {"mode", d.mode}});
  j["daughters"] = daughters;
  auto lines = nlohmann::ordered_json::array();
  for (const auto& l : n.lines) lines.push_back(lineJson(n, l));
  j["lines"] = lines;
  return j;
}

int runLibrary(const LibraryCliOptions& o) {
  if (auto problem = ge::cli::useLibraryFile(o.library)) {
    std::cerr << *problem << "\n";
    return 1;
  }
  const ge::NuclideLibrary& lib = ge::cli::library();
  nlohmann::ordered_json out;
  out["library"] = lib.source;
  if (o.search) {
    if (!std::isfinite(*o.search) || *o.search <= 0 || !(o.tolerance >= 0) || !std::isfinite(o.tolerance)) {
      std::cerr << "library: --search needs an energy > 0 keV and --tolerance a number >= 0 keV\n";
      return 2;
    }
    out["energy"] = *o.search;
    out["tolerance"] = o.tolerance;
    auto lines = nlohmann::ordered_json::array();
    for (const auto& m : ge::linesNear(lib, *o.search, o.tolerance)) {
      if (!o.nuclides.empty() &&
          std::find(o.nuclides.begin(), o.nuclides.end(), m.nuclide->name) == o.nuclides.end())
        continue;
      nlohmann::ordered_json j = nuclideHead(*m.nuclide);
      j["line"] = lineJson(*m.nuclide, *m.line);
      j["distance_kev"] = m.distanceKev;
      lines.push_back(j);
    }
    out["lines"] = lines;
    std::cout << out.dump(2) << "\n";
    return 0;
  }
  auto nuclides = nlohmann::ordered_json::array();
  if (o.nuclides.empty()) {
    for (const auto& n : lib.nuclides) nuclides.push_back(nuclideJson(n));
  } else {
    for (const auto& name : o.nuclides) {
      const ge::Nuclide* n = lib.find(name);
      if (!n) {
        std::cerr << "library: '" << name << "' is not in the library (" << lib.source
                  << "); add it with --library FILE\n";
        return 1;
      }
      nuclides.push_back(nuclideJson(*n));
    }
  }
  out["nuclides"] = nuclides;
  std::cout << out.dump(2) << "\n";
  return 0;
}

const ge::cli::CommandRegistrar registrar([](CLI::App& app, int& exitCode) {
  auto o = std::make_shared<LibraryCliOptions>();
  CLI::App* sub = app.add_subcommand("library", "Show the nuclide library, or the lines near an energy, as JSON");
  sub->add_option("NUCLIDE", o->nuclides, "Nuclides to show (default: all); with --search, only these");
  sub->add_option("--search", o->search, "Energy (keV): the lines within --tolerance of it, nearest first");
  sub->add_option("--tolerance", o->tolerance, "Half-width of the search (keV), default 1");
  sub->add_option("--library", o->library, "Nuclide library file whose lines add to or override the shipped ones");
  sub->footer(
      "Prints one JSON object: library (source and version), and either nuclides (name, half_life_s, "
      "half_life_u_s, half_life, measures and branching_from_measured for a chain member, evaluation, "
      "daughters: name, fraction, mode; lines: energy, energy_u, probability, probability_u per decay, kind, "
      "levels and in_cascade_with where known) or, with --search, energy, tolerance and lines (the nuclide's "
      "fields, line, distance_kev).");
  sub->callback([o, &exitCode] { exitCode = runLibrary(*o); });
});

}  // namespace
