// Counts handed in from Python: any one-dimensional sequence or array of
// whole numbers, taken as 32-bit counts with element 0 as channel 1.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace ge::bind {

// Counts ready for the engine. An int32 array that is already contiguous is
// read where it lies (no copy: `keep` holds it alive); anything else is
// converted once into `storage`. Not copyable, since `view` may point into
// `storage`.
class CountsArg {
 public:
  CountsArg() = default;
  CountsArg(const CountsArg&) = delete;
  CountsArg& operator=(const CountsArg&) = delete;
  CountsArg(CountsArg&&) = default;
  CountsArg& operator=(CountsArg&&) = default;

  std::span<const int32_t> view;
  pybind11::object keep;
  std::vector<int32_t> storage;
};

// Takes `obj` as counts. Raises TypeError for an object that is not numbers
// (strings, objects, complex, booleans) and ValueError for one that is not
// one-dimensional, or holds a value that is not a whole number, not finite
// or beyond 32 bits; the message names `what` and the first bad element, so
// "counts[12] (channel 13) is 2.5: counts must be whole numbers".
CountsArg countsArg(pybind11::handle obj, const char* what = "counts");

// A new numpy int32 array holding `counts`.
pybind11::array_t<int32_t> toNumpy(std::span<const int32_t> counts);

}  // namespace ge::bind
