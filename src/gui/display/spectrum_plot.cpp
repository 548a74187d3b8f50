#include "gui/display/spectrum_plot.h"

#include <algorithm>
#include <cmath>

#include "gui/shell/control_binding.h"
#include "gui/shell/desktop_texts.h"

namespace ge::gui {

namespace {

constexpr unsigned kOrange = 0x0080FF;
constexpr unsigned kRed = 0x0000FF;
// The compared spectrum: apart from the black spectrum, the red and blue
// series overlays and the red markers.
const QColor kComparisonColour(0, 140, 70);

QCPItemLine* makeLine(QCustomPlot* plot, const QColor& colour, double width) {
  auto* line = new QCPItemLine(plot);
  line->setPen(QPen(colour, width));
  line->setSelectable(false);
  return line;
}

}  // namespace

SpectrumPlot::SpectrumPlot(const Session& session, QWidget* parent)
    : QCustomPlot(parent), s_(session) {
  setMouseTracking(true);
  setMinimumSize(320, 200);
  setNoAntialiasingOnDrag(true);
  setPlottingHint(QCP::phCacheLabels, true);
  setBackground(palette().base());
  setAutoAddPlottableToLegend(false);
  axisRect()->setBackground(palette().base());

  const QColor text = palette().color(QPalette::WindowText);
  for (QCPAxis* axis : {xAxis, yAxis, xAxis2}) styleAxis(axis, palette());
  xAxis->setNumberFormat("f");
  xAxis->setNumberPrecision(0);
  xAxis2->setNumberFormat("f");
  xAxis2->setNumberPrecision(0);
  xAxis2->grid()->setVisible(false);
  yAxis->setNumberFormat("gb");
  linearTicker_ = yAxis->ticker();
  logTicker_.reset(new QCPAxisTickerLog);
  channelTicker_ = xAxis->ticker();
  energyTicker_.reset(new EnergyTicker);
  // The top axis always shows the bottom one's range, in channels.
  connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), xAxis2,
          QOverload<const QCPRange&>::of(&QCPAxis::setRange));

  spectrum_ = addGraph();
  spectrum_->setPen(QPen(text, 1.0));
  spectrum_->setAdaptiveSampling(false);  // the data are already reduced per column
  overlay_ = addGraph();
  overlay_->setAdaptiveSampling(false);
  overlay_->setVisible(false);
  compare_ = addGraph();
  compare_->setAdaptiveSampling(false);
  compare_->setPen(QPen(kComparisonColour, 1.0));
  compare_->setVisible(false);
  zeroLine_ = makeLine(this, colourFromBgr(kOrange), 1.0);
  zeroLine_->setVisible(false);
  legend->setVisible(false);
  legend->setBrush(QColor(255, 255, 255, 210));
  legend->setBorderPen(QPen(text.lighter(200)));
  axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

  buildDifferenceStrip();

  // The marker lines live on their own buffered layer so moving them does
  // not repaint the spectrum.
  addLayer("markers", layer("overlay"), limAbove);
  markerLayer_ = layer("markers");
  markerLayer_->setMode(QCPLayer::lmBuffered);
  for (QCPItemLine** line : {&line1_, &line2_}) {
    *line = makeLine(this, colourFromBgr(kRed), 1.5);
    (*line)->setLayer(markerLayer_);
    for (QCPItemPosition* end : {(*line)->start, (*line)->end}) {
      end->setTypeX(QCPItemPosition::ptPlotCoords);
      end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    (*line)->start->setCoords(0, kMarkerTop);
    (*line)->end->setCoords(0, kMarkerBottom);
  }
  showSession();
}

void SpectrumPlot::buildDifferenceStrip() {
  // Built once and put into the layout only while shown.
  diffRect_ = new QCPAxisRect(this);
  diffRect_->setBackground(palette().base());
  diffRect_->setVisible(false);
  diffRect_->axis(QCPAxis::atRight)->setVisible(false);
  diffRect_->axis(QCPAxis::atTop)->setVisible(false);
  for (QCPAxis* axis : diffRect_->axes()) styleAxis(axis, palette());
  QCPAxis* bottom = diffRect_->axis(QCPAxis::atBottom);
  bottom->setNumberFormat("f");
  bottom->setNumberPrecision(0);
  diffChannelTicker_ = bottom->ticker();
  diffEnergyTicker_.reset(new EnergyTicker);
  diffRect_->axis(QCPAxis::atLeft)->setNumberFormat("gb");
  connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), bottom,
          QOverload<const QCPRange&>::of(&QCPAxis::setRange));
  difference_ = addGraph(bottom, diffRect_->axis(QCPAxis::atLeft));
  difference_->setAdaptiveSampling(false);
  difference_->setPen(QPen(kComparisonColour.darker(130), 1.0));
  diffZero_ = new QCPItemLine(this);
  diffZero_->setClipAxisRect(diffRect_);
  diffZero_->setPen(QPen(colourFromBgr(kOrange), 1.0));
  for (QCPItemPosition* end : {diffZero_->start, diffZero_->end}) {
    end->setAxes(bottom, diffRect_->axis(QCPAxis::atLeft));
    end->setAxisRect(diffRect_);
  }
  diffZero_->start->setTypeX(QCPItemPosition::ptAxisRectRatio);
  diffZero_->end->setTypeX(QCPItemPosition::ptAxisRectRatio);
  diffZero_->setVisible(false);
  margins_ = new QCPMarginGroup(this);
  axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
  diffRect_->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
}

