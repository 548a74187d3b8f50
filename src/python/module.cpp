// The extension module `gammaeval._gammaeval`: the engine's functions with
// numpy arrays in and out. The package's __init__.py puts the Pythonic front
// (the Spectrum class, dates, paths) over it.
#include <pybind11/pybind11.h>

#include "engine/common/limits.h"
#include "python/bindings.h"
#include "python/counts_arg.h"

namespace py = pybind11;

PYBIND11_MODULE(_gammaeval, m) {
  m.doc() = "The gammaeval engine for Python; use the package gammaeval, not this module.";
  m.attr("__version__") = GAMMAEVAL_VERSION;
  m.attr("MAX_CHANNELS") = ge::kMaxChannels;
  m.def(
      "as_counts", [](const py::object& counts) { return ge::bind::toNumpy(ge::bind::countsArg(counts).view); },
      py::arg("counts"),
      "A new int32 array with the values of `counts` (any one-dimensional array or\n"
      "sequence of whole numbers; element 0 is channel 1). Raises TypeError for\n"
      "values that are not numbers and ValueError for a value that is not a whole\n"
      "number or does not fit 32 bits, naming the element.");
  ge::bind::registerFiles(m);
  ge::bind::registerFit(m);
  ge::bind::registerPeakFit(m);
  ge::bind::registerAnalysis(m);
  ge::bind::registerActivity(m);
  ge::bind::registerLibrary(m);
}
