// `Dialog1`, "Illesztés eredménye": the fit result window on the desktop.
// It paints what the last `fitrajz` recorded in the session, copies the
// captions of its controls from the session by object name (`Picture1`,
// `Label1`..`Label15`, `Command1`..`Command8`), and hands its buttons to the
// core commands of the window.
#pragma once

#include <QDialog>
#include <QWidget>

#include "program/shell/session.h"

namespace ge::gui {

// `Picture1` of the fit result window: the counts as dark-red circles, the
// fitted curve, the net-area window and the orange zero line, in the
// picture's own scale (2.5 % margins around the region and 0..ymax).
class FitPicture : public QWidget {
  Q_OBJECT

 public:
  explicit FitPicture(const Session& session, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {520, 380}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Session& s_;
};

class FitResultWindow : public QDialog {
  Q_OBJECT

 public:
  // Built hidden; the session must outlive the window.
  FitResultWindow(Session& session, QWidget* owner);

  // Shows or hides the window as the session says, copies every control's
  // caption, enabled and visible state, and repaints the picture.
  void syncFromSession();

 protected:
  // Closing with the title bar only hides the window: it is kept for the
  // next fit, as the program's windows are.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buttonClicked(const QString& name);

  Session& s_;
  FitPicture* picture_;
};

}  // namespace ge::gui
