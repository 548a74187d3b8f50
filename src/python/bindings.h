// Each part of the extension registers its functions and classes.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/library/nuclide_library.h"

namespace ge::bind {

void registerFiles(pybind11::module_& m);
void registerFit(pybind11::module_& m);
void registerPeakFit(pybind11::module_& m);
void registerAnalysis(pybind11::module_& m);
void registerActivity(pybind11::module_& m);
void registerLibrary(pybind11::module_& m);

// The library every call uses: the shipped one, or the file given to
// gammaeval.use_library merged over it.
const NuclideLibrary& activeLibrary();

}  // namespace ge::bind
