// The desktop's automatic analysis of the shown spectrum: the menu item runs
// it, the found peaks are marked on the main plot with their labels, and the
// peak table lists them; a click on a row shows that peak in the main plot.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "engine/analysis/analysis.h"
#include "gui/analysis/peak_markers.h"
#include "gui/analysis/peak_table_window.h"
#include "program/shell/session.h"

class QCustomPlot;

namespace ge::gui {

class AnalysisView : public QObject {
  Q_OBJECT

 public:
  // Session, plot and owner must outlive the view.
  AnalysisView(Session& s, QCustomPlot& plot, QWidget* owner);
  ~AnalysisView() override;

  // Analyses the shown spectrum. Success: marks, table shown and raised.
  // A refusal is told to the operator, and the marks and the table of an
  // earlier analysis stay as they were. Returns whether it succeeded.
  bool run();
  // The marks and the table described a spectrum that is gone: removed.
  void spectrumChanged();
  // Shows the peak with index `peakIndex` of the last result in the main
  // plot: its fitted region widened to about three times its width.
  void showPeak(int peakIndex);

  const AnalysisResult* result() const { return result_ ? &*result_ : nullptr; }
  PeakTableWindow* table() const { return table_; }
  const PeakMarkers& markers() const { return markers_; }

 private:
  Session& s_;
  QCustomPlot& plot_;
  QWidget* owner_;
  PeakMarkers markers_;
  QPointer<PeakTableWindow> table_;
  std::optional<AnalysisResult> result_;
};

}  // namespace ge::gui
