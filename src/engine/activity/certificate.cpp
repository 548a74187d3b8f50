#include "engine/activity/certificate.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/activity/csv_table.h"
#include "engine/activity/iso_date.h"

namespace ge {

namespace {

std::string numberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// The library nuclide a row names, or the located reason it cannot be used.
std::optional<std::string> libraryNuclide(const CsvTable& t, const CsvRow& row, std::size_t column,
                                          const NuclideLibrary& library, const Nuclide*& out) {
  const std::string& name = row.fields[column];
  out = library.find(name);
  if (!out)
    return t.located(row.line, "nuclide '" + name +
                                   "' is not in the library; add it with --library FILE, a file in the layout of "
                                   "the shipped nuclides.txt ('nuclide " + name +
                                   " HALF-LIFE UNCERTAINTY UNIT', then one line 'ENERGY dE PROBABILITY% dP' per "
                                   "gamma line)");
  if (!(out->halfLifeSeconds > 0)) return t.located(row.line, "'" + name + "' is not a radionuclide");
  return std::nullopt;
}

std::optional<std::string> certificateRow(const CsvTable& t, const CsvRow& row, const NuclideLibrary& library,
                                          CertificateEntry& e) {
  const std::size_t cn = *t.column("nuclide"), ca = *t.column("activity_bq"),
                    cu = *t.column("activity_u_bq"), cd = *t.column("reference_date");
  const Nuclide* n = nullptr;
  if (auto err = libraryNuclide(t, row, cn, library, n)) return err;
  e.nuclide = n->name;
  e.line = row.line;
  if (auto err = readNumberField(t, row, ca, e.activityBq)) return err;
  if (auto err = readNumberField(t, row, cu, e.activityUBq)) return err;
  if (e.activityBq <= 0) return t.located(row.line, "activity_bq must be > 0, not " + numberText(e.activityBq));
  if (e.activityUBq < 0)
    return t.located(row.line, "activity_u_bq must be >= 0, not " + numberText(e.activityUBq));
  e.referenceDate = row.fields[cd];
  const auto when = parseIsoDate(e.referenceDate);
  if (!when)
    return t.located(row.line, "reference_date '" + e.referenceDate +
                                   "' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)");
  e.referenceTime = *when;
  return std::nullopt;
}

const NuclideLine* nearestLine(const Nuclide& n, double energyKev, double toleranceKev) {
  const NuclideLine* best = nullptr;
  for (const NuclideLine& l : n.lines)
    if (std::abs(l.energyKev - energyKev) <= toleranceKev &&
        (!best || std::abs(l.energyKev - energyKev) < std::abs(best->energyKev - energyKev)))
      best = &l;
  return best;
}

std::optional<std::string> correctionRow(const CsvTable& t, const CsvRow& row, const NuclideLibrary& library,
                                         double toleranceKev, LineCorrection& c) {
  const std::size_t cn = *t.column("nuclide"), ce = *t.column("energy_kev"), cf = *t.column("factor"),
                    cu = *t.column("factor_u");
  const Nuclide* n = nullptr;
  if (auto err = libraryNuclide(t, row, cn, library, n)) return err;
  double energy = 0;
  if (auto err = readNumberField(t, row, ce, energy)) return err;
  if (auto err = readNumberField(t, row, cf, c.factor)) return err;
  if (auto err = readNumberField(t, row, cu, c.factorU)) return err;
  if (c.factor <= 0) return t.located(row.line, "factor must be > 0, not " + numberText(c.factor));
  if (c.factorU < 0) return t.located(row.line, "factor_u must be >= 0, not " + numberText(c.factorU));
  const NuclideLine* l = nearestLine(*n, energy, toleranceKev);
  if (!l)
    return t.located(row.line, n->name + " has no line within " + numberText(toleranceKev) + " keV of " +
                                   numberText(energy) + " keV");
  c.nuclide = n->name;
  c.energyKev = l->energyKev;
  c.line = row.line;
  return std::nullopt;
}

}  // namespace

CertificateRead readCertificate(std::string_view text, const std::string& fileName, const NuclideLibrary& library) {
  CertificateRead out;
  const CsvRead csv =
      readCsvTable(text, fileName, {"nuclide", "activity_bq", "activity_u_bq", "reference_date"}, kCertificateMaxRows);
  if (!csv.ok()) {
    out.error = csv.error;
    return out;
  }
  std::vector<CertificateEntry> entries;
  for (const CsvRow& row : csv.table.rows) {
    CertificateEntry e;
    if (auto err = certificateRow(csv.table, row, library, e)) {
      out.error = *err;
      return out;
    }
    for (const CertificateEntry& before : entries)
      if (before.nuclide == e.nuclide) {
        out.error = csv.table.located(row.line, "nuclide '" + e.nuclide + "' is named twice (first on line " +
                                                    std::to_string(before.line) + ")");
        return out;
      }
    entries.push_back(std::move(e));
  }
  out.entries = std::move(entries);
  return out;
}

LineCorrectionsRead readLineCorrections(std::string_view text, const std::string& fileName,
                                        const NuclideLibrary& library, double toleranceKev) {
  LineCorrectionsRead out;
  const CsvRead csv =
      readCsvTable(text, fileName, {"nuclide", "energy_kev", "factor", "factor_u"}, kCorrectionsMaxRows);
  if (!csv.ok()) {
    out.error = csv.error;
    return out;
  }
  std::vector<LineCorrection> corrections;
  for (const CsvRow& row : csv.table.rows) {
    LineCorrection c;
    if (auto err = correctionRow(csv.table, row, library, toleranceKev, c)) {
      out.error = *err;
      return out;
    }
    if (const LineCorrection* before = findCorrection(corrections, c.nuclide, c.energyKev)) {
      out.error = csv.table.located(row.line, c.nuclide + " " + numberText(c.energyKev) +
                                                  " keV is named twice (first on line " +
                                                  std::to_string(before->line) + ")");
      return out;
    }
    corrections.push_back(std::move(c));
  }
  out.corrections = std::move(corrections);
  return out;
}

const LineCorrection* findCorrection(const std::vector<LineCorrection>& corrections, const std::string& nuclide,
                                     double energyKev) {
  for (const LineCorrection& c : corrections)
    if (c.nuclide == nuclide && std::abs(c.energyKev - energyKev) < 1e-9) return &c;
  return nullptr;
}

}  // namespace ge
