#include "program/display/svg_plot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "program/display/main_plot.h"
#include "program/display/reference_lines.h"
#include "program/shell/scripted_operator.h"
#include "xml_check.h"

namespace ge {
namespace {

using ge::testing::findById;
using ge::testing::parseXml;
using ge::testing::polylinePoints;
using ge::testing::XmlElement;

class SvgPlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s->st.chancount = 1024;
    s->st.nchan = 1024;
    for (int i = 1; i <= 1024; ++i) s->st.spektrum[static_cast<size_t>(i)] = 100 + (i * 37) % 50;
    s->st.spektrum[600] = 900;
    s->form.xkezd = 0;
    s->form.xveg = 1024;
  }
  std::vector<XmlElement> parse(const std::string& svg) {
    std::vector<XmlElement> els;
    const std::string problem = parseXml(svg, els);
    EXPECT_EQ(problem, "");
    return els;
  }

  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

TEST_F(SvgPlotTest, MainPlotHoldsTheDrawnRangeAsTheProgramComputedIt) {
  s->form.xkezd = 500;
  s->form.xveg = 700;
  s->form.yfaktor = 2;  // the peak runs off the top; the curve keeps its values
  s->form.marker1 = 550;
  s->form.marker2 = 2000;  // outside the range
  rajzolfgv(*s);
  const auto els = parse(mainPlotSvg(*s, {}));

  const XmlElement* spectrum = findById(els, "spectrum");
  ASSERT_NE(spectrum, nullptr);
  const auto pts = polylinePoints(*spectrum);
  ASSERT_EQ(pts.size(), 201u);
  for (size_t k = 0; k < pts.size(); ++k) {
    EXPECT_EQ(pts[k].first, 500 + static_cast<double>(k));
    EXPECT_EQ(pts[k].second, s->st.spektrum[500 + k]);
  }
  const auto zero = polylinePoints(*findById(els, "zero"));
  EXPECT_EQ(zero, (std::vector<std::pair<double, double>>{{500, 0}, {700, 0}}));
  EXPECT_EQ(findById(els, "zero")->attributes.at("stroke"), "#ff8000");
  EXPECT_EQ(findById(els, "overlay"), nullptr);
  EXPECT_NE(findById(els, "plotarea"), nullptr);  // counts above ymax are clipped
  ASSERT_NE(findById(els, "marker1"), nullptr);
  EXPECT_EQ(findById(els, "marker1")->attributes.at("stroke"), "#ff0000");
  // Marker 2 stands outside the band; it is drawn where it is and clipped away.
  ASSERT_NE(findById(els, "marker2"), nullptr);
  EXPECT_GT(std::stod(findById(els, "marker2")->attributes.at("x1")), 1200);
}

TEST_F(SvgPlotTest, OverlayAndHiddenMarkers) {
  s->st.aa = 1;
  s->st.bb = 0.318;
  loadReferenceTables(s->form);
  rajzolfgv(*s);
  uraniumchain(*s);
  s->form.line1.visible = false;
  s->form.line2.visible = false;
  const auto els = parse(mainPlotSvg(*s, {}));
  const XmlElement* overlay = findById(els, "overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->attributes.at("stroke"), "#ff0000");
  const auto pts = polylinePoints(*overlay);
  ASSERT_EQ(pts.size(), 1025u);
  EXPECT_EQ(pts[609], std::make_pair(609.0, 900.0));  // strongest line at ymax
  EXPECT_EQ(findById(els, "marker1"), nullptr);

  thchain(*s);
  EXPECT_EQ(findById(parse(mainPlotSvg(*s, {})), "overlay")->attributes.at("stroke"), "#0000ff");
}

TEST_F(SvgPlotTest, PagePointsKeepTheTwoAndAHalfPercentMargins) {
  rajzolfgv(*s);
  const auto els = parse(mainPlotSvg(*s, {}));
  const auto page = ge::testing::pointList(*findById(els, "zero"), "points");
  // Plot area: x 80..1176, y 16..644 without a title.
  EXPECT_NEAR(page[0].first, 80 + 1096 / 42.0, 0.01);
  EXPECT_NEAR(page[1].first, 1176 - 1096 / 42.0, 0.01);
  EXPECT_NEAR(page[0].second, 16 + 628 * 1.025 / 1.05, 0.01);
  const auto spectrum = ge::testing::pointList(*findById(els, "spectrum"), "points");
  EXPECT_NEAR(spectrum[600].second, 16 + 628 * 0.025 / 1.05, 0.01);  // ymax = 900
}

TEST_F(SvgPlotTest, LogCountsChangeOnlyThePicture) {
  rajzolfgv(*s);
  SvgOptions o;
  o.logCounts = true;
  const XmlElement spectrum = *findById(parse(mainPlotSvg(*s, o)), "spectrum");
  const auto values = polylinePoints(spectrum);
  ASSERT_EQ(values.size(), 1025u);
  EXPECT_EQ(values[600].second, 900);
  const auto page = ge::testing::pointList(spectrum, "points");
  const double zeroY = page[0].second;  // channel 0 holds no counts
  const double ratio = (zeroY - page[600].second) / (zeroY - page[2].second);
  EXPECT_NEAR(ratio, std::log10(901.0) / std::log10(1.0 + s->st.spektrum[2]), 1e-3);
}

TEST_F(SvgPlotTest, BeforeTheFirstRedrawOnlyTheAxes) {
  const auto els = parse(mainPlotSvg(*s, {}));
  EXPECT_EQ(findById(els, "spectrum"), nullptr);
  EXPECT_NE(findById(els, "axes"), nullptr);
}

TEST_F(SvgPlotTest, TextsAreEscapedAndKeptWellFormed) {
  rajzolfgv(*s);
  SvgOptions o;
  o.title = "a<b & \"c\" \xff\xfe m\xc3\xa9r\xc3\xa9s";
  const auto els = parse(mainPlotSvg(*s, o));
  bool found = false;
  for (const auto& e : els)
    if (e.name == "text" && e.text == "a<b & \"c\" \xEF\xBF\xBD\xEF\xBF\xBD m\xc3\xa9r\xc3\xa9s") found = true;
  EXPECT_TRUE(found);
}

TEST_F(SvgPlotTest, FitPlotShowsCirclesCurveWindowAndLabels) {
  FitDrawing& d = s->fitwin.drawing;
  pic1scale(d.frame, 900, 590, 610);
  d.frame.x1 = 590;
  d.frame.x2 = 610;
  d.frame.ymax = 900;
  d.frame.drawn = true;
  d.circleRadius = 20.0 / 50;
  for (int i = 590; i <= 610; ++i) {
    d.counts.push_back({double(i), double(s->st.spektrum[static_cast<size_t>(i)])});
    d.model.push_back({double(i), 120 + 780 * std::exp(-0.5 * (i - 600) * (i - 600) / 4.0)});
  }
  d.netWindow = {{{592, 0}, {592, 121}}, {{592, 121}, {608, 119}}, {{608, 119}, {608, 0}}};
  s->fitwin.controls["Label7"].caption = "Ter= 3910.5";
  s->fitwin.controls["Label8"].caption = "chi2 beállt";
  s->fitwin.controls["Label1"].caption = "590";

  const auto els = parse(fitPlotSvg(*s, {}));
  std::vector<const XmlElement*> circles;
  for (const auto& e : els)
    if (e.name == "circle") circles.push_back(&e);
  ASSERT_EQ(circles.size(), 21u);
  EXPECT_EQ(circles[10]->attributes.at("data-channel"), "600");
  EXPECT_EQ(circles[10]->attributes.at("data-counts"), "900");
  EXPECT_EQ(findById(els, "counts")->attributes.at("stroke"), "#800000");
  // r = (xmax - xmin)/50 channels on a plot area 816 px wide for 21 channels.
  EXPECT_NEAR(std::stod(circles[0]->attributes.at("r")), 0.4 * 816 / 21, 0.01);
  const auto model = polylinePoints(*findById(els, "model"));
  ASSERT_EQ(model.size(), 21u);
  EXPECT_EQ(model[10], std::make_pair(600.0, 900.0));
  int windowLines = 0;
  for (const auto& e : els)
    if (e.attributes.count("id") && e.attributes.at("id") == "netwindow-line") ++windowLines;
  EXPECT_EQ(windowLines, 3);
  EXPECT_EQ(findById(els, "Label7")->text, "Ter= 3910.5");
  EXPECT_EQ(findById(els, "Label8")->text, "chi2 beállt");
  EXPECT_EQ(findById(els, "Label1")->text, "xmin: 590");
}

}  // namespace
}  // namespace ge