void SpectrumPlot::setDifferenceShown(bool shown) {
  if (shown == differenceShown_) return;
  differenceShown_ = shown;
  if (shown) {
    plotLayout()->addElement(1, 0, diffRect_);
    plotLayout()->setRowStretchFactor(0, 3);
    plotLayout()->setRowStretchFactor(1, 1);
  } else {
    plotLayout()->take(diffRect_);
    plotLayout()->simplify();
  }
  diffRect_->setVisible(shown);
}

void SpectrumPlot::applyScale(const PlotFrame& frame, bool logScale) {
  xAxis->setRange(frame.scaleLeft, frame.scaleLeft + frame.scaleWidth);
  const double top = frame.scaleTop;
  const double bottom = frame.scaleTop + frame.scaleHeight;
  if (logScale) {
    yAxis->setScaleType(QCPAxis::stLogarithmic);
    yAxis->setTicker(logTicker_);
    yAxis->setRange(kLogFloor, std::max(top, kLogFloor * 4));
  } else {
    yAxis->setScaleType(QCPAxis::stLinear);
    yAxis->setTicker(linearTicker_);
    yAxis->setRange(std::min(bottom, top), std::max(bottom, top));
  }
}

void SpectrumPlot::setPolyline(QCPGraph* graph, const PolylinePoints& points, bool logScale) {
  QVector<QCPGraphData> vertices(static_cast<qsizetype>(points.x.size()));
  for (size_t i = 0; i < points.x.size(); ++i) {
    const double y = logScale ? std::max(points.y[i], kLogFloor) : points.y[i];
    vertices[static_cast<qsizetype>(i)] = QCPGraphData(points.x[i], y);
  }
  graph->data()->set(vertices, true);
}

void SpectrumPlot::placeMarker(QCPItemLine* line, const MarkerLine& marker) {
  line->start->setCoords(marker.x, kMarkerTop);
  line->end->setCoords(marker.x, kMarkerBottom);
  line->setVisible(marker.visible);
}

void SpectrumPlot::showSession(bool immediate) {
  const PlotFrame& frame = s_.form.plot;
  const bool logScale = s_.form.logScale;
  applyScale(frame, logScale);

  const bool drawn = frame.drawn && frame.x2 > frame.x1;
  spectrum_->setVisible(drawn);
  zeroLine_->setVisible(drawn);
  overlay_->setVisible(drawn && frame.overlay);
  if (drawn) {
    // The widget's width bounds the plot area's from above and is known
    // before the first layout, so the reduction never gets too coarse.
    const int columns = std::max(width(), 256);
    const std::span<const int32_t> counts(s_.st.spektrum);
    setPolyline(spectrum_, decimatePolyline(counts, frame.x1, frame.x2, columns), logScale);
    if (frame.overlay) {
      const double divisor = s_.st.gorbeoszto[1] != 0 ? s_.st.gorbeoszto[1] : 1.0;
      overlay_->setPen(QPen(colourFromBgr(frame.overlayColour), 1.0));
      setPolyline(overlay_,
                  decimatePolyline(std::span<const int32_t>(s_.st.gorbe1), frame.x1, frame.x2,
                                   columns, divisor),
                  logScale);
    }
    const double zeroY = logScale ? kLogFloor : 0.0;
    zeroLine_->start->setCoords(frame.x1, zeroY);
    zeroLine_->end->setCoords(frame.x2, zeroY);
  }
  showComparison(frame, std::max(width(), 256), logScale);
  showAxes();
  placeMarker(line1_, s_.form.line1);
  placeMarker(line2_, s_.form.line2);
  replot(immediate ? rpImmediateRefresh : rpQueuedReplot);
}

void SpectrumPlot::showAxes() {
  const int nyelv = s_.st.nyelv;
  const AxisCalibration cal = axisCalibrationOf(s_.st);
  applyCalibratedAxes(xAxis, xAxis2, cal, nyelv, energyTicker_, channelTicker_);
  yAxis->setLabel(say(Txt::Counts, nyelv));
  QCPAxis* bottom = diffRect_->axis(QCPAxis::atBottom);
  QCPAxis* unusedTop = diffRect_->axis(QCPAxis::atTop);
  applyCalibratedAxes(bottom, unusedTop, cal, nyelv, diffEnergyTicker_, diffChannelTicker_);
  unusedTop->setVisible(false);
  diffRect_->axis(QCPAxis::atLeft)->setLabel(say(Txt::Difference, nyelv));
  // With the strip shown its bottom axis carries the labels for both.
  xAxis->setTickLabels(!differenceShown_);
  if (differenceShown_) xAxis->setLabel(QString());
}

