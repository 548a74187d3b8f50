// The batch analysis file (".ana"): three free header lines, then a stream
// of fields (a field ends at a comma or a line end, blanks around it are
// dropped, a text may be quoted). Each record starts with a keyword; the
// fields that follow depend on the keyword and, for two of them, on what the
// run has read so far (the number of lines, the line mode).
//
// The reader only parses: it hands out one record at a time and never
// touches the analysis state. The batch run applies each record before
// asking for the next, as the file is one program read from top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/common/limits.h"
#include "engine/text/text_reader.h"

namespace ge {

// Largest ana file read (a file of 100 lines and thousands of records is a
// few hundred KiB).
inline constexpr std::uintmax_t kMaxAnaFileBytes = 16u * 1024u * 1024u;
// Longest field of an ana file; a longer one is refused.
inline constexpr std::size_t kMaxAnaField = 4096;

// One analysis line of a "vonal" / "vonal2" record.
struct AnaLine {
  float energia = 0;   // line energy, keV
  float hatasfok = 0;  // "vonal": detection efficiency
  float hozam = 0;     // emission probability
  double eps0 = 0;     // "vonal2": base efficiency
  float mu = 0;        // "vonal2": attenuation coefficient
};

// "vonal" (lineMode 0) or "vonal2" (lineMode 1): the analysis lines.
struct AnaVonal {
  int lineMode = 0;
  int16_t n = 0;       // number of lines, 0..kMaxRecords
  int16_t r = 0;       // display mode as written (non-zero means 1)
  double k = 0;        // channel count the line calibration windows scale by
  std::vector<AnaLine> lines;  // n lines
};

// "kalabc": the energy calibration.
struct AnaKalabc {
  double aa = 0;
  double bb = 0;
  double cc = 0;
};

// "hatasfok": new efficiencies of lines 1..nvonal.
struct AnaHatasfok {
  std::vector<float> values;
};

// "erosit": the channel count for the calibration windows.
struct AnaErosit {
  double k = 0;
};

// "rajz": the display mode as written.
struct AnaRajz {
  int16_t r = 0;
};

// "hatter", "ter" or "cster": a spectrum to evaluate.
struct AnaMeasurement {
  enum Kind { Hatter, Ter, Cster } kind = Ter;
  std::string specnev;      // spectrum file name, beside the ana file
  double calibMode = 0;     // 1..5 a line calibration, anything else none
  double ido = 0;           // live time
  double tomeg = 1;         // sample mass in grams; 1 for a background
  std::optional<double> y;  // sample attenuation value, line mode 1 samples only
  std::size_t line = 0;     // line of the file where the record starts
};

// A word that is no keyword; it is skipped as one field.
struct AnaSkipped {
  std::string word;
  std::size_t line = 0;
};

using AnaRecord =
    std::variant<AnaVonal, AnaKalabc, AnaHatasfok, AnaErosit, AnaRajz, AnaMeasurement, AnaSkipped>;

struct AnaError {
  std::size_t line = 0;  // 1-based line of the offending field
  std::string problem;   // what is wrong, without file name or line
};

// One step of the reader: a record, an error, or neither at the end of the file.
struct AnaStep {
  std::optional<AnaRecord> record;
  std::optional<AnaError> error;
  bool atEnd() const { return !record && !error; }
};

// What a record's fields depend on: the run's state when it is read.
struct AnaContext {
  int nvonal = 0;    // number of efficiencies a "hatasfok" record holds
  int lineMode = 0;  // 1 after "vonal2": samples carry an attenuation value
};

class AnaReader {
 public:
  // Takes the file's bytes (kept by the caller while the reader lives) and
  // skips the three header lines.
  explicit AnaReader(std::string_view bytes);

  // True when no field is left.
  bool atEnd() const { return in_.eof(); }

  // Reads the next record. On an error the reader stops where it was: the
  // caller ends the run (the rest of the file cannot be trusted).
  AnaStep next(const AnaContext& ctx);

 private:
  struct Field;
  std::optional<AnaError> field(Field& f, std::string_view what, std::string_view keyword);
  std::optional<AnaError> number(double& out, std::string_view what, std::string_view keyword);
  std::optional<AnaError> integer(int16_t& out, std::string_view what, std::string_view keyword);
  std::optional<AnaError> single(float& out, std::string_view what, std::string_view keyword);
  AnaStep readVonal(int lineMode, std::string_view keyword);
  AnaStep readMeasurement(AnaMeasurement::Kind kind, std::string_view keyword, std::size_t line,
                          const AnaContext& ctx);

  TextReader in_;
  std::size_t lastLine_ = 0;  // line of the last field read
};

// "<file>: line <n>: <problem>".
std::string describeAnaError(const AnaError& error, std::string_view fileName);

// An ana file in an encoding the reader cannot take: UTF-16 (a byte order
// mark, or zero bytes at every other place as UTF-16 text without one has).
// Read as bytes, such a file is one long unknown word: nothing would be
// evaluated and nothing said. Nothing when the bytes may be read.
std::optional<AnaError> anaEncodingProblem(std::string_view bytes);

}  // namespace ge
