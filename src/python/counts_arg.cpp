#include "python/counts_arg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>
#include <string>

namespace py = pybind11;

namespace ge::bind {
namespace {

std::string badElement(const char* what, py::ssize_t i, const std::string& value, const char* rule) {
  std::ostringstream s;
  s << what << "[" << i << "] (channel " << i + 1 << ") is " << value << ": " << what << " must be " << rule;
  return s.str();
}

std::string dtypeName(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

// Whole numbers of any integer type: each checked against the 32-bit range.
template <class T>
void fromIntegers(const py::array& a, const char* what, CountsArg& out) {
  const auto c = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
  const T* p = c.data();
  out.storage.resize(static_cast<std::size_t>(c.size()));
  for (py::ssize_t i = 0; i < c.size(); ++i) {
    const T v = p[i];
    if (std::cmp_less(v, std::numeric_limits<int32_t>::min()) ||
        std::cmp_greater(v, std::numeric_limits<int32_t>::max()))
      throw py::value_error(badElement(what, i, std::to_string(v), "within 32 bits (|n| < 2**31)"));
    out.storage[static_cast<std::size_t>(i)] = static_cast<int32_t>(v);
  }
}

// Floating-point counts are common (a histogram divided and multiplied back,
// a text column read by numpy); whole values are taken, anything else is
// refused rather than rounded behind the caller's back.
void fromFloats(const py::array& a, const char* what, CountsArg& out) {
  const auto c = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  const double* p = c.data();
  out.storage.resize(static_cast<std::size_t>(c.size()));
  for (py::ssize_t i = 0; i < c.size(); ++i) {
    const double v = p[i];
    const auto shown = [v] { return py::repr(py::float_(v)).cast<std::string>(); };
    if (!std::isfinite(v)) throw py::value_error(badElement(what, i, shown(), "finite"));
    if (v != std::floor(v)) throw py::value_error(badElement(what, i, shown(), "whole numbers"));
    if (v < -2147483648.0 || v > 2147483647.0)
      throw py::value_error(badElement(what, i, shown(), "within 32 bits (|n| < 2**31)"));
    out.storage[static_cast<std::size_t>(i)] = static_cast<int32_t>(v);
  }
}

}  // namespace

CountsArg countsArg(py::handle obj, const char* what) {
  if (obj.is_none()) throw py::type_error(std::string(what) + " must be an array of whole numbers, not None");
  py::array a = py::array::ensure(obj);
  if (!a) throw py::type_error(std::string(what) + " must be an array of whole numbers");
  const char kind = a.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f')
    throw py::type_error(std::string(what) + " must be whole numbers, not an array of " + dtypeName(a));
  if (a.ndim() != 1)
    throw py::value_error(std::string(what) + " must be one-dimensional, not of " +
                          std::to_string(a.ndim()) + " dimensions");

  CountsArg out;
  // The common case costs nothing: an int32 array read in place.
  const bool aligned = (a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
  if (aligned && py::isinstance<py::array_t<int32_t, py::array::c_style>>(a)) {
    out.view = {static_cast<const int32_t*>(a.data()), static_cast<std::size_t>(a.size())};
    out.keep = std::move(a);
    return out;
  }
  const auto size = a.itemsize();
  if (kind == 'f')
    fromFloats(a, what, out);
  else if (kind == 'u' && size == 8)
    fromIntegers<uint64_t>(a, what, out);
  else if (kind == 'u' && size == 4)
    fromIntegers<uint32_t>(a, what, out);
  else
    fromIntegers<int64_t>(a, what, out);
  out.view = out.storage;
  return out;
}

py::array_t<int32_t> toNumpy(std::span<const int32_t> counts) {
  py::array_t<int32_t> a(static_cast<py::ssize_t>(counts.size()));
  std::copy(counts.begin(), counts.end(), a.mutable_data());
  return a;
}

}  // namespace ge::bind
