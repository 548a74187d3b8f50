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
  // File patterns, ';'-separated, e.g. "*.spm" or "*.n42;*.xml".
  std::string_view pattern;
  // True when the bytes are certainly this format, whatever was chosen.
  // Null for a format that has no mark of its own: read only when chosen.
  bool (*sniff)(std::string_view bytes);
  ReadResult (*read)(std::string_view bytes, const ReadOptions& options);
  // One of the program's own items of its chooser's type list; the chooser
  // lists the other rows together in one item after them.
  bool inChooser;
};

// Every row, in the order the chooser lists its items.
std::span<const SpectrumFileFormat> spectrumFileFormats();

const SpectrumFileFormat* findFormat(SpectrumFormat format);
// By type word ("spm", "mca", ...), exact; null when none.
const SpectrumFileFormat* findFormatByName(std::string_view name);
// By a path's extension in any case ("a.MCA" -> the "*.mca" row); null when none.
const SpectrumFileFormat* findFormatByPath(std::string_view path);

// True when one of the ';'-separated `patterns` ("*.n42;*.xml") names the
// file extension `extension` (".XML"), letters in any case.
bool patternMatchesExtension(std::string_view patterns, std::string_view extension);

// Reads a spectrum: the first row whose sniff recognises the bytes reads
// them; otherwise the chosen format's row, when it has no sniff of its own
// or is a laboratory format (a PMCA file without its header is no PMCA file;
// a CHN file whose header is cut is a broken CHN file, told at its byte);
// otherwise the result is an unknown type (ReadProblem::unknownType).
ReadResult readSpectrum(std::string_view bytes, std::optional<SpectrumFormat> chosen,
                        const ReadOptions& options = {});

// Reads a spectrum for a tool that asks no one: as `type` with its reader
// when given (whatever the bytes look like), else as the format the content
// and then the extension of `fileName` name (sniffFormat). A PMCA file also
// gets what its header sections hold (readPmcaMetadata). An unknown type when
// nothing names a format.
ReadResult readSpectrumAs(std::string_view bytes, std::string_view fileName, std::optional<SpectrumFormat> type,
                          const ReadOptions& options = {});

}  // namespace ge
