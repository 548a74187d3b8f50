// The spectrum file formats as one table: for each format its type word, the
// file pattern the chooser lists, how to recognise its bytes and its reader.
// The file chooser, the reader command and the command-line tool all look
// formats up here, so a new format is one new row (format_table.cpp).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine/spectrum/spectrum.h"
#include "engine/spectrum/spectrum_read.h"

namespace ge {

struct SpectrumFileFormat {
  SpectrumFormat format;
  std::string_view name;      // type word, as formatName() gives it
  std::string_view pattern;   // file pattern, e.g. "*.spm"
  // True when the bytes are certainly this format, whatever was chosen.
  // Null for a format that has no mark of its own: read only when chosen.
  bool (*sniff)(std::string_view bytes);
  ReadResult (*read)(std::string_view bytes, const ReadOptions& options);
  // Listed as an item of the program's own file chooser (its type list).
  bool inChooser;
};

// Every row, in the order the chooser lists its items.
std::span<const SpectrumFileFormat> spectrumFileFormats();

const SpectrumFileFormat* findFormat(SpectrumFormat format);
// By type word ("spm", "mca", ...), exact; null when none.
const SpectrumFileFormat* findFormatByName(std::string_view name);
// By a path's extension in any case ("a.MCA" -> the "*.mca" row); null when none.
const SpectrumFileFormat* findFormatByPath(std::string_view path);

// Reads a spectrum: the first row whose sniff recognises the bytes reads
// them; otherwise the chosen format's row, when it has no sniff of its own
// (a sniffable format that does not recognise its bytes is not that format);
// otherwise the result is an unknown type (ReadProblem::unknownType).
ReadResult readSpectrum(std::string_view bytes, std::optional<SpectrumFormat> chosen,
                        const ReadOptions& options = {});

}  // namespace ge
