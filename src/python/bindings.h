// Each part of the extension registers its functions and classes.
#pragma once

#include <pybind11/pybind11.h>

namespace ge::bind {

void registerFiles(pybind11::module_& m);
void registerFit(pybind11::module_& m);
void registerPeakFit(pybind11::module_& m);
void registerAnalysis(pybind11::module_& m);
void registerActivity(pybind11::module_& m);

}  // namespace ge::bind
