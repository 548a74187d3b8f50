// `Form1`, the main window: the menus, the plot `Picture1`, the view,
// overlay and language buttons, the file-name boxes and the read-out labels.
// Every widget carries its control's name as objectName; what it shows is
// copied from the session's controls whenever the core reports a change.
//
// Around them the desktop adds (main_window_desktop.cpp): an open dialog for
// any spectrum type, files dropped on the window, a recent-files menu, saving
// the spectrum, a second spectrum for comparison, pictures of the plot,
// `csatfaktor` in the Ecal menu, keyboard shortcuts for the view buttons, a
// status bar, the batch progress, Qt's own texts in the chosen language, and
// the automatic analysis of the shown spectrum with its peak table.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/display/comparison.h"
#include "gui/files/desktop_settings.h"
#include "gui/shell/qt_operator.h"
#include "gui/shell/qt_translations.h"
#include "program/shell/session.h"

class QAction;
class QLabel;
class QPushButton;
class QLineEdit;
class QListWidget;
class QMenu;
class QToolButton;
class QShortcut;

namespace ge::gui {

class SpectrumPlot;
class BatchProgress;
class AnalysisView;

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

  // Reads the spectrum file `path` as a choice in the file chooser does
  // (the question while a spectrum is loaded included). A missing file or an
  // unknown type is reported and changes nothing. Returns whether a
  // spectrum was read.
  bool openSpectrum(const QString& path);
  // Draws the spectrum file `path` over the shown one (scaled by live time
  // when both have one). A file that cannot be read is reported and the
  // comparison before stays. Returns whether it was read.
  bool compareWith(const QString& path);
  void clearComparison();
  const Comparison* comparison() const { return comparison_ ? &*comparison_ : nullptr; }
  // Writes a picture of the main plot (PNG, SVG or PDF by the extension).
  bool exportPlot(const QString& path);
  BatchProgress* batchProgress() const { return batch_; }
  // The automatic analysis of the shown spectrum (menu item "analyzeSpectrum").
  AnalysisView* analysis() const { return analysis_.get(); }
  QtTranslations& translations() { return translations_; }

 protected:
  // Closing the window ends the program without a question.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The desktop's additions (main_window_desktop.cpp).
  void buildDesktopActions();
  void buildStatusBar();
  void buildShortcuts();
  void showDesktopTexts();
  void showStatus();
  // Status and axes again when the calibration, the type or `csatfaktor`
  // changed since they were last shown (other windows calibrate too).
  void followCalibration();
  void afterSpectrumRead();
  void fillRecentMenu();
  void openWithDialog();
  void compareWithDialog();
  void saveSpectrumWithDialog();
  void exportWithDialog();
  void askScaleFactorAndShow();
  void useFileCalibrationAndShow();
  void restoreChooserFolder();
  void pressButton(const char* name);
  QString dataFolder() const;
  void reportRefusal(const QString& text);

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

  // Desktop additions.
  QtTranslations translations_;
  DesktopSettings settings_;
  std::optional<Comparison> comparison_;
  BatchProgress* batch_ = nullptr;
  std::uint64_t seenReads_ = 0;
  int textsFor_ = -1;  // language the added texts were set for
  struct ShownCalibration {
    double aa = 1, bb = 0, cc = 0, ssa = 0, ssb = 0;
    float csatfaktor = 1;
    std::string filetip;
    bool operator==(const ShownCalibration&) const = default;
  } shownCalibration_;
  QAction* openAction_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QAction* saveSpectrumAction_ = nullptr;
  QAction* exportAction_ = nullptr;
  QAction* copyAction_ = nullptr;
  QMenu* compareMenu_ = nullptr;
  QAction* overlayAction_ = nullptr;
  QAction* removeOverlayAction_ = nullptr;
  QAction* differenceAction_ = nullptr;
  QAction* scaleFactorAction_ = nullptr;
  QAction* fileCalibrationAction_ = nullptr;
  std::map<std::string, QLabel*, std::less<>> status_;
  QAction* analyzeAction_ = nullptr;
  std::unique_ptr<AnalysisView> analysis_;
};

}  // namespace ge::gui
