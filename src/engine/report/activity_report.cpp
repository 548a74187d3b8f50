#include "engine/report/activity_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "engine/report/html_writer.h"
#include "engine/report/pdf_writer.h"
#include "engine/report/spectrum_plot.h"

namespace ge {
namespace {

// ---------------------------------------------------------------------------
// Numbers as a report shows them.

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, decimals), v);
  std::string s = buf;
  return s == "-0" ? "0" : s;
}

// Decimals that show `u` with two significant digits.
int decimalsFor(double u) {
  if (!(u > 0) || !std::isfinite(u)) return 2;
  return std::clamp(1 - static_cast<int>(std::floor(std::log10(u))), 0, 10);
}

std::string withU(double v, double u) {
  const int d = decimalsFor(u);
  return fixed(v, d) + " \u00b1 " + fixed(u, d);
}

std::string percent(double share) { return fixed(100 * share, share < 0.1 ? 1 : 0); }

std::string kevText(double e) { return fixed(e, 2); }

// ---------------------------------------------------------------------------
// The content, shared by both renderings.

struct Marker {
  double energyKev = 0;
  std::string label;
};

struct Block {
  enum Kind { Heading, Paragraph, Facts, Table, Plot } kind = Paragraph;
  std::string text;
  std::vector<std::pair<std::string, std::string>> facts;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> numeric;
  std::vector<Marker> markers;
};

Block block(Block::Kind kind, std::string text = {}) {
  Block b;
  b.kind = kind;
  b.text = std::move(text);
  return b;
}
Block heading(std::string text) { return block(Block::Heading, std::move(text)); }
Block paragraph(std::string text) { return block(Block::Paragraph, std::move(text)); }

