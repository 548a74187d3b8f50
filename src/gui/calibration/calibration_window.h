// `ecalbox`, title "Form2": the peak-based calibration window on the desktop.
// Its widgets carry the controls' names (`Option1_0`..`Option1_2`,
// `Text1`..`Text6`, `Label1`..`Label8`, `List1`, `Command1`, `Command2`);
// what they show is copied from the session, what the operator types goes
// into the session, and the buttons run the window's core commands.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include "program/shell/session.h"

class QButtonGroup;
class QListWidget;

namespace ge::gui {

class CalibrationWindow : public QDialog {
  Q_OBJECT

 public:
  // Built hidden; the session must outlive the window.
  CalibrationWindow(Session& session, QWidget* owner);

  // Shows or hides the window as the session says and copies every
  // control's caption, enabled and visible state, the checked option button
  // and the reference list.
  void syncFromSession();

 protected:
  // The close box hides the window, as "Bezár" does.
  void closeEvent(QCloseEvent* event) override;

 private:
  void run(const QString& control);

  Session& s_;
  QButtonGroup* options_;
  QListWidget* list_;
};

}  // namespace ge::gui
