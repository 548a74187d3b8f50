#include "engine/formats/extra_formats.h"

#include <array>

#include "engine/formats/format_readers.h"
#include "engine/formats/format_support.h"

namespace ge {

namespace {

using namespace formats;

// The first line of a text, BOM and leading blank lines skipped.
std::string_view firstLine(std::string_view bytes) {
  LineCursor in(bytes.substr(0, 4096));
  std::string_view line;
  while (in.next(line))
    if (!trimBlanks(line).empty()) return trimBlanks(line);
  return {};
}

bool sniffSpe(std::string_view bytes) {
  const std::string_view l = firstLine(bytes);
  return l.size() > 2 && l.front() == '$' && l.back() == ':' &&
         bytes.find("$DATA:") != std::string_view::npos;
}

// Header word -1, a start date of text ("12Jan141", or blanks and zeros) and
// a channel count within the cap. Room for the counts is not asked: a file
// recognised from its first kilobytes, or cut short, is still a CHN file,
// whose reader then says what is missing.
bool sniffChn(std::string_view bytes) {
  const Bytes b(bytes);
  if (!b.has(0, 32) || b.i16(0) != -1) return false;
  for (std::size_t i = 16; i < 28; ++i) {
    const uint8_t c = b.u8(i);
    if (c != 0 && (c < 0x20 || c > 0x7E)) return false;
  }
  const std::size_t n = b.u16(30);
  return n > 0 && n <= static_cast<std::size_t>(kMaxChannels);
}

bool sniffBinarySpc(std::string_view bytes) {
  const Bytes b(bytes);
  return b.has(0, 128) && b.i16(0) == 1 && (b.i16(2) == 1 || b.i16(2) == 5);
}

bool sniffTextSpc(std::string_view bytes) {
  const std::string_view l = firstLine(bytes);
  for (std::string_view key : {"SpectrumName", "XUnit", "YUnit", "Length"})
    if (startsWithNoCase(l, key)) {
      const std::string_view rest = trimBlanks(l.substr(key.size()));
      return rest.starts_with(':');
    }
  return false;
}

bool sniffSpc(std::string_view bytes) { return sniffBinarySpc(bytes) || sniffTextSpc(bytes); }

// A CAM file begins 00 04 and lists its acquisition block first in the directory at 0x70.
bool sniffCnf(std::string_view bytes) {
  const Bytes b(bytes);
  return b.has(0, 0x70 + 0x30) && b.u8(0) == 0 && b.u8(1) == 4 && b.u32(0x70) == 0x12000;
}

bool sniffN42(std::string_view bytes) {
  const std::string_view head = skipBom(bytes).substr(0, 8192);
  const std::string_view t = trimBlanks(firstLine(head));
  if (!t.starts_with('<')) return false;
  return head.find("RadInstrumentData") != std::string_view::npos ||
         head.find("N42InstrumentData") != std::string_view::npos;
}

bool sniffIec(std::string_view bytes) { return firstLine(bytes).starts_with("A004"); }

bool sniffPmca(std::string_view bytes) { return firstLine(bytes).starts_with("<<PMCA"); }

constexpr std::array<ExtraFormat, 8> kFormats = {{
    {SpectrumFormat::Spe, "IAEA/ORTEC SPE", "*.spe;*.Spe;*.SPE", sniffSpe, readSpe},
    {SpectrumFormat::Chn, "ORTEC CHN", "*.chn;*.Chn;*.CHN", sniffChn, readChn},
    {SpectrumFormat::Spc, "ORTEC SPC", "*.spc;*.Spc;*.SPC", sniffSpc, readSpc},
    {SpectrumFormat::Cnf, "Canberra CNF", "*.cnf;*.Cnf;*.CNF", sniffCnf, readCnf},
    {SpectrumFormat::N42, "ANSI N42.42 XML", "*.n42;*.N42;*.xml;*.XML", sniffN42, readN42},
    {SpectrumFormat::Iec, "IEC 61455", "*.iec;*.Iec;*.IEC", sniffIec, readIec},
    {SpectrumFormat::Csv, "CSV / TXT columns", "*.csv;*.CSV;*.txt;*.TXT", nullptr, readCsv},
    {SpectrumFormat::Tka, "TKA", "*.tka;*.Tka;*.TKA", nullptr, readTka},
}};

std::string_view extensionOf(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
}

std::optional<SpectrumFormat> formatOfExtension(std::string_view ext) {
  struct Ext {
    std::string_view ext;
    SpectrumFormat format;
  };
  static constexpr Ext kExtensions[] = {
      {"spe", SpectrumFormat::Spe}, {"chn", SpectrumFormat::Chn}, {"spc", SpectrumFormat::Spc},
      {"cnf", SpectrumFormat::Cnf}, {"n42", SpectrumFormat::N42}, {"xml", SpectrumFormat::N42},
      {"iec", SpectrumFormat::Iec}, {"csv", SpectrumFormat::Csv}, {"txt", SpectrumFormat::Csv},
      {"tka", SpectrumFormat::Tka}, {"spm", SpectrumFormat::Spm}, {"xds", SpectrumFormat::Xds},
      {"mca", SpectrumFormat::Pmca},
  };
  for (const Ext& e : kExtensions)
    if (equalsNoCase(ext, e.ext)) return e.format;
  return std::nullopt;
}

}  // namespace

std::span<const ExtraFormat> extraFormats() { return kFormats; }

const ExtraFormat* findExtraFormat(SpectrumFormat format) {
  for (const ExtraFormat& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

std::optional<SpectrumFormat> sniffFormat(std::string_view bytes, std::string_view fileName) {
  if (sniffPmca(bytes)) return SpectrumFormat::Pmca;
  for (const ExtraFormat& f : kFormats)
    if (f.sniff && f.sniff(bytes)) return f.format;
  return formatOfExtension(extensionOf(fileName));
}

ReadResult readExtraFormat(SpectrumFormat format, std::string_view bytes, const ReadOptions& options) {
  if (bytes.size() > kMaxFileBytes)
    return failure(0, "file of " + std::to_string(bytes.size()) + " bytes is larger than " + std::to_string(kMaxFileBytes));
  const ExtraFormat* f = findExtraFormat(format);
  if (!f) return unknownFormat(std::string("format ") + formatName(format) + " is read by the program's own reader");
  return f->read(bytes, options);
}

}  // namespace ge
