// Reading and writing spectrum files: the bytes of a file through the
// engine's readers and writers; Python itself writes the file.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "engine/files/file_system.h"
#include "engine/files/format_table.h"
#include "engine/files/spectrum_reader.h"
#include "engine/files/whole_file.h"
#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "engine/formats/format_writers.h"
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

// Every format by its short name: the program's own three first, then the others.
std::optional<SpectrumFormat> formatByName(std::string_view name) {
  if (const SpectrumFileFormat* f = findFormatByName(name)) return f->format;
  for (const ExtraFormat& f : extraFormats())
    if (name == formatName(f.format)) return f.format;
  return std::nullopt;
}

std::optional<SpectrumFormat> formatArg(const std::optional<std::string>& format) {
  if (!format) return std::nullopt;
  const std::optional<SpectrumFormat> f = formatByName(*format);
  if (!f) raise(PyExc_ValueError, "unknown format \"" + *format + "\"");
  return f;
}

// A PMCA file is read as PMCA whatever was chosen, as the program reads it,
// and also gives what its header sections say (times, calibration,
// regions). Otherwise the chosen format, else the one the content or the
// extension names: the program's own through its table, the others through
// theirs.
ReadResult readBytes(std::string_view bytes, const std::string& path, std::optional<SpectrumFormat> chosen,
                     const ReadOptions& options) {
  if (looksLikePmca(bytes))
    chosen = SpectrumFormat::Pmca;
  else if (!chosen)
    chosen = sniffFormat(bytes, std::filesystem::path(path).filename().string());
  // A laboratory format named is read by its own reader, whatever the bytes look like.
  if (chosen && !findFormat(*chosen)->inChooser) return readExtraFormat(*chosen, bytes, options);
  ReadResult r = readSpectrum(bytes, chosen, options);
  if (r.ok() && r.spectrum.format == SpectrumFormat::Pmca) readPmcaMetadata(bytes, r.spectrum);
  return r;
}

py::dict read(const std::string& path, int spectrum, const std::optional<std::string>& format) {
  if (spectrum < 0) raise(PyExc_ValueError, "spectrum must be 0 or more, not " + std::to_string(spectrum));
  const std::optional<SpectrumFormat> chosen = formatArg(format);
  WholeFile file;
  ReadResult result;
  {
    py::gil_scoped_release unlocked;
    file = readWholeFile(path, kMaxFileBytes);
    if (file.bytes) {
      ReadOptions options;
      options.spectrumIndex = spectrum;
      result = readBytes(*file.bytes, path, chosen, options);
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

py::list readFormats() {
  py::list out;
  // The table holds the program's own formats and the laboratory ones.
  for (const auto& f : spectrumFileFormats()) out.append(py::str(std::string(f.name)));
  return out;
}

// The writers by short name, in the order the package lists them.
struct Writer {
  const char* name;
  std::string (*write)(const Spectrum&);
  const char* extensions;  // ';'-separated, lower case
};
constexpr Writer kWriters[] = {
    {"n42", writeN42, ".n42;.xml"},
    {"spe", writeSpe, ".spe"},
    {"csv", writeCsv, ".csv;.txt"},
    {"spm", writeSpm, ".spm"},
};

const Writer* writerByName(std::string_view name) {
  for (const Writer& w : kWriters)
    if (name == w.name) return &w;
  return nullptr;
}

const Writer* writerByPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext.empty()) return nullptr;
  for (const Writer& w : kWriters)
    for (std::string_view e = w.extensions; !e.empty();) {
      const std::size_t semi = e.find(';');
      if (e.substr(0, semi) == ext) return &w;
      e = semi == std::string_view::npos ? std::string_view() : e.substr(semi + 1);
    }
  return nullptr;
}

py::bytes writeBytes(const py::object& spectrum, const std::string& path, const std::optional<std::string>& format) {
  const Writer* w = format ? writerByName(*format) : writerByPath(path);
  if (!w) {
    std::string names;
    for (const Writer& x : kWriters) names += std::string(names.empty() ? "" : ", ") + x.name;
    raise(PyExc_ValueError, format ? "cannot write format \"" + *format + "\"; formats written: " + names
                                   : path + ": the file name's extension names no format written (" + names +
                                         "); name one with format=");
  }
  const Spectrum s = spectrumFrom(spectrum);
  std::string bytes;
  {
    py::gil_scoped_release unlocked;
    bytes = w->write(s);
  }
  return py::bytes(bytes);
}

// The whole file through the engine's one read path (opened once, regular
// files only, capped), for the certificates and correction files.
py::bytes readFileBytes(const std::string& path) {
  WholeFile file;
  {
    py::gil_scoped_release unlocked;
    file = readWholeFile(path, kMaxFileBytes);
  }
  if (!file.bytes) raiseFileProblem(file.problem, path);
  return py::bytes(*file.bytes);
}

// Writes through the file-system port's replace: a new file under an
// unguessable name beside the target, renamed over it when whole. Raises
// the OSError Python would raise for the problem.
void replaceFileBytes(const std::string& path, const py::bytes& data) {
  const std::string bytes = data;
  ReplaceProblem problem;
  {
    py::gil_scoped_release unlocked;
    problem = replaceFileChecked(realFileSystem(), path, bytes);
  }
  if (problem == ReplaceProblem::None) return;
  if (path.find('\0') != std::string::npos) raise(PyExc_ValueError, path + ": the name holds a zero byte");
  std::error_code ec;
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  int code = EIO;
  switch (problem) {
    case ReplaceProblem::Link: code = ELOOP; break;
    case ReplaceProblem::NotRegular: code = std::filesystem::is_directory(path, ec) ? EISDIR : EINVAL; break;
    case ReplaceProblem::NotWritable: code = EACCES; break;
    case ReplaceProblem::CannotCreate: code = std::filesystem::is_directory(folder, ec) ? EACCES : ENOENT; break;
    case ReplaceProblem::CannotWrite: code = ENOSPC; break;
    default: break;
  }
  const py::object args = py::make_tuple(code, text("not written: " + describeReplaceProblem(problem)), text(path));
  PyErr_SetObject(PyExc_OSError, args.ptr());
  throw py::error_already_set();
}

py::list writeFormats() {
  py::list out;
  for (const Writer& w : kWriters) out.append(w.name);
  return out;
}

}  // namespace

void registerFiles(py::module_& m) {
  m.def("read_fields", &read, py::arg("path"), py::arg("spectrum") = 0, py::arg("format") = py::none(),
        "The fields of gammaeval.Spectrum read from the file at `path` (UTF-8 bytes of\n"
        "the path); see gammaeval.read.");
  m.def("read_formats", &readFormats, "Short names of the formats read, as gammaeval.read's format= takes them.");
  m.def("write_bytes", &writeBytes, py::arg("spectrum"), py::arg("path"), py::arg("format") = py::none(),
        "The bytes of `spectrum` in `format`, or in the format the extension of `path`\n"
        "names; see gammaeval.write.");
  m.def("read_file", &readFileBytes, py::arg("path"),
        "The bytes of the regular file at `path` (UTF-8 bytes of the path), at most 16 MiB.");
  m.def("replace_file", &replaceFileBytes, py::arg("path"), py::arg("data"),
        "Creates or replaces the file at `path` with `data`, whole or not at all.");
  m.def("write_formats", &writeFormats, "Short names of the formats written, as gammaeval.write's format= takes them.");
}

}  // namespace ge::bind