// The shortest of up to 10 significant digits: 0.5, 80000, 1.2345.
std::string shortest(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string seconds(double s) { return shortest(s) + " s"; }

std::vector<Block> content(const ActivityReportInput& in) {
  std::vector<Block> out;
  const ActivityResult& r = *in.activities;
  const std::string unit = in.massKg > 0 ? "Bq/kg" : "Bq";

  Block sample = block(Block::Facts);
  sample.facts = {{"Sample", in.sample.empty() ? in.spectrumFile : in.sample},
                  {"Spectrum file", in.spectrumFile},
                  {"Start of the count", in.measurementStart.empty() ? "not recorded" : in.measurementStart},
                  {"Live time / real time", seconds(in.liveTimeSeconds) + " / " + seconds(in.realTimeSeconds)},
                  {"Mass", in.massKg > 0 ? shortest(in.massKg) + " kg" : "not given (results in Bq)"},
                  {"Reference date", in.referenceDate.empty() ? "start of the count" : in.referenceDate},
                  {"Radon", in.sealDate.empty() ? "daughters taken in equilibrium with Ra-226"
                                                : "sealed " + in.sealDate + ", ingrowth corrected"},
                  {"Background", in.backgroundFile.empty()
                                     ? "none subtracted"
                                     : in.backgroundFile + " (" + seconds(in.backgroundLiveTimeSeconds) + ")"}};
  out.push_back(heading("Sample and measurement"));
  out.push_back(sample);

  out.push_back(heading("Calibrations"));
  Block cal = block(Block::Facts);
  cal.facts.push_back({"Energy", "E(ch) = " + significant(in.aa, 7) + " ch + " + significant(in.bb, 6) + " + " +
                                     significant(in.cc, 4) + " ch\u00b2 keV (" + in.calibrationSource + ")"});
  if (in.efficiency) {
    const EfficiencyCurve& e = *in.efficiency;
    std::string curve = "ln eps = ";
    const std::vector<double> a = plainCoefficients(e);
    for (std::size_t i = 0; i < a.size(); ++i)
      curve += (i ? (a[i] < 0 ? " - " : " + ") : (a[i] < 0 ? "-" : "")) + significant(std::abs(a[i]), 6) +
               (i ? " (ln E)" + (i > 1 ? "^" + std::to_string(i) : std::string()) : "");
    cal.facts.push_back({"Efficiency", curve + ", E in keV"});
    cal.facts.push_back({"Efficiency from", in.efficiencyFile + (in.efficiencySpectrum.empty() ? "" : ": " +
                                                                 in.efficiencySpectrum) +
                                                (in.efficiencyCertificate.empty() ? "" : ", certificate " +
                                                                                          in.efficiencyCertificate)});
    cal.facts.push_back({"Efficiency range", kevText(e.energyMinKev) + " to " + kevText(e.energyMaxKev) +
                                                 " keV, " + std::to_string(e.points.size()) + " lines, chi2/dof " +
                                                 (e.degreesOfFreedom > 0 ? fixed(e.chi2 / e.degreesOfFreedom, 2)
                                                                         : std::string("-"))});
  }
  out.push_back(cal);

  Block plot = block(Block::Plot);
  for (const NuclideResult& n : r.nuclides)
    for (const LineResult& l : n.lines)
      if (l.used) plot.markers.push_back({l.energyKev, l.emitter});
  out.push_back(heading("Spectrum (lines used marked)"));
  out.push_back(plot);

  out.push_back(heading("Results"));
  Block results = block(Block::Table);
  results.header = {"Nuclide", "Result (" + unit + ")", "u", "Decision threshold", "Detection limit",
                    "Best estimate", "Coverage interval", "Lines", "Birge"};
  results.numeric = {false, true, true, true, true, true, true, true, true};
  for (const NuclideResult& n : r.nuclides) {
    int used = 0;
    for (const LineResult& l : n.lines) used += l.used;
    if (n.status != ResultStatus::Value) {
      // No value to stand behind: the reason, and no limits beside it.
      results.rows.push_back({n.name, reportedResult(n), "-", "-", "-", "-", "-", std::to_string(used),
                              n.degreesOfFreedom > 0 ? fixed(n.birge, 2) + (n.linesScatter ? " !" : "") : "-"});
      continue;
    }
    const int d = decimalsFor(n.limits.decisionThreshold);
    results.rows.push_back(
        {n.name, reportedResult(n) + (n.extrapolated ? " (extrapolated)" : ""), significant(n.u, 2),
         fixed(n.limits.decisionThreshold, d),
         n.limits.detectionLimit ? fixed(*n.limits.detectionLimit, d) : "none",
         withU(n.limits.bestEstimate, n.limits.bestEstimateU),
         fixed(n.limits.coverageLow, d) + " \u2013 " + fixed(n.limits.coverageHigh, d), std::to_string(used),
         n.degreesOfFreedom > 0 ? fixed(n.birge, 2) + (n.linesScatter ? " !" : "") : "-"});
  }
  out.push_back(results);
  out.push_back(paragraph(
      "Results: value \u00b1 expanded uncertainty U (k = 2) on the reference date. A result below its "
      "decision threshold is given as \"< detection limit\". Characteristic limits after ISO 11929-1:2019 with "
      "k(1-\u03b1) = " + significant(in.limits.kAlpha, 4) + ", k(1-\u03b2) = " + significant(in.limits.kBeta, 4) +
      ", coverage interval 1 - \u03b3 = " + significant(1 - in.limits.gamma, 4) + ". \"!\": the lines of the nuclide "
      "disagree (p(chi2) < 0.05); below p = 0.001 no value is given but \"lines disagree\" with each line's value "
      "(k = 2). \"extrapolated\": a line used lies outside the efficiency curve's range."));
  std::vector<std::string> notes;
  for (const NuclideResult& n : r.nuclides)
    for (const std::string& s : n.notes) notes.push_back(n.name + ": " + s);
  if (!notes.empty()) {
    Block b = block(Block::Table);
    b.header = {"Assumptions and notes"};
    for (const std::string& s : notes) b.rows.push_back({s});
    out.push_back(b);
  }

  // The budget: the variance shares of every nuclide.
  std::vector<std::string> names;
  for (const NuclideResult& n : r.nuclides)
    for (const BudgetEntry& b : n.budget)
      if (std::find(names.begin(), names.end(), b.name) == names.end()) names.push_back(b.name);
  if (!names.empty()) {
    out.push_back(heading("Uncertainty budget (share of the variance, %)"));
    Block b = block(Block::Table);
    b.header = {"Component"};
    for (const NuclideResult& n : r.nuclides) b.header.push_back(n.name);
    b.numeric.assign(b.header.size(), true);
    b.numeric[0] = false;
    for (const std::string& name : names) {
      std::vector<std::string> row{name};
      for (const NuclideResult& n : r.nuclides) {
        std::string cell = "";
        for (const BudgetEntry& e : n.budget)
          if (e.name == name) cell = percent(e.share);
        row.push_back(cell);
      }
      b.rows.push_back(row);
    }
    std::vector<std::string> total{"u (" + unit + ")"};
    for (const NuclideResult& n : r.nuclides) total.push_back(significant(n.u, 2));
    b.rows.push_back(total);
    out.push_back(b);
  }

  out.push_back(heading("Lines"));
  Block lines = block(Block::Table);
  lines.header = {"Nuclide", "Emitter", "E (keV)", "p", "Efficiency", "Net counts", "Result (" + unit + ")", "Note"};
  lines.numeric = {false, false, true, true, true, true, true, false};
  for (const NuclideResult& n : r.nuclides)
    for (const LineResult& l : n.lines) {
      std::string note = l.used ? l.note : (l.note.empty() ? "not used" : l.note);
      if (l.efficiencyExtrapolated) note = "extrapolated" + std::string(note.empty() ? "" : "; ") + note;
      lines.rows.push_back({n.name, l.emitter, kevText(l.energyKev), significant(l.emissionProbability, 4),
                            significant(l.efficiency, 4), significant(l.netCounts, 5),
                            l.used ? withU(l.value, l.u) : "-", note});
    }
  out.push_back(lines);

  if (in.indices && !in.indices->ok()) {
    out.push_back(heading("Building material indices"));
    out.push_back(paragraph("Not computed: " + in.indices->error + "."));
  }
  if (in.indices && in.indices->ok()) {
    const IndicesResult& x = *in.indices;
    out.push_back(heading("Building material indices"));
    Block b = block(Block::Table);
    b.header = {"Index", "Value", "U (k = 2)", "Unit"};
    b.numeric = {false, true, true, false};
    for (const IndexValue& v : x.values)
      b.rows.push_back({v.name, fixed(v.value, decimalsFor(v.expandedU)), significant(v.expandedU, 2), v.unit});
    out.push_back(b);
    out.push_back(paragraph("Conformity: " + x.statement));
    for (const std::string& s : x.belowThreshold) out.push_back(paragraph(s));
    out.push_back(paragraph("Dose coefficients: " + x.doseCoefficients + "."));
  }

  std::vector<std::string> all = in.notes;
  for (const std::string& s : r.notes) all.push_back(s);
  if (!all.empty()) {
    out.push_back(heading("Peaks not used"));
    Block b = block(Block::Table);
    b.header = {"Note"};
    for (const std::string& s : all) b.rows.push_back({s});
    out.push_back(b);
  }

  out.push_back(heading("Nuclear data and program"));
  Block end = block(Block::Facts);
  end.facts = {{"Nuclear data", r.librarySource},
               {"Program", "gammaeval " + in.programVersion}};
  if (!in.createdOn.empty()) end.facts.push_back({"Created", in.createdOn});
  out.push_back(end);
  return out;
}

// ---------------------------------------------------------------------------
// The spectrum picture.

double energyAt(const ActivityReportInput& in, double ch) { return in.aa * ch + in.bb + in.cc * ch * ch; }

// Zero-based index of an energy, or a negative value when outside.
double indexOf(const ActivityReportInput& in, double e) {
  double ch = 0;
  if (std::abs(in.cc) < 1e-15) {
    ch = (e - in.bb) / in.aa;
  } else {
    const double disc = in.aa * in.aa - 4 * in.cc * (in.bb - e);
    if (disc < 0) return -1;
    ch = (-in.aa + std::sqrt(disc)) / (2 * in.cc);
  }
  return ch - 1;
}

double tickStep(double range) {
  for (double s : {50.0, 100.0, 200.0, 250.0, 500.0, 1000.0, 2000.0, 5000.0})
    if (range / s <= 10) return s;
  // Wider than any gamma spectrum: steps of 1, 2 or 5 times a power of ten,
  // still about ten ticks.
  const double mag = std::pow(10.0, std::floor(std::log10(range / 10)));
  for (double f : {1.0, 2.0, 5.0, 10.0})
    if (range / (f * mag) <= 10) return f * mag;
  return 10 * mag;
}

// No energy axis is drawn for a calibration whose energies over the
// spectrum are not finite, do not rise or lie beyond any gamma line: the
// ticks would be meaningless, and a step lost in the rounding of a huge
// offset would never move the loop on.
constexpr double kMaxAxisEnergyKev = 1e6;
constexpr std::size_t kMaxTicks = 40;

struct Tick {
  double x = 0;
  std::string label;
};

std::vector<Tick> energyTicks(const ActivityReportInput& in, const PlotBox& box) {
  std::vector<Tick> out;
  const std::size_t n = in.counts.size();
  if (n < 2 || !(in.aa > 0)) return out;
  const double e0 = energyAt(in, 1), e1 = energyAt(in, static_cast<double>(n));
  if (!std::isfinite(e0) || !std::isfinite(e1) || !(e1 > e0) || std::abs(e0) > kMaxAxisEnergyKev ||
      std::abs(e1) > kMaxAxisEnergyKev)
    return out;
  const double step = tickStep(e1 - e0);
  std::size_t tried = 0;
  for (double e = std::ceil(e0 / step) * step; e <= e1 && tried < kMaxTicks; e += step, ++tried) {
    const double k = indexOf(in, e);
    if (k >= 0 && k <= static_cast<double>(n - 1)) out.push_back({plotX(box, n, k), fixed(e, 0)});
  }
  return out;
}

// ---------------------------------------------------------------------------
// HTML

std::string svgPlot(const ActivityReportInput& in, const Block& b) {
  const PlotBox box{50, 10, 820, 260};
  SpectrumScale scale = fitScale(in.counts, true);
  scale.bottom = continuumFloor(in.counts);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"880\" height=\"310\" "
                    "style=\"font:11px sans-serif\">";
  char buf[256];
  std::snprintf(buf, sizeof buf, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                "stroke=\"#444\"/>", box.x, box.y, box.width, box.height);
  svg += buf;
  for (const Marker& m : b.markers) {
    const double k = indexOf(in, m.energyKev);
    if (k < 0 || k > static_cast<double>(in.counts.size() - 1)) continue;
    const double x = plotX(box, in.counts.size(), k);
    std::snprintf(buf, sizeof buf, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d33\" "
                  "stroke-width=\"1\"><title>", x, box.y, x, box.y + 14);
    svg += buf + htmlEscape(m.label + " " + kevText(m.energyKev) + " keV") + "</title></line>";
  }
  svg += svgPolyline(spectrumPolyline(in.counts, box, scale), "#1f4e9a", 0.8);
  for (const Tick& t : energyTicks(in, box)) {
    std::snprintf(buf, sizeof buf, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/>"
                  "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>", t.x, box.y + box.height, t.x,
                  box.y + box.height + 4, t.x, box.y + box.height + 16, t.label.c_str());
    svg += buf;
  }
  std::snprintf(buf, sizeof buf, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">Energy (keV); counts on a "
                "logarithmic scale from %.0f to %.0f; red marks at the top: lines used</text>",
                box.x + box.width / 2, box.y + box.height + 32, scale.bottom, scale.top);
  svg += buf;
  return svg + "</svg>";
}

// ---------------------------------------------------------------------------
// PDF

struct PdfLayout {
  PdfWriter pdf;
  double margin = 42;
  double y = 0;
  int page = 0;
  std::string footer;

  double width() const { return pdf.pageWidth() - 2 * margin; }
  void newPage() {
    pdf.newPage();
    ++page;
    y = margin;
    pdf.text(margin, pdf.pageHeight() - 24, footer, PdfFont::Regular, 7, {0.4, 0.4, 0.4});
    pdf.textRight(pdf.pageWidth() - margin, pdf.pageHeight() - 24, "page " + std::to_string(page),
                  PdfFont::Regular, 7, {0.4, 0.4, 0.4});
  }
  void need(double h) {
    if (page == 0 || y + h > pdf.pageHeight() - 40) newPage();
  }
};

// Words of `text` in lines no wider than `width`.
std::vector<std::string> wrap(const std::string& text, PdfFont font, double size, double width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    const std::string word = text.substr(i, j - i);
    const std::string trial = line.empty() ? word : line + " " + word;
    if (!line.empty() && pdfTextWidth(trial, font, size) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = trial;
    }
    i = j + 1;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void pdfParagraph(PdfLayout& l, const std::string& text, double size = 8.5) {
  for (const std::string& line : wrap(text, PdfFont::Regular, size, l.width())) {
    l.need(size * 1.35);
    l.y += size * 1.35;
    l.pdf.text(l.margin, l.y, line, PdfFont::Regular, size);
  }
  l.y += 4;
}

void pdfFacts(PdfLayout& l, const Block& b) {
  const double size = 8.5, labelWidth = 130;
  for (const auto& [label, value] : b.facts) {
    const auto lines = wrap(value, PdfFont::Regular, size, l.width() - labelWidth);
    l.need(size * 1.35 * static_cast<double>(lines.size()));
    l.y += size * 1.35;
    l.pdf.text(l.margin, l.y, label, PdfFont::Bold, size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) l.y += size * 1.35;
      l.pdf.text(l.margin + labelWidth, l.y, lines[i], PdfFont::Regular, size);
    }
  }
  l.y += 6;
}

void pdfTable(PdfLayout& l, const Block& b) {
  const std::size_t cols = b.header.size();
  double size = 7.5;
  std::vector<double> w(cols, 0);
  auto measure = [&](double s) {
    std::fill(w.begin(), w.end(), 0.0);
    for (std::size_t c = 0; c < cols; ++c) w[c] = pdfTextWidth(b.header[c], PdfFont::Bold, s) + 8;
    for (const auto& row : b.rows)
      for (std::size_t c = 0; c < cols && c < row.size(); ++c)
        w[c] = std::max(w[c], pdfTextWidth(row[c], PdfFont::Regular, s) + 8);
    double total = 0;
    for (double x : w) total += x;
    return total;
  };
  double total = measure(size);
  while (total > l.width() && size > 5.5) total = measure(size -= 0.5);
  // A last text column that is still too wide is wrapped.
  const bool wrapLast = total > l.width() && !b.numeric.empty() && !b.numeric[cols - 1];
  if (wrapLast) w[cols - 1] = std::max(60.0, w[cols - 1] - (total - l.width()));
  if (cols == 1) w[0] = l.width();
  const double row = size * 1.45;
  auto drawHeader = [&]() {
    l.need(row * 2);
    l.pdf.rect(l.margin, l.y + 2, l.width(), row, PdfColor{0.9, 0.92, 0.96}, std::nullopt);
    l.y += row;
    double x = l.margin;
    for (std::size_t c = 0; c < cols; ++c) {
      const bool num = c < b.numeric.size() && b.numeric[c];
      if (num) l.pdf.textRight(x + w[c] - 4, l.y - 1, b.header[c], PdfFont::Bold, size);
      else l.pdf.text(x + 4, l.y - 1, b.header[c], PdfFont::Bold, size);
      x += w[c];
    }
  };
  drawHeader();
  for (const auto& cells : b.rows) {
    std::vector<std::string> last = {cells.empty() ? "" : cells.back()};
    if (wrapLast) last = wrap(cells.back(), PdfFont::Regular, size, w[cols - 1] - 8);
    const double h = row * static_cast<double>(last.size());
    if (l.y + h > l.pdf.pageHeight() - 40) {
      l.newPage();
      drawHeader();
    }
    l.y += row;
    double x = l.margin;
    for (std::size_t c = 0; c < cols && c < cells.size(); ++c) {
      const bool num = c < b.numeric.size() && b.numeric[c];
      if (c == cols - 1 && wrapLast) {
        for (std::size_t i = 0; i < last.size(); ++i)
          l.pdf.text(x + 4, l.y - 1 + row * static_cast<double>(i), last[i], PdfFont::Regular, size);
      } else if (num) {
        l.pdf.textRight(x + w[c] - 4, l.y - 1, cells[c], PdfFont::Regular, size);
      } else {
        l.pdf.text(x + 4, l.y - 1, cells[c], PdfFont::Regular, size);
      }
      x += w[c];
    }
    l.y += row * static_cast<double>(last.size() - 1);
    l.pdf.line(l.margin, l.y + 2.5, l.margin + l.width(), l.y + 2.5, 0.3, {0.8, 0.8, 0.8});
  }
  l.y += 8;
}

void pdfPlot(PdfLayout& l, const ActivityReportInput& in, const Block& b) {
  const double h = 190;
  l.need(h + 30);
  const PlotBox box{l.margin + 4, l.y + 6, l.width() - 8, h};
  SpectrumScale scale = fitScale(in.counts, true);
  scale.bottom = continuumFloor(in.counts);
  for (const Marker& m : b.markers) {
    const double k = indexOf(in, m.energyKev);
    if (k < 0 || k > static_cast<double>(in.counts.size() - 1)) continue;
    const double x = plotX(box, in.counts.size(), k);
    l.pdf.line(x, box.y, x, box.y + 10, 0.6, {0.85, 0.25, 0.25});
  }
  l.pdf.polyline(spectrumPolyline(in.counts, box, scale), 0.5, {0.12, 0.3, 0.6});
  l.pdf.rect(box.x, box.y, box.width, box.height, std::nullopt, PdfColor{0.3, 0.3, 0.3}, 0.6);
  for (const Tick& t : energyTicks(in, box)) {
    l.pdf.line(t.x, box.y + box.height, t.x, box.y + box.height + 3, 0.5);
    l.pdf.textCentred(t.x, box.y + box.height + 11, t.label, PdfFont::Regular, 7);
  }
  l.pdf.textCentred(box.x + box.width / 2, box.y + box.height + 21,
                    "Energy (keV); counts on a logarithmic scale; red marks at the top: lines used", PdfFont::Regular, 7);
  l.y += h + 30;
}

}  // namespace

