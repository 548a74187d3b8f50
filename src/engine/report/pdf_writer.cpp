#include "engine/report/pdf_writer.h"

#include <charconv>
#include <cstdio>

#include "engine/report/helvetica_metrics.h"

namespace ge {

namespace {

// Windows-1252 bytes 0x80..0x9F and the code points they stand for.
struct Special {
  char32_t cp;
  unsigned char byte;
};
constexpr Special kSpecials[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};

// Near equivalents for characters Windows-1252 lacks.
struct Substitute {
  char32_t cp;
  const char* text;  // Windows-1252 bytes
};
constexpr Substitute kSubstitutes[] = {
    {0x2264, "<="},   {0x2265, ">="},   {0x2212, "-"},    {0x2260, "!="},   {0x2248, "~"},
    {0x0151, "\xF6"}, {0x0150, "\xD6"}, {0x0171, "\xFC"}, {0x0170, "\xDC"}, {0x03B1, "alpha"},
    {0x03B2, "beta"}, {0x03B3, "gamma"}, {0x03BC, "\xB5"}, {0x2009, " "},   {0x202F, " "},
    {0x00A0, "\xA0"}, {0x221A, "sqrt"}, {0x2011, "-"},    {0x2010, "-"}};

// The next code point of UTF-8 text, or nothing (and one byte used) when the
// bytes there are not UTF-8.
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return std::nullopt;
  }
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c >> 6) != 2) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

std::string num(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" || s.empty() ? "0" : s;
}

// A PDF literal string of WinAnsi bytes.
std::string literal(std::string_view bytes) {
  std::string out = "(";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + ")";
}

std::string colour(PdfColor c, const char* op) { return num(c.r) + " " + num(c.g) + " " + num(c.b) + " " + op + "\n"; }

// "YYYY-MM-DDTHH:MM:SS" as a PDF date "D:YYYYMMDDHHMMSS".
std::string pdfDate(const std::string& iso) {
  std::string d = "D:";
  for (char c : iso)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

}  // namespace

std::string toWinAnsi(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t at = i;
    const std::optional<char32_t> cp = nextCodePoint(utf8, i);
    if (!cp) {
      out += utf8[at];  // already Windows-1252
      continue;
    }
    if (*cp < 0x80 || (*cp >= 0xA0 && *cp <= 0xFF)) {
      out += static_cast<char>(*cp);
      continue;
    }
    bool done = false;
    for (const Special& s : kSpecials)
      if (s.cp == *cp) {
        out += static_cast<char>(s.byte);
        done = true;
      }
    for (const Substitute& s : kSubstitutes)
      if (!done && s.cp == *cp) {
        out += s.text;
        done = true;
      }
    if (!done) out += '?';
  }
  return out;
}

double pdfTextWidth(std::string_view utf8, PdfFont font, double size) {
  int units = 0;
  for (char c : toWinAnsi(utf8)) units += helveticaWidth(static_cast<unsigned char>(c), font == PdfFont::Bold);
  return units * size / 1000.0;
}

PdfWriter::PdfWriter(double pageWidth, double pageHeight) : width_(pageWidth), height_(pageHeight) {}

void PdfWriter::setInfo(std::string title, std::string producer, std::string creationDate) {
  title_ = std::move(title);
  producer_ = std::move(producer);
  creationDate_ = std::move(creationDate);
}

void PdfWriter::newPage() { pages_.emplace_back(); }

std::string& PdfWriter::page() {
  if (pages_.empty()) newPage();
  return pages_.back();
}

void PdfWriter::text(double x, double baseline, std::string_view utf8, PdfFont font, double size, PdfColor color) {
  std::string& p = page();
  p += "BT\n" + colour(color, "rg");
  p += std::string(font == PdfFont::Bold ? "/F2 " : "/F1 ") + num(size) + " Tf\n";
  p += num(x) + " " + num(flip(baseline)) + " Td\n" + literal(toWinAnsi(utf8)) + " Tj\nET\n";
}

void PdfWriter::textRight(double right, double baseline, std::string_view utf8, PdfFont font, double size,
                          PdfColor color) {
  text(right - pdfTextWidth(utf8, font, size), baseline, utf8, font, size, color);
}

void PdfWriter::textCentred(double centre, double baseline, std::string_view utf8, PdfFont font, double size,
                            PdfColor color) {
  text(centre - pdfTextWidth(utf8, font, size) / 2, baseline, utf8, font, size, color);
}

void PdfWriter::line(double x1, double y1, double x2, double y2, double width, PdfColor color, bool dashed) {
  std::string& p = page();
  p += "q\n" + num(width) + " w\n" + colour(color, "RG");
  if (dashed) p += "[3 2] 0 d\n";
  p += num(x1) + " " + num(flip(y1)) + " m " + num(x2) + " " + num(flip(y2)) + " l S\nQ\n";
}

void PdfWriter::rect(double x, double y, double w, double h, std::optional<PdfColor> fill,
                     std::optional<PdfColor> stroke, double lineWidth) {
  if (!fill && !stroke) return;
  std::string& p = page();
  p += "q\n";
  if (fill) p += colour(*fill, "rg");
  if (stroke) p += num(lineWidth) + " w\n" + colour(*stroke, "RG");
  p += num(x) + " " + num(flip(y + h)) + " " + num(w) + " " + num(h) + " re " +
       (fill && stroke ? "B" : fill ? "f" : "S") + "\nQ\n";
}

void PdfWriter::polyline(const std::vector<PdfPoint>& points, double width, PdfColor color) {
  if (points.size() < 2) return;
  std::string& p = page();
  p += "q\n" + num(width) + " w\n1 j\n" + colour(color, "RG");
  p += num(points[0].x) + " " + num(flip(points[0].y)) + " m\n";
  for (std::size_t i = 1; i < points.size(); ++i) p += num(points[i].x) + " " + num(flip(points[i].y)) + " l\n";
  p += "S\nQ\n";
}

std::string PdfWriter::finish() const {
  const std::size_t pages = pages_.empty() ? 1 : pages_.size();
  // Objects: 1 catalog, 2 page tree, 3 and 4 fonts, 5 information, then a
  // page and its content stream for each page.
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(6 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  std::string info = "<< /Title " + literal(toWinAnsi(title_)) + " /Producer " + literal(toWinAnsi(producer_));
  if (!creationDate_.empty()) info += " /CreationDate " + literal(pdfDate(creationDate_));
  objects.push_back(info + " >>");
  for (std::size_t i = 0; i < pages; ++i) {
    const std::string content = pages_.empty() ? std::string() : pages_[i];
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(width_) + " " + num(height_) +
                      "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " + std::to_string(7 + 2 * i) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace ge
