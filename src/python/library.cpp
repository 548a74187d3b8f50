// The nuclide library seen from Python: the library in force (the shipped
// one, or a user file merged over it for every later analysis, efficiency
// and activity call) and the lines near an energy.
#include <cmath>
#include <optional>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/library/library_query.h"
#include "engine/library/library_reader.h"
#include "python/bindings.h"
#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {

namespace {

std::optional<NuclideLibrary>& merged() {
  static std::optional<NuclideLibrary> lib;
  return lib;
}

// A user file's text merged over the shipped library, or (None) the shipped
// one again. A bad line raises ValueError naming the file and line and
// leaves the library in force as it was.
py::str useLibrary(const std::optional<std::string>& text, const std::string& name) {
  if (!text) {
    merged().reset();
    return bind::text(activeLibrary().source);
  }
  LibraryReadResult r = mergeNuclideLibrary(shippedNuclideLibrary(), *text, name);
  if (!r.ok()) throw py::value_error(*r.error);
  merged() = std::move(r.library);
  return bind::text(activeLibrary().source);
}

const char* kindName(LineKind k) {
  return k == LineKind::XRay ? "xray" : k == LineKind::Annihilation ? "annihilation" : "gamma";
}

py::list search(double energyKev, double toleranceKev) {
  if (!std::isfinite(energyKev) || !(energyKev > 0) || !std::isfinite(toleranceKev) || !(toleranceKev >= 0))
    throw py::value_error("energy must be a number above 0 keV and tolerance one of at least 0 keV");
  py::list out;
  for (const auto& m : linesNear(activeLibrary(), energyKev, toleranceKev)) {
    py::dict d;
    d["nuclide"] = bind::text(m.nuclide->name);
    d["energy"] = m.line->energyKev;
    d["energy_u"] = m.line->energyUncKev;
    d["probability"] = m.line->emissionProbability;
    d["probability_u"] = m.line->emissionProbabilityUnc;
    d["kind"] = kindName(m.line->kind);
    d["half_life_s"] = m.nuclide->halfLifeSeconds;
    d["evaluation"] = bind::text(m.nuclide->evaluation);
    d["distance_kev"] = m.distanceKev;
    out.append(d);
  }
  return out;
}

}  // namespace

const NuclideLibrary& activeLibrary() { return merged() ? *merged() : shippedNuclideLibrary(); }

void registerLibrary(py::module_& m) {
  m.def("use_library_text", &useLibrary, py::arg("text"), py::arg("name"),
        "Merges a library file's text over the shipped library for every later call, or with None goes back to "
        "the shipped one; returns the library's source. See gammaeval.use_library.");
  m.def("library_source", [] { return bind::text(activeLibrary().source); },
        "The source and version of the library in force.");
  m.def("library_search", &search, py::arg("energy"), py::arg("tolerance"),
        "The library lines within `tolerance` keV of `energy`, nearest first.");
}

}  // namespace ge::bind
