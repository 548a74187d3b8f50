#include "engine/activity/csv_table.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace ge {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Splits one line into fields; nothing when a quote is left open.
std::optional<std::vector<std::string>> splitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  for (;;) {
    std::string field;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        field += line[i++];
      }
      if (!closed) return std::nullopt;
      while (i < line.size() && line[i] != ',') ++i;  // blanks after the closing quote
    } else {
      const std::size_t start = i;
      while (i < line.size() && line[i] != ',') ++i;
      field = std::string(trimmed(line.substr(start, i - start)));
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

bool skipped(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

// The printable form of a field in a message: control bytes dropped, long
// texts cut.
std::string shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
    if (out.size() >= 40) return out + "...";
  }
  return out;
}

}  // namespace

std::optional<std::size_t> CsvTable::column(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (sameName(columns[i], name)) return i;
  return std::nullopt;
}

std::string CsvTable::located(int line, const std::string& message) const {
  return fileName + ":" + std::to_string(line) + ": " + message;
}

CsvRead readCsvTable(std::string_view text, const std::string& fileName,
                     const std::vector<std::string>& required, std::size_t maxRows) {
  CsvRead r;
  r.table.fileName = fileName;
  CsvTable& t = r.table;
  if (text.size() > kCsvMaxBytes) {
    r.error = t.located(0, "larger than " + std::to_string(kCsvMaxBytes) + " bytes");
    return r;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int lineNo = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNo;
    if (line.size() > kCsvMaxLineLength) {
      r.error = t.located(lineNo, "line longer than " + std::to_string(kCsvMaxLineLength) + " characters");
      return r;
    }
    if (skipped(line)) continue;
    auto fields = splitFields(line);
    if (!fields) {
      r.error = t.located(lineNo, "a quote is not closed");
      return r;
    }
    if (t.headerLine == 0) {
      t.headerLine = lineNo;
      t.columns = std::move(*fields);
      for (const std::string& name : required)
        if (!t.column(name)) {
          r.error = t.located(lineNo, "missing column '" + name + "'");
          return r;
        }
      continue;
    }
    if (fields->size() != t.columns.size()) {
      r.error = t.located(lineNo, std::to_string(fields->size()) + " fields, the header names " +
                                      std::to_string(t.columns.size()));
      return r;
    }
    if (t.rows.size() >= maxRows) {
      r.error = t.located(lineNo, "more than " + std::to_string(maxRows) + " rows");
      return r;
    }
    t.rows.push_back(CsvRow{lineNo, std::move(*fields)});
  }
  if (t.headerLine == 0) r.error = t.located(0, "no header line naming the columns");
  else if (t.rows.empty()) r.error = t.located(t.headerLine, "no rows after the header");
  return r;
}

std::optional<std::string> readNumberField(const CsvTable& t, const CsvRow& row, std::size_t column,
                                           double& out) {
  const std::string& f = row.fields[column];
  const char* first = f.data();
  const char* last = f.data() + f.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, out);
  if (f.empty() || ec != std::errc() || ptr != last || !std::isfinite(out))
    return t.located(row.line, t.columns[column] + " '" + shown(f) + "' is not a number");
  return std::nullopt;
}

}  // namespace ge
