// `Dialog1`, "Illesztés eredménye": the fit result window on the desktop.
// It paints what the last `fitrajz` recorded in the session, copies the
// captions of its controls from the session by object name (`Picture1`,
// `Label1`..`Label15`, `Command1`..`Command8`), and hands its buttons to the
// core commands of the window.
//
// Beside the program's own labels it shows the width in keV (FWHM), the
// peak's energy from the calibration and uncertainties for Poisson counts,
// gives every value label a tooltip with its unit, draws axes and a strip of
// residuals under the picture, and saves or copies the picture.
#pragma once

#include <QDialog>
#include <QWidget>
#include <qcustomplot.h>

#include "gui/display/calibrated_axis.h"
#include "gui/display/fit_extras.h"
#include "program/shell/session.h"

class QLabel;
class QPushButton;

namespace ge::gui {

// `Picture1` of the fit result window: the counts as dark-red circles, the
// fitted curve, the net-area window and the orange zero line, in the
// picture's own scale (2.5 % margins around the region and 0..ymax), with
// axes; under it the residuals (counts - model) / sqrt(model) in a strip.
class FitPlot : public QCustomPlot {
  Q_OBJECT

 public:
  explicit FitPlot(const Session& session, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {520, 420}; }

  // Repaints from the session's drawing.
  void showDrawing();
  QCPAxisRect* residualRect() const { return residualRect_; }
  QCPGraph* residualGraph() const { return residuals_; }

 private:
  void sizeCircles();

  const Session& s_;
  QCPGraph* model_ = nullptr;
  QCPGraph* counts_ = nullptr;
  QCPGraph* residuals_ = nullptr;
  QCPAxisRect* residualRect_ = nullptr;
  QCPItemLine* zeroLine_ = nullptr;
  QCPItemLine* residualZero_ = nullptr;
  std::array<QCPItemLine*, 3> netWindow_{};
  QSharedPointer<EnergyTicker> energyTicker_;
  QSharedPointer<QCPAxisTicker> channelTicker_;
  double circleRadius_ = 0;  // in channels
};

class FitResultWindow : public QDialog {
  Q_OBJECT

 public:
  // Built hidden; the session must outlive the window.
  FitResultWindow(Session& session, QWidget* owner);

  // Shows or hides the window as the session says, copies every control's
  // caption, enabled and visible state, and repaints the picture.
  void syncFromSession();

  FitPlot* plot() const { return picture_; }
  // What the extra labels show, for the last fit drawn.
  const FitExtras& extras() const { return extras_; }

 protected:
  // Closing with the title bar only hides the window: it is kept for the
  // next fit, as the program's windows are.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buttonClicked(const QString& name);
  QWidget* buildExtras();
  void showExtras();
  void showTexts();

  Session& s_;
  FitPlot* picture_;
  QLabel* fwhm_ = nullptr;
  QLabel* energy_ = nullptr;
  QLabel* centroid_ = nullptr;
  QLabel* area_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  FitExtras extras_;
  int textsFor_ = -1;  // language the added texts were set for
};

}  // namespace ge::gui
