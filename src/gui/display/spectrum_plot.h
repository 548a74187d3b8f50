// `Picture1`: paints what the last main-plot redraw recorded in the session
// (scale, spectrum and overlay ranges, zero line, marker lines) and turns
// mouse events into plot coordinates for the window.
#pragma once

#include <qcustomplot.h>

#include "engine/plot/plot_decimation.h"
#include "program/display/view_commands.h"
#include "program/shell/session.h"

namespace ge::gui {

class SpectrumPlot : public QCustomPlot {
  Q_OBJECT

 public:
  // The session must outlive the plot; the plot only reads it.
  explicit SpectrumPlot(const Session& session, QWidget* parent = nullptr);

  // Repaints everything from the session: axis ranges = the picture's scale,
  // the spectrum over x1..x2, overlay row 1 when drawn, the zero line and
  // the marker lines. Long ranges are reduced per pixel column for painting
  // only. `immediate` paints before returning instead of at the next event.
  void showSession(bool immediate = false);
  // Moves or shows/hides only the marker lines (repaints one layer).
  void showMarkers();

  // Plot x coordinate (channels) of a widget pixel column.
  double channelAt(double pixelX) const;
  // Widget pixel of a plot point (for tests that click at a channel).
  QPointF pixelAt(double channel, double counts) const;

  // Marker lines span this part of the picture's height, measured from the
  // top, whatever the scale: they are screen objects, not data.
  static constexpr double kMarkerTop = 0.63;
  static constexpr double kMarkerBottom = 0.87;
  // Lowest count shown on the logarithmic axis; zero counts sit on it.
  static constexpr double kLogFloor = 0.5;

 signals:
  void buttonPressed(ge::MouseButton button, double channel);
  void pointerMoved(double channel);
  void plotDoubleClicked();
  void zoomRequested(double centreChannel, double factor);
  void panRequested(double channels);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPolyline(QCPGraph* graph, const PolylinePoints& points, bool logScale);
  void applyScale(const PlotFrame& frame, bool logScale);
  void placeMarker(QCPItemLine* line, const MarkerLine& marker);

  const Session& s_;
  QCPGraph* spectrum_ = nullptr;
  QCPGraph* overlay_ = nullptr;
  QCPItemLine* zeroLine_ = nullptr;
  QCPItemLine* line1_ = nullptr;
  QCPItemLine* line2_ = nullptr;
  QCPLayer* markerLayer_ = nullptr;
  QSharedPointer<QCPAxisTicker> linearTicker_;
  QSharedPointer<QCPAxisTickerLog> logTicker_;
  bool panning_ = false;
  double panAnchor_ = 0;  // channel grabbed when the pan started
};

}  // namespace ge::gui
