// The found peaks marked on the main plot: a short tick above each peak and,
// for a peak the identification explains, its label (nuclide, escape or sum)
// written upwards from the tick. The marks are items of the plot in its data
// coordinates, so they follow every zoom and pan. Before each repaint the
// labels are laid out for the view: where two would overlap only the one of
// higher priority is written, and a label with no room above its peak is
// written across, beside the peak at the top of the plot.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <vector>

class QCustomPlot;
class QCPItemLine;
class QCPItemText;

namespace ge::gui {

struct PeakMark {
  double channel = 0;  // plot x (program channels)
  double counts = 0;   // top of the peak (plot y)
  QString label;       // empty: tick only
  double priority = 0; // where labels would overlap, the higher one is written
};

class PeakMarkers {
 public:
  // The plot must outlive the markers.
  explicit PeakMarkers(QCustomPlot& plot);
  ~PeakMarkers();
  PeakMarkers(const PeakMarkers&) = delete;
  PeakMarkers& operator=(const PeakMarkers&) = delete;

  // Replaces the marks (and repaints the plot).
  void show(const std::vector<PeakMark>& marks);
  void clear();

  int count() const { return static_cast<int>(ticks_.size()); }
  // Every label, in the order given, and those the last repaint wrote (for tests).
  QStringList labels() const;
  QStringList writtenLabels() const;

 private:
  void removeItems();
  void layOutLabels();
  const QCPItemText* labelOf(int tick) const;

  QCustomPlot& plot_;
  QMetaObject::Connection beforeReplot_;
  std::vector<PeakMark> marks_;
  QList<QCPItemLine*> ticks_;
  QList<QCPItemText*> texts_;
  QList<int> labelOfTick_;  // per tick: its label in texts_, or -1
};

}  // namespace ge::gui
