// Calibrations from Python. The package states energies as polynomials of
// k = channel - 1 (the index into counts), as Spectrum.calibration does; the
// engine's fits take the program's E(ch) = aa*ch + bb + cc*ch^2.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engine/spectrum/spectrum.h"

namespace ge::bind {

// The program calibration of a polynomial of degree 1 or 2 in k; identity
// (aa = 1) when none is given. Raises ValueError for non-finite
// coefficients or a polynomial of another degree.
ProgramCalibration programCalibrationArg(const std::optional<std::vector<double>>& calibration);

// (ssa, ssb) checked finite; raises ValueError otherwise.
std::optional<std::pair<double, double>> widthArg(const std::optional<std::pair<double, double>>& width);

}  // namespace ge::bind
