// The small comma-separated tables a laboratory writes by hand or exports
// from a spreadsheet: certificates, per-line corrections, sample sheets. The
// first line that is neither blank nor a comment ('#') names the columns;
// the columns a reader needs are found by name, in any order, and further
// columns are ignored. A field may be enclosed in double quotes (a doubled
// quote inside stands for one); blanks around a field are dropped. A UTF-8
// byte order mark, CRLF line ends and a last line without an end are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ge {

inline constexpr std::size_t kCsvMaxBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kCsvMaxLineLength = 8192;

struct CsvRow {
  int line = 0;                     // 1-based line number in the file
  std::vector<std::string> fields;  // one per column the header names
};

struct CsvTable {
  std::string fileName;
  int headerLine = 0;
  std::vector<std::string> columns;  // the header's names, as written
  std::vector<CsvRow> rows;

  // Index of a column by name (ASCII case ignored), or nothing.
  std::optional<std::size_t> column(std::string_view name) const;
  // "FILE:LINE: message"
  std::string located(int line, const std::string& message) const;
};

struct CsvRead {
  CsvTable table;     // meaningful when error is empty
  std::string error;  // "FILE:LINE: problem"
  bool ok() const { return error.empty(); }
};

// Reads the whole table. Refused with the line to blame: a text over
// kCsvMaxBytes, a line over kCsvMaxLineLength, more than `maxRows` rows, a
// column in `required` that the header does not name, a row with fewer or
// more fields than the header, an unclosed quote, or no rows at all.
CsvRead readCsvTable(std::string_view text, const std::string& fileName,
                     const std::vector<std::string>& required, std::size_t maxRows);

// A field as a finite number (the whole field, decimal point, optional
// exponent), or the located message "FILE:LINE: COLUMN 'TEXT' is not a number".
std::optional<std::string> readNumberField(const CsvTable& t, const CsvRow& row, std::size_t column,
                                           double& out);

}  // namespace ge