std::string significant(double v, int digits) {
  if (!std::isfinite(v)) return "-";
  if (v == 0) return "0";
  char buf[64];
  const double a = std::abs(v);
  if (a >= 1e-4 && a < 1e6) {
    const int d = std::max(0, digits - 1 - static_cast<int>(std::floor(std::log10(a))));
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
  } else {
    std::snprintf(buf, sizeof buf, "%.*e", std::max(0, digits - 1), v);
  }
  return buf;
}

std::string reportedResult(const NuclideResult& n) {
  if (n.status == ResultStatus::NotDetermined) return "not determined: " + n.reason;
  if (n.status == ResultStatus::LinesDisagree) {
    // Each line's own value with its expanded uncertainty: the reader sees
    // the spread that no single number would honestly stand for.
    std::string s = "lines disagree:";
    bool first = true;
    for (const LineResult& l : n.lines)
      if (l.used) {
        s += std::string(first ? " " : ", ") + withU(l.value, 2 * l.u) + " (" + l.emitter + " " + kevText(l.energyKev) + ")";
        first = false;
      }
    return s;
  }
  if (!n.limits.detected) {
    if (!n.limits.detectionLimit) return "not detected (no detection limit)";
    return "< " + significant(*n.limits.detectionLimit, 2);
  }
  return withU(n.value, n.expandedU);
}

