// The engine's Spectrum value to and from the package's Spectrum class.
#pragma once

#include <pybind11/pybind11.h>

#include "engine/spectrum/spectrum.h"

namespace ge::bind {

// The keyword arguments of gammaeval.Spectrum for `s`: counts as a new int32
// array, times as floats or None, start_time as the engine's ISO text (the
// package turns it into a datetime), calibrations as tuples or None, format
// as its short name, regions as (first, last, label) tuples.
pybind11::dict spectrumFields(const Spectrum& s);

// The engine value of a gammaeval.Spectrum (any object with its attributes).
// Raises TypeError or ValueError naming the attribute that cannot be taken;
// an unknown format name leaves the engine's default (the caller names the
// format to write anyway).
Spectrum spectrumFrom(pybind11::handle spectrum);

}  // namespace ge::bind
