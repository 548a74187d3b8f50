// A small PDF 1.4 writer for reports: pages of text in the two standard
// Helvetica fonts (WinAnsiEncoding, so nothing is embedded), lines,
// rectangles and polylines. Coordinates are points (1/72 inch) from the top
// left corner of the page, y growing downwards; text is placed by its
// baseline. The file is assembled in memory; writing it is the caller's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ge {

enum class PdfFont { Regular, Bold };

struct PdfColor {
  double r = 0, g = 0, b = 0;  // 0..1
};

struct PdfPoint {
  double x = 0, y = 0;
};

// UTF-8 as WinAnsiEncoding (Windows-1252) bytes. Characters it lacks become
// a near equivalent where there is one (<= for the less-or-equal sign, - for
// the minus sign, o with diaeresis for o with double acute, ...), else '?'.
// Invalid UTF-8 bytes are taken as Windows-1252 themselves.
std::string toWinAnsi(std::string_view utf8);

// Width in points of a text set in `font` at `size` points.
double pdfTextWidth(std::string_view utf8, PdfFont font, double size);

class PdfWriter {
 public:
  static constexpr double kA4Width = 595.276, kA4Height = 841.890;

  explicit PdfWriter(double pageWidth = kA4Width, double pageHeight = kA4Height);

  // Document information; the creation date as "YYYY-MM-DDTHH:MM:SS" (none
  // when empty, which keeps the file byte-identical between runs).
  void setInfo(std::string title, std::string producer, std::string creationDate = {});

  // Starts a new page; drawing before the first call starts one.
  void newPage();
  int pageCount() const { return static_cast<int>(pages_.size()); }
  double pageWidth() const { return width_; }
  double pageHeight() const { return height_; }

  void text(double x, double baseline, std::string_view utf8, PdfFont font, double size, PdfColor color = {});
  void textRight(double right, double baseline, std::string_view utf8, PdfFont font, double size,
                 PdfColor color = {});
  void textCentred(double centre, double baseline, std::string_view utf8, PdfFont font, double size,
                   PdfColor color = {});
  void line(double x1, double y1, double x2, double y2, double width, PdfColor color = {}, bool dashed = false);
  void rect(double x, double y, double w, double h, std::optional<PdfColor> fill, std::optional<PdfColor> stroke,
            double lineWidth = 0.5);
  void polyline(const std::vector<PdfPoint>& points, double width, PdfColor color = {});

  // The whole file.
  std::string finish() const;

 private:
  std::string& page();
  double flip(double y) const { return height_ - y; }

  double width_, height_;
  std::string title_, producer_, creationDate_;
  std::vector<std::string> pages_;  // content streams
};

}  // namespace ge