void SpectrumPlot::showComparison(const PlotFrame& frame, int columns, bool logScale) {
  const bool drawn = frame.drawn && frame.x2 > frame.x1;
  const bool compared = drawn && comparison_ != nullptr && comparison_->channels() > 0;
  compare_->setVisible(compared);
  legend->setVisible(compared);
  difference_->setVisible(compared && differenceShown_);
  diffZero_->setVisible(compared && differenceShown_);
  if (!compared) {
    legend->clearItems();
    return;
  }
  const Comparison& c = *comparison_;
  const int32_t last = std::min<int32_t>(frame.x2, c.channels());
  if (frame.x1 <= last) {
    setPolyline(compare_,
                decimatePolyline(std::span<const int32_t>(c.counts), frame.x1, last, columns,
                                 1.0 / c.scale),
                logScale);
  } else {
    compare_->data()->clear();
  }
  if (legend->itemCount() == 0) {
    spectrum_->addToLegend();
    compare_->addToLegend();
  }
  const int nyelv = s_.st.nyelv;
  spectrum_->setName(say(Txt::SpectrumLegend, nyelv));
  const QString name = QFileInfo(c.path).fileName();
  compare_->setName(c.scaledByLiveTime ? QStringLiteral("%1 × %2").arg(name).arg(c.scale, 0, 'g', 4)
                                       : name);
  if (!differenceShown_) return;
  const std::vector<double> d =
      differenceOf(std::span<const int32_t>(s_.st.spektrum), s_.st.chancount, c);
  const int32_t x2 = std::min<int32_t>(frame.x2, static_cast<int32_t>(d.size()) - 1);
  const PolylinePoints points =
      frame.x1 <= x2 ? decimateValues(d, frame.x1, x2, columns) : PolylinePoints{};
  QVector<QCPGraphData> vertices(static_cast<qsizetype>(points.x.size()));
  double lo = 0;
  double hi = 0;
  for (size_t i = 0; i < points.x.size(); ++i) {
    vertices[static_cast<qsizetype>(i)] = QCPGraphData(points.x[i], points.y[i]);
    lo = std::min(lo, points.y[i]);
    hi = std::max(hi, points.y[i]);
  }
  difference_->data()->set(vertices, true);
  const double pad = std::max(1.0, 0.05 * (hi - lo));
  diffRect_->axis(QCPAxis::atLeft)->setRange(lo - pad, hi + pad);
  diffZero_->start->setCoords(0, 0);
  diffZero_->end->setCoords(1, 0);
}

void SpectrumPlot::showMarkers() {
  placeMarker(line1_, s_.form.line1);
  placeMarker(line2_, s_.form.line2);
  markerLayer_->replot();
}

double SpectrumPlot::channelAt(double pixelX) const { return xAxis->pixelToCoord(pixelX); }

QPointF SpectrumPlot::pixelAt(double channel, double counts) const {
  return {xAxis->coordToPixel(channel), yAxis->coordToPixel(counts)};
}

void SpectrumPlot::mousePressEvent(QMouseEvent* event) {
  const double x = channelAt(event->position().x());
  MouseButton button = MouseButton::Other;
  if (event->button() == Qt::LeftButton) button = MouseButton::Left;
  if (event->button() == Qt::RightButton) button = MouseButton::Right;
  if (event->button() == Qt::MiddleButton) button = MouseButton::Middle;
  emit buttonPressed(button, x);
  // Dragging with the middle button, or the left one with Shift, moves the
  // view; the press itself has done what a press of that button does.
  const bool shiftLeft =
      event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier);
  if (event->button() == Qt::MiddleButton || shiftLeft) {
    panning_ = true;
    panAnchor_ = x;
  }
  QCustomPlot::mousePressEvent(event);
}

void SpectrumPlot::mouseMoveEvent(QMouseEvent* event) {
  const double x = channelAt(event->position().x());
  if (panning_) {
    // The grabbed channel follows the pointer; the view moves by whole channels.
    const double delta = panAnchor_ - x;
    if (std::abs(delta) >= 1) emit panRequested(delta);
  }
  emit pointerMoved(channelAt(event->position().x()));
  QCustomPlot::mouseMoveEvent(event);
}

void SpectrumPlot::mouseReleaseEvent(QMouseEvent* event) {
  panning_ = false;
  QCustomPlot::mouseReleaseEvent(event);
}

void SpectrumPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  emit plotDoubleClicked();
  QCustomPlot::mouseDoubleClickEvent(event);
}

void SpectrumPlot::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  if (notches != 0) emit zoomRequested(channelAt(event->position().x()), std::pow(0.8, notches));
  event->accept();
}

void SpectrumPlot::resizeEvent(QResizeEvent* event) {
  QCustomPlot::resizeEvent(event);
  // The reduction depends on the number of pixel columns.
  showSession();
}

}  // namespace ge::gui
