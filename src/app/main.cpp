// The desktop program: one main window on a fresh session.
#include <QApplication>

#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "program/shell/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("gammaeval");
  // Where the desktop keeps its recent files and last folder (QSettings).
  QApplication::setOrganizationName("gammaeval");

  ge::SystemClock clock;
  ge::gui::QtOperator op;
  auto session = ge::makeSession(op, clock);
  ge::startup(*session);

  ge::gui::MainWindow window(*session, op);
  window.show();
  return app.exec();
}
