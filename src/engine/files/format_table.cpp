#include "engine/files/format_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "engine/files/spectrum_reader.h"
#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"

namespace ge {

namespace {

// Each laboratory format's own mark, as the format list recognises it.
template <SpectrumFormat F>
bool sniffsAs(std::string_view bytes) {
  const ExtraFormat* f = findExtraFormat(F);
  return f && f->sniff && f->sniff(bytes);
}

// To add a format: a reader `ReadResult readXxx(std::string_view, const
// ReadOptions&)`, a sniff when the format has a mark of its own, and one row
// here. Rows with a sniff are tried in this order before the chosen type.
// The laboratory formats follow the program's own three: their marks (a
// "$" block, a binary header word, an XML root, "A004") cannot begin a
// count list, so an spm or xds file is never taken for one of them.
constexpr std::array<SpectrumFileFormat, 11> kFormats = {{
    {SpectrumFormat::Spm, "spm", "*.spm", nullptr, readSpm, true},
    {SpectrumFormat::Pmca, "mca", "*.mca", looksLikePmca, readPmca, true},
    {SpectrumFormat::Xds, "xds", "*.xds", nullptr, readXds, true},
    {SpectrumFormat::Spe, "spe", "*.spe", sniffsAs<SpectrumFormat::Spe>, readSpe, false},
    {SpectrumFormat::Chn, "chn", "*.chn", sniffsAs<SpectrumFormat::Chn>, readChn, false},
    {SpectrumFormat::Spc, "spc", "*.spc", sniffsAs<SpectrumFormat::Spc>, readSpc, false},
    {SpectrumFormat::Cnf, "cnf", "*.cnf", sniffsAs<SpectrumFormat::Cnf>, readCnf, false},
    {SpectrumFormat::N42, "n42", "*.n42;*.xml", sniffsAs<SpectrumFormat::N42>, readN42, false},
    {SpectrumFormat::Iec, "iec", "*.iec", sniffsAs<SpectrumFormat::Iec>, readIec, false},
    // ".txt" is left out: a typed ".txt" name keeps the type chosen before.
    {SpectrumFormat::Csv, "csv", "*.csv", nullptr, readCsv, false},
    {SpectrumFormat::Tka, "tka", "*.tka", nullptr, readTka, false},
}};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool patternMatchesExtension(std::string_view patterns, std::string_view extension) {
  while (!patterns.empty()) {
    const std::size_t semi = patterns.find(';');
    const std::string_view one = patterns.substr(0, semi);
    if (one.starts_with("*") && sameIgnoringCase(one.substr(1), extension)) return true;
    if (semi == std::string_view::npos) break;
    patterns.remove_prefix(semi + 1);
  }
  return false;
}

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
    if (patternMatchesExtension(f.pattern, ext)) return &f;
  return nullptr;
}

ReadResult readSpectrum(std::string_view bytes, std::optional<SpectrumFormat> chosen,
                        const ReadOptions& options) {
  for (const auto& f : kFormats)
    if (f.sniff && f.sniff(bytes)) return f.read(bytes, options);
  if (chosen) {
    // A laboratory format chosen (by its extension) that its mark does not
    // show is read all the same: its reader says what is wrong, at which byte.
    const SpectrumFileFormat* f = findFormat(*chosen);
    if (f && (!f->sniff || !f->inChooser)) return f->read(bytes, options);
  }
  ReadResult out;
  out.error = ReadProblem{true, 0, std::string(kUnknownTypeMessage)};
  return out;
}

ReadResult readSpectrumAs(std::string_view bytes, std::string_view fileName, std::optional<SpectrumFormat> type,
                          const ReadOptions& options) {
  const SpectrumFileFormat* row = type ? findFormat(*type) : nullptr;
  if (!row) {
    const std::optional<SpectrumFormat> found = sniffFormat(bytes, fileName);
    row = found ? findFormat(*found) : nullptr;
  }
  if (!row) {
    ReadResult out;
    out.error = ReadProblem{true, 0, std::string(kUnknownTypeMessage)};
    return out;
  }
  ReadResult read = row->read(bytes, options);
  if (read.ok() && read.spectrum.format == SpectrumFormat::Pmca) readPmcaMetadata(bytes, read.spectrum);
  return read;
}

}  // namespace ge
