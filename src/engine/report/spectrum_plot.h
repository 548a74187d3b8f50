// The spectrum as a line inside a box of a report page (PDF points or SVG
// pixels, y downwards): one column of the box holds the lowest and highest
// count of the channels it covers, so a spectrum of 16k channels stays a
// few thousand points and no peak is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/report/pdf_writer.h"

namespace ge {

struct PlotBox {
  double x = 0, y = 0, width = 0, height = 0;
};

struct SpectrumScale {
  bool logarithmic = true;
  double top = 1;  // the count at the top of the box (1 or more)
  // Logarithmic only: the count at the bottom edge (1 or more); a spectrum
  // on a high continuum uses the whole box when this is near its lowest counts.
  double bottom = 1;
};

// The bottom of a logarithmic scale under a continuum: half the count that
// all but 1 % of the channels reach, at least 1.
double continuumFloor(const std::vector<std::int32_t>& counts);

// The scale that fits counts into the box: the largest count at the top
// (times 1.5 on a logarithmic scale, so that peaks keep a margin).
SpectrumScale fitScale(const std::vector<std::int32_t>& counts, bool logarithmic);

// y in the box of a count.
double plotY(const PlotBox& box, const SpectrumScale& scale, double count);
// x in the box of a zero-based channel index (its centre).
double plotX(const PlotBox& box, std::size_t channels, double index);

std::vector<PdfPoint> spectrumPolyline(const std::vector<std::int32_t>& counts, const PlotBox& box,
                                       const SpectrumScale& scale);

// The same line as an SVG polyline element.
std::string svgPolyline(const std::vector<PdfPoint>& points, const std::string& colour, double width);

}  // namespace ge
