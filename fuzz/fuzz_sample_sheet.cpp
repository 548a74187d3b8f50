// The sample sheet's table reader on arbitrary bytes, read as the activity
// command reads a sheet: the column "file" required, at most 100000 rows,
// masses as numbers within their bounds, dates as ISO dates between 1900
// and 9999. Whatever the bytes, the table or "NAME:LINE: problem", never
// both; every row has one field per column; every number taken is finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/activity/csv_table.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/plausibility.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ge::CsvRead r = ge::readCsvTable(text, "s.csv", {"file"}, 100000);
  check(r.ok() != (r.error.rfind("s.csv:", 0) == 0));
  if (!r.ok()) return 0;
  const ge::CsvTable& t = r.table;
  check(t.column("file").has_value());
  check(!t.rows.empty());
  const auto mass = t.column("mass_kg");
  const auto dates = {t.column("reference_date"), t.column("seal_date"), t.column("start_date")};
  int previous = t.headerLine;
  for (const ge::CsvRow& row : t.rows) {
    check(row.fields.size() == t.columns.size());
    check(row.line > previous);
    previous = row.line;
    if (mass && !row.fields[*mass].empty()) {
      double m = 0;
      if (auto e = ge::readNumberField(t, row, *mass, m)) {
        check(e->rfind("s.csv:" + std::to_string(row.line) + ": ", 0) == 0);
      } else {
        check(std::isfinite(m));
        const auto p = ge::boundsProblem("mass_kg", m, ge::kMinMassKg, ge::kMaxMassKg, "kg");
        check(p.has_value() == !(m >= ge::kMinMassKg && m <= ge::kMaxMassKg));
      }
    }
    for (const auto& c : dates) {
      if (!c) continue;
      const auto when = ge::parseIsoDate(row.fields[*c]);
      if (when) check(!ge::dateProblem("d", *when, 253402300800LL) == (*when >= ge::kEarliestDate));
    }
  }
  return 0;
}
