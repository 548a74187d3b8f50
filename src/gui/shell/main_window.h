// `Form1`, the main window: the menus, the plot `Picture1`, the view,
// overlay and language buttons, the file-name boxes and the read-out labels.
// Every widget carries its control's name as objectName; what it shows is
// copied from the session's controls whenever the core reports a change.
#pragma once

#include <QMainWindow>
#include <map>
#include <string>

#include "gui/shell/qt_operator.h"
#include "program/shell/session.h"

class QAction;
class QLabel;
class QPushButton;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;

namespace ge::gui {

class SpectrumPlot;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Installs itself as the operator's main window and dialog parent. The
  // session and the operator must outlive the window.
  MainWindow(Session& s, QtOperator& op, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Captions, enabled and visible states from the session, then the plot.
  void syncFromSession();
  SpectrumPlot* plot() const { return plot_; }

 protected:
  // Closing the window ends the program without a question.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  QWidget* buildCentral();
  QWidget* buildSidePanel();
  QWidget* buildViewRow();
  QAction* addItem(QMenu* menu, const char* name);
  QPushButton* addButton(const char* name, int minWidth = 0);
  QLabel* addLabel(const char* name, bool readOut);
  void connectPlot();

  void runNamed(const std::string& name);
  void askToEnd();
  void syncControls();
  void syncLabel(const char* name);
  void onText2Edited(const QString& text);
  bool isNamedControl(const QWidget* w) const;

  Session& s_;
  QtOperator& op_;
  SpectrumPlot* plot_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QListWidget* list1_ = nullptr;
  QToolButton* logButton_ = nullptr;
  QWidget* central_ = nullptr;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::map<std::string, QMenu*, std::less<>> menus_;
  std::map<std::string, QPushButton*, std::less<>> buttons_;
  std::map<std::string, QLabel*, std::less<>> labels_;
};

}  // namespace ge::gui
