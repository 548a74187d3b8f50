#include "python/calibration_arg.h"

#include <cmath>

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace ge::bind {

ProgramCalibration programCalibrationArg(const std::optional<std::vector<double>>& calibration) {
  if (!calibration) return {};
  for (double c : *calibration)
    if (!std::isfinite(c)) throw py::value_error("calibration must hold finite numbers");
  const std::optional<ProgramCalibration> p = programCalibration(EnergyPolynomial{*calibration});
  if (!p) throw py::value_error("calibration must be a polynomial of degree 1 or 2 (2 or 3 coefficients)");
  return *p;
}

std::optional<std::pair<double, double>> widthArg(const std::optional<std::pair<double, double>>& width) {
  if (width && (!std::isfinite(width->first) || !std::isfinite(width->second)))
    throw py::value_error("width must be two finite numbers (ssa, ssb)");
  return width;
}

}  // namespace ge::bind