std::string activityReportHtml(const ActivityReportInput& in) {
  HtmlWriter w(in.title);
  w.heading(1, in.title);
  for (const Block& b : content(in)) {
    switch (b.kind) {
      case Block::Heading: w.heading(2, b.text); break;
      case Block::Paragraph: w.paragraph(b.text); break;
      case Block::Facts: w.facts(b.facts); break;
      case Block::Table: w.table(b.header, b.rows, b.numeric); break;
      case Block::Plot: w.raw(svgPlot(in, b)); break;
    }
  }
  return w.finish();
}

std::string activityReportPdf(const ActivityReportInput& in) {
  PdfLayout l;
  l.pdf.setInfo(in.title, "gammaeval " + in.programVersion, in.createdOn);
  l.footer = in.title + " \u2013 " + (in.sample.empty() ? in.spectrumFile : in.sample);
  l.need(30);
  l.y += 16;
  l.pdf.text(l.margin, l.y, in.title, PdfFont::Bold, 15);
  l.y += 6;
  for (const Block& b : content(in)) {
    switch (b.kind) {
      case Block::Heading:
        l.need(40);
        l.y += 16;
        l.pdf.text(l.margin, l.y, b.text, PdfFont::Bold, 10.5, {0.1, 0.2, 0.45});
        l.y += 2;
        break;
      case Block::Paragraph: pdfParagraph(l, b.text); break;
      case Block::Facts: pdfFacts(l, b); break;
      case Block::Table: pdfTable(l, b); break;
      case Block::Plot: pdfPlot(l, in, b); break;
    }
  }
  return l.pdf.finish();
}

}  // namespace ge
