#include "gui/display/spectrum_plot.h"

#include <algorithm>
#include <cmath>

#include "gui/shell/control_binding.h"

namespace ge::gui {

namespace {

constexpr unsigned kOrange = 0x0080FF;
constexpr unsigned kRed = 0x0000FF;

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
  axisRect()->setBackground(palette().base());

  const QColor text = palette().color(QPalette::WindowText);
  for (QCPAxis* axis : {xAxis, yAxis}) {
    axis->setBasePen(QPen(text.lighter(170)));
    axis->setTickPen(QPen(text.lighter(170)));
    axis->setSubTickPen(QPen(text.lighter(200)));
    axis->setTickLabelColor(text);
    axis->grid()->setPen(QPen(QColor(0, 0, 0, 28), 0, Qt::DotLine));
  }
  xAxis->setNumberFormat("f");
  xAxis->setNumberPrecision(0);
  yAxis->setNumberFormat("gb");
  linearTicker_ = yAxis->ticker();
  logTicker_.reset(new QCPAxisTickerLog);

  spectrum_ = addGraph();
  spectrum_->setPen(QPen(text, 1.0));
  spectrum_->setAdaptiveSampling(false);  // the data are already reduced per column
  overlay_ = addGraph();
  overlay_->setAdaptiveSampling(false);
  overlay_->setVisible(false);
  zeroLine_ = makeLine(this, colourFromBgr(kOrange), 1.0);
  zeroLine_->setVisible(false);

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
  placeMarker(line1_, s_.form.line1);
  placeMarker(line2_, s_.form.line2);
  replot(immediate ? rpImmediateRefresh : rpQueuedReplot);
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
