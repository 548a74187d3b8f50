// The report writers: text encoding and measuring, a PDF whose cross
// reference table points where it should and which a PDF reader renders
// and reads back (when poppler's tools are installed), the HTML page, and
// the spectrum line that keeps single-channel peaks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/report/html_writer.h"
#include "engine/report/pdf_writer.h"
#include "engine/report/spectrum_plot.h"

namespace ge {
namespace {

namespace fs = std::filesystem;

TEST(ReportWriter, WinAnsiEncoding) {
  struct Case {
    std::string utf8, bytes;
  };
  const Case cases[] = {
      {"Activity 5 Bq", "Activity 5 Bq"},
      {"Aktivit\xC3\xA4t \xC2\xB1 5 \xC2\xB5" "Bq/kg", "Aktivit\xE4t \xB1 5 \xB5" "Bq/kg"},
      {"I + U(I) \xE2\x89\xA4 1", "I + U(I) <= 1"},                  // less-or-equal sign
      {"\xE2\x88\x92" "3", "-3"},                                    // minus sign
      {"m\xC5\xB1szer, f\xC5\x91", "m\xFCszer, f\xF6"},              // Hungarian u and o with double acute
      {"\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D", "\x80 \x96 \x93q\x94"},
      {"\xCE\xB3 = 0.05", "gamma = 0.05"},
      {"\xE6\x97\xA5", "?"},
      {"caf\xE9", "caf\xE9"},  // not UTF-8: taken as Windows-1252 already
      {"\xF0\x9F\x98\x80!", "?!"},
  };
  for (const Case& c : cases) EXPECT_EQ(toWinAnsi(c.utf8), c.bytes) << c.utf8;
}

TEST(ReportWriter, TextWidthsAreHelveticas) {
  EXPECT_DOUBLE_EQ(pdfTextWidth("Hello", PdfFont::Regular, 10), (722 + 556 + 222 + 222 + 556) / 100.0);
  EXPECT_DOUBLE_EQ(pdfTextWidth("Hello", PdfFont::Bold, 10), (722 + 556 + 278 + 278 + 611) / 100.0);
  // Digits are all as wide, so numbers line up.
  EXPECT_DOUBLE_EQ(pdfTextWidth("0123456789", PdfFont::Regular, 1), 10 * 0.556);
  EXPECT_DOUBLE_EQ(pdfTextWidth("\xC2\xB1", PdfFont::Regular, 1), 0.584);
}

// Offsets of every object in the xref table, and the object they point at.
void checkStructure(const std::string& pdf, int objects) {
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_GE(pdf.size(), 6u);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  const std::size_t sx = pdf.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  const std::string count = "0 " + std::to_string(objects + 1) + "\n";
  EXPECT_EQ(pdf.compare(xref + 5, count.size(), count), 0);
  const std::size_t first = pdf.find('\n', xref + 5) + 1;
  EXPECT_EQ(pdf.substr(first, 20), "0000000000 65535 f \n");
  for (int i = 1; i <= objects; ++i) {
    const std::string entry = pdf.substr(first + 20 * static_cast<std::size_t>(i), 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << i;
    const std::size_t at = std::stoul(entry.substr(0, 10));
    EXPECT_EQ(pdf.compare(at, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << i;
  }
  // Every stream is as long as its /Length says.
  std::size_t pos = 0;
  while ((pos = pdf.find("/Length ", pos)) != std::string::npos) {
    const std::size_t length = std::stoul(pdf.substr(pos + 8));
    const std::size_t start = pdf.find("stream\n", pos) + 7;
    EXPECT_EQ(pdf.compare(start + length, 10, "\nendstream"), 0);
    pos = start;
  }
}

PdfWriter samplePage() {
  PdfWriter w;
  w.setInfo("Test report (1)", "gammaeval");
  w.text(72, 72, "Aktivit\xC3\xA4t \xC2\xB1 5 \xC2\xB5" "Bq/kg, I \xE2\x89\xA4 1 (a\\b)", PdfFont::Bold, 14);
  w.textRight(523, 100, "1234.5", PdfFont::Regular, 10);
  w.rect(100, 200, 100, 50, PdfColor{0, 0, 0}, std::nullopt);
  w.rect(300, 200, 100, 50, std::nullopt, PdfColor{1, 0, 0}, 2);
  w.line(72, 300, 523, 300, 1, PdfColor{0, 0, 1}, true);
  std::vector<PdfPoint> zigzag;
  for (int i = 0; i < 50; ++i) zigzag.push_back({72.0 + i * 9, 400.0 + (i % 2) * 40});
  w.polyline(zigzag, 0.7, PdfColor{0, 0.5, 0});
  w.newPage();
  w.textCentred(297.6, 420, "Page two", PdfFont::Regular, 12);
  return w;
}

TEST(ReportWriter, PdfStructure) {
  const std::string pdf = samplePage().finish();
  checkStructure(pdf, 5 + 2 * 2);
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
  EXPECT_NE(pdf.find("/BaseFont /Helvetica /Encoding /WinAnsiEncoding"), std::string::npos);
  EXPECT_NE(pdf.find("/Title (Test report \\(1\\))"), std::string::npos);
  EXPECT_NE(pdf.find("(Aktivit\\344t \\261 5 \\265Bq/kg, I <= 1 \\(a\\\\b\\)) Tj"), std::string::npos);
  EXPECT_EQ(pdf.find("/CreationDate"), std::string::npos);
  // Nothing varies between runs.
  EXPECT_EQ(pdf, samplePage().finish());
  PdfWriter dated = samplePage();
  dated.setInfo("t", "p", "2024-05-01T13:45:10");
  EXPECT_NE(dated.finish().find("/CreationDate (D:20240501134510)"), std::string::npos);
  // An empty document is still one blank page.
  checkStructure(PdfWriter().finish(), 7);
}

struct Tool {
  static bool available(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A PDF reader renders the page: the filled rectangle is black, the paper
// around it white; and reads the text back as it was written.
TEST(ReportWriter, PdfRendersAndReadsBack) {
  if (!Tool::available("pdftoppm") || !Tool::available("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
  const fs::path dir = fs::temp_directory_path() / ("gammaeval_pdf_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "t.pdf", std::ios::binary) << samplePage().finish();
  const std::string base = (dir / "page").string();
  ASSERT_EQ(std::system(("pdftoppm -r 72 -gray -f 1 -l 1 " + (dir / "t.pdf").string() + " " + base + " 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + (dir / "t.pdf").string() + " " + (dir / "t.txt").string()).c_str()), 0);
  std::string pgm;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".pgm") pgm = slurp(e.path());
  ASSERT_FALSE(pgm.empty());
  // "P5\n<w> <h>\n255\n" then one byte a pixel.
  int w = 0, h = 0, maxv = 0, header = 0;
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxv, &header), 3);
  EXPECT_NEAR(w, 595.3, 1);  // A4 at 72 dpi
  EXPECT_NEAR(h, 841.9, 1);
  const auto pixel = [&](int x, int y) {
    return static_cast<unsigned char>(pgm[static_cast<std::size_t>(header + 1 + y * w + x)]);
  };
  EXPECT_LT(pixel(150, 225), 30);   // inside the filled rectangle
  EXPECT_GT(pixel(150, 190), 225);  // above it
  EXPECT_GT(pixel(350, 225), 225);  // inside the stroked one: not filled
  EXPECT_LT(pixel(300, 225), 200);  // on its left edge
  const std::string text = slurp(dir / "t.txt");
  EXPECT_NE(text.find("Aktivit\xC3\xA4t \xC2\xB1 5 \xC2\xB5" "Bq/kg, I <= 1 (a\\b)"), std::string::npos) << text;
  EXPECT_NE(text.find("1234.5"), std::string::npos);
  EXPECT_NE(text.find("Page two"), std::string::npos);
  fs::remove_all(dir);
}

TEST(ReportWriter, HtmlPage) {
  HtmlWriter h("Report <S-1>");
  h.heading(1, "Results & limits");
  h.facts({{"Sample", "soil \"A\""}, {"Mass", "0.500 kg"}});
  h.table({"Nuclide", "A (Bq/kg)"}, {{"Ra-226", "40.1"}, {"K-40", "< 3.2"}}, {false, true});
  h.raw("<svg width=\"10\" height=\"10\"></svg>");
  const std::string page = h.finish();
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Report &lt;S-1&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Results &amp; limits</h1>"), std::string::npos);
  EXPECT_NE(page.find("<td>soil &quot;A&quot;</td>"), std::string::npos);
  EXPECT_NE(page.find("<th class=\"num\">A (Bq/kg)</th>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"num\">&lt; 3.2</td>"), std::string::npos);
  EXPECT_NE(page.find("<svg width=\"10\" height=\"10\"></svg>"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
}

// A peak one channel wide in 8192 channels is still drawn at full height
// in a 400-point box, and the line stays within two points per column.
TEST(ReportWriter, SpectrumLineKeepsNarrowPeaks) {
  std::vector<std::int32_t> counts(8192, 10);
  counts[5000] = 100000;
  counts[100] = 0;
  const PlotBox box{50, 100, 400, 200};
  const SpectrumScale scale = fitScale(counts, true);
  const auto line = spectrumPolyline(counts, box, scale);
  EXPECT_LE(line.size(), 2u * 800u);
  double top = 1e9, bottom = 0;
  for (const PdfPoint& p : line) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    EXPECT_GE(p.x, box.x);
    EXPECT_LE(p.x, box.x + box.width);
  }
  EXPECT_NEAR(top, plotY(box, scale, 100000), 1e-9);
  EXPECT_NEAR(bottom, box.y + box.height, 1e-9);  // the empty channel
  EXPECT_NEAR(plotY(box, scale, 100000), 100 + 200 * (1 - std::log(1e5) / std::log(1.5e5)), 1e-9);
  // Fewer channels than columns: one point each, at channel centres.
  const auto few = spectrumPolyline({1, 2, 3, 4}, box, fitScale({1, 2, 3, 4}, false));
  ASSERT_EQ(few.size(), 4u);
  EXPECT_DOUBLE_EQ(few[0].x, 50 + 400 * 0.5 / 4);
  EXPECT_EQ(svgPolyline({{1, 2}, {3.456, 4}}, "#036", 0.5),
            "<polyline fill=\"none\" stroke=\"#036\" stroke-width=\"0.50\" points=\"1.00,2.00 3.46,4.00\"/>");
}

}  // namespace
}  // namespace ge
