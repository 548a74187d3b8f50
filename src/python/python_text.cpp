#include "python/python_text.h"

namespace py = pybind11;

namespace ge::bind {

py::str text(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::list texts(const std::vector<std::string>& lines) {
  py::list out;
  for (const auto& l : lines) out.append(text(l));
  return out;
}

std::string utf8(py::handle str) {
  if (!PyUnicode_Check(str.ptr()))
    throw py::type_error("expected str, not " + std::string(Py_TYPE(str.ptr())->tp_name));
  PyObject* b = PyUnicode_AsEncodedString(str.ptr(), "utf-8", "surrogateescape");
  if (!b) throw py::error_already_set();
  const auto bytes = py::reinterpret_steal<py::bytes>(b);
  return std::string(bytes);
}

void raise(py::handle type, std::string_view message) {
  PyErr_SetObject(type.ptr(), text(message).ptr());
  throw py::error_already_set();
}

}  // namespace ge::bind
