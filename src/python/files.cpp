// Reading spectrum files: the file's bytes through the engine's format table.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "engine/files/whole_file.h"
#include "python/bindings.h"
#include "python/python_text.h"
#include "python/spectrum_value.h"

namespace py = pybind11;

namespace ge::bind {
namespace {

// The same cap as the program's reader: a full 30000-channel file of any
// format is far below it, and a huge file is never held in memory.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;

// Raises the OSError subclass Python itself would raise for the problem
// (FileNotFoundError, IsADirectoryError), with the engine's text and the path.
[[noreturn]] void raiseFileProblem(WholeFileProblem problem, const std::string& path) {
  const std::string message = describe(problem, "the file", kMaxFileBytes);
  if (problem == WholeFileProblem::ZeroByteInName) raise(PyExc_ValueError, path + ": " + message);
  int code = 0;
  std::error_code ec;
  if (problem == WholeFileProblem::Missing) code = ENOENT;
  if (problem == WholeFileProblem::NotRegular && std::filesystem::is_directory(path, ec)) code = EISDIR;
  if (problem == WholeFileProblem::TooLarge) code = EFBIG;
  const py::object args = code ? py::make_tuple(code, text(message), text(path)) : py::make_tuple(text(path + ": " + message));
  PyErr_SetObject(PyExc_OSError, args.ptr());
  throw py::error_already_set();
}

std::optional<SpectrumFormat> chosenFormat(const std::optional<std::string>& format, const std::string& path) {
  if (format) {
    const SpectrumFileFormat* f = findFormatByName(*format);
    if (!f) raise(PyExc_ValueError, "unknown format \"" + *format + "\"");
    return f->format;
  }
  const SpectrumFileFormat* f = findFormatByPath(std::filesystem::path(path).filename().string());
  return f ? std::optional(f->format) : std::nullopt;
}

py::dict read(const std::string& path, int spectrum, const std::optional<std::string>& format) {
  if (spectrum < 0) raise(PyExc_ValueError, "spectrum must be 0 or more, not " + std::to_string(spectrum));
  const std::optional<SpectrumFormat> chosen = chosenFormat(format, path);
  WholeFile file;
  ReadResult result;
  {
    py::gil_scoped_release unlocked;
    file = readWholeFile(path, kMaxFileBytes);
    if (file.bytes) {
      ReadOptions options;
      options.spectrumIndex = spectrum;
      result = readSpectrum(*file.bytes, chosen, options);
    }
  }
  if (!file.bytes) raiseFileProblem(file.problem, path);
  if (result.error) {
    if (result.error->unknownType)
      raise(PyExc_ValueError, path + ": " + result.error->problem +
                                  " (not a spectrum file of a known format; name it with format=)");
    raise(PyExc_ValueError, describeReadError(*result.error, path));
  }
  return spectrumFields(result.spectrum);
}

py::list formats() {
  py::list out;
  for (const auto& f : spectrumFileFormats()) out.append(py::str(std::string(f.name)));
  return out;
}

}  // namespace

void registerFiles(py::module_& m) {
  m.def("read_fields", &read, py::arg("path"), py::arg("spectrum") = 0, py::arg("format") = py::none(),
        "The fields of gammaeval.Spectrum read from the file at `path` (UTF-8 bytes of\n"
        "the path); see gammaeval.read.");
  m.def("read_formats", &formats, "Short names of the formats read, as gammaeval.read's format= takes them.");
}

}  // namespace ge::bind
