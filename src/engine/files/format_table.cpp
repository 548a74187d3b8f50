#include "engine/files/format_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "engine/files/spectrum_reader.h"

namespace ge {

namespace {

// To add a format: a reader `ReadResult readXxx(std::string_view, const
// ReadOptions&)`, a sniff when the format has a mark of its own, and one row
// here. Rows with a sniff are tried in this order before the chosen type.
constexpr std::array<SpectrumFileFormat, 3> kFormats = {{
    {SpectrumFormat::Spm, "spm", "*.spm", nullptr, readSpm, true},
    {SpectrumFormat::Pmca, "mca", "*.mca", looksLikePmca, readPmca, true},
    {SpectrumFormat::Xds, "xds", "*.xds", nullptr, readXds, true},
}};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const SpectrumFileFormat> spectrumFileFormats() { return kFormats; }

const SpectrumFileFormat* findFormat(SpectrumFormat format) {
  for (const auto& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

const SpectrumFileFormat* findFormatByName(std::string_view name) {
  for (const auto& f : kFormats)
    if (f.name == name) return &f;
  return nullptr;
}

const SpectrumFileFormat* findFormatByPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
  const std::string_view ext = path.substr(dot);  // ".mca"
  for (const auto& f : kFormats)
    if (f.pattern.starts_with("*") && sameIgnoringCase(f.pattern.substr(1), ext)) return &f;
  return nullptr;
}

ReadResult readSpectrum(std::string_view bytes, std::optional<SpectrumFormat> chosen,
                        const ReadOptions& options) {
  for (const auto& f : kFormats)
    if (f.sniff && f.sniff(bytes)) return f.read(bytes, options);
  if (chosen) {
    const SpectrumFileFormat* f = findFormat(*chosen);
    if (f && !f->sniff) return f->read(bytes, options);
  }
  ReadResult out;
  out.error = ReadProblem{true, 0, std::string(kUnknownTypeMessage)};
  return out;
}

}  // namespace ge
