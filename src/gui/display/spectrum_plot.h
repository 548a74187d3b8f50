// `Picture1`: paints what the last main-plot redraw recorded in the session
// (scale, spectrum and overlay ranges, zero line, marker lines) and turns
// mouse events into plot coordinates for the window.
//
// Around the recorded drawing it adds axis titles, an energy axis while a
// calibration is in force (channels then on the top axis), and, when the
// window sets one, a second spectrum drawn over the first with an optional
// strip of their difference under the plot.
#pragma once

#include <qcustomplot.h>

#include "engine/plot/plot_decimation.h"
#include "gui/display/calibrated_axis.h"
#include "gui/display/comparison.h"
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

  // A second spectrum over the first (null: none), and whether the strip of
  // their difference is shown. Both repaint at the next showSession.
  void setComparison(const Comparison* comparison) { comparison_ = comparison; }
  void setDifferenceShown(bool shown);
  bool differenceShown() const { return differenceShown_; }
  // The graph of the compared spectrum and the difference strip's axis rect
  // (for tests and exports).
  QCPGraph* comparisonGraph() const { return compare_; }
  QCPAxisRect* differenceRect() const { return diffRect_; }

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
  void showAxes();
  void buildDifferenceStrip();
  void showComparison(const PlotFrame& frame, int columns, bool logScale);

  const Session& s_;
  const Comparison* comparison_ = nullptr;
  bool differenceShown_ = false;
  QCPGraph* compare_ = nullptr;
  QCPAxisRect* diffRect_ = nullptr;
  QCPGraph* difference_ = nullptr;
  QCPItemLine* diffZero_ = nullptr;
  QCPMarginGroup* margins_ = nullptr;
  QSharedPointer<EnergyTicker> energyTicker_;
  QSharedPointer<QCPAxisTicker> channelTicker_;
  QSharedPointer<EnergyTicker> diffEnergyTicker_;
  QSharedPointer<QCPAxisTicker> diffChannelTicker_;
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
