// The spectrum formats beside the program's own three, as one table: which
// file patterns name them, how their content is recognised, which reader
// reads them. The program's format table takes these rows after its own.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine/spectrum/spectrum.h"
#include "engine/spectrum/spectrum_read.h"

namespace ge {

using FormatReader = ReadResult (*)(std::string_view bytes, const ReadOptions& options);
using FormatSniffer = bool (*)(std::string_view bytes);

struct ExtraFormat {
  SpectrumFormat format;
  const char* description;  // for a file chooser's list, e.g. "IAEA/ORTEC SPE"
  const char* patterns;     // file chooser patterns, ';'-separated, e.g. "*.spe;*.Spe;*.SPE"
  FormatSniffer sniff;      // true when the bytes are this format; null when only the name tells
  FormatReader read;
};

// SPE, CHN, SPC, CNF, N42, IEC, CSV, TKA, in the order a chooser lists them.
std::span<const ExtraFormat> extraFormats();

// The row of a format, or null for the program's own three.
const ExtraFormat* findExtraFormat(SpectrumFormat format);

// The format of a file: by content first (SPE, CHN, binary and text SPC,
// CNF, N42, IEC, and PMCA by its "<<PMCA" header), then by the extension of
// `fileName` in any case (.spe .chn .spc .cnf .n42 .xml .iec .csv .txt .tka,
// and .spm .xds .mca for the program's own). Nothing when neither tells.
std::optional<SpectrumFormat> sniffFormat(std::string_view bytes, std::string_view fileName);

// Reads `bytes` as `format` with that format's reader; for the program's own
// three formats it returns an unknownType problem (their reader lives with
// the program, which asks the operator its PMCA question).
ReadResult readExtraFormat(SpectrumFormat format, std::string_view bytes, const ReadOptions& options);

}  // namespace ge
