// The main window's desktop additions: they sit beside the program's own
// controls and leave every one of them as it is.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QUrl>
#include <optional>
#include <utility>
#include <variant>

#include "gui/analysis/analysis_texts.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/desktop_library.h"
#include "gui/activity/activity_window.h"
#include "gui/calibration/scale_factor.h"
#include "gui/display/plot_export.h"
#include "gui/display/spectrum_plot.h"
#include "gui/files/file_chooser_window.h"
#include "gui/files/spectrum_files.h"
#include "gui/shell/batch_progress.h"
#include "gui/shell/desktop_texts.h"
#include "gui/shell/main_window.h"
#include "gui/shell/status_line.h"
#include "program/display/view_commands.h"
#include "program/files/file_chooser.h"
#include "program/files/open_path.h"
#include "program/files/read_spectrum.h"

namespace ge::gui {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A local file named by a drop, empty when the drop names none.
QStringList localFiles(const QMimeData* mime) {
  QStringList files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

// Keys of the view buttons: the button pressed, or an action of its own.
struct ViewKey {
  QKeySequence key;
  const char* button;  // null: zoom out about the view's middle
};

}  // namespace

void MainWindow::buildDesktopActions() {
  // Data: the program's items first, then the additions. The shortcuts
  // avoid the keys a text box keeps for itself (Ctrl+E is "end of line").
  QMenu* dataMenu = menus_.at("adatok");
  actions_.at("adatbe")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  dataMenu->addSeparator();
  openAction_ = dataMenu->addAction(QString(), QKeySequence::Open, this, &MainWindow::openWithDialog);
  openAction_->setObjectName(QStringLiteral("openSpectrum"));
  recentMenu_ = dataMenu->addMenu(QString());
  recentMenu_->setObjectName(QStringLiteral("recentFiles"));
  connect(recentMenu_, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
  saveSpectrumAction_ = dataMenu->addAction(QString(), QKeySequence::Save, this, &MainWindow::saveSpectrumWithDialog);
  saveSpectrumAction_->setObjectName(QStringLiteral("saveSpectrum"));
  dataMenu->addSeparator();
  exportAction_ = dataMenu->addAction(QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this, &MainWindow::exportWithDialog);
  exportAction_->setObjectName(QStringLiteral("exportPlot"));
  copyAction_ = dataMenu->addAction(QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this,
                                [this] { copyPicture(*plot_); });
  copyAction_->setObjectName(QStringLiteral("copyPlot"));
  dataMenu->addSeparator();
  analysis_ = std::make_unique<AnalysisView>(s_, *plot_, this);
  analyzeAction_ = dataMenu->addAction(QString(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this,
                                       [this] { analysis_->run(); });
  analyzeAction_->setObjectName(QStringLiteral("analyzeSpectrum"));
  // A library file merged over the shipped one for the analysis and the
  // activity window alike; cancelling goes back to the shipped library.
  dataMenu->addAction(say(AnalysisTxt::LibraryMenuItem, s_.st.nyelv), this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, say(AnalysisTxt::LibraryMenuItem, s_.st.nyelv).remove(QChar(0x2026)));
    if (auto problem = useDesktopLibraryFile(file.toStdString())) {
      statusBar()->showMessage(QString::fromStdString(*problem));
      return;
    }
    statusBar()->showMessage(say(AnalysisTxt::LibraryInForce, s_.st.nyelv).arg(QString::fromStdString(desktopLibrary().source)));
  })->setObjectName(QStringLiteral("nuclideLibrary"));
  // Activities of the spectrum shown: a window of its own.
  dataMenu->addAction(activityMenuText(s_.st.nyelv), this, [this] { showActivityWindow(this, s_); })
      ->setObjectName(QStringLiteral("activities"));

  // Ecal: the window scale factor of the one-click calibrations.
  QMenu* ecal = menus_.at("enerfit");
  ecal->addSeparator();
  scaleFactorAction_ = ecal->addAction(QString(), this, &MainWindow::askScaleFactorAndShow);
  scaleFactorAction_->setObjectName(QStringLiteral("scaleFactor"));
  fileCalibrationAction_ = ecal->addAction(QString(), this, &MainWindow::useFileCalibrationAndShow);
  fileCalibrationAction_->setObjectName(QStringLiteral("useFileCalibration"));

  // Compare: a menu of its own, before the menu bar's "Vége".
  compareMenu_ = new QMenu(this);
  compareMenu_->setObjectName(QStringLiteral("compare"));
  menuBar()->insertMenu(actions_.at("progvege"), compareMenu_);
  overlayAction_ = compareMenu_->addAction(QString(), this, &MainWindow::compareWithDialog);
  overlayAction_->setObjectName(QStringLiteral("overlaySpectrum"));
  removeOverlayAction_ = compareMenu_->addAction(QString(), this, &MainWindow::clearComparison);
  removeOverlayAction_->setObjectName(QStringLiteral("removeOverlay"));
  differenceAction_ = compareMenu_->addAction(QString());
  differenceAction_->setObjectName(QStringLiteral("showDifference"));
  differenceAction_->setCheckable(true);
  connect(differenceAction_, &QAction::toggled, this, [this](bool on) {
    plot_->setDifferenceShown(on);
    plot_->showSession();
  });
}

void MainWindow::buildStatusBar() {
  for (const char* name : {"statusFile", "statusFormat", "statusChannels", "statusLiveTime", "statusCalibration"}) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addPermanentWidget(l);
    status_[name] = l;
  }
}

void MainWindow::buildShortcuts() {
  const ViewKey keys[] = {
      {QKeySequence(Qt::Key_Right), "Command6"},            {QKeySequence(Qt::Key_Left), "Command7"},
      {QKeySequence(Qt::SHIFT | Qt::Key_Right), "Command8"}, {QKeySequence(Qt::SHIFT | Qt::Key_Left), "Command9"},
      {QKeySequence(Qt::Key_Up), "Command3"},               {QKeySequence(Qt::Key_Down), "Command5"},
      {QKeySequence(Qt::Key_A), "Command4"},                {QKeySequence(Qt::Key_Home), "Command2"},
      {QKeySequence(Qt::Key_Plus), "Command1"},             {QKeySequence(Qt::Key_Equal), "Command1"},
      {QKeySequence(Qt::Key_Minus), nullptr},
  };
  for (const ViewKey& k : keys) {
    auto* shortcut = new QShortcut(k.key, this);
    if (k.button) {
      const char* button = k.button;
      connect(shortcut, &QShortcut::activated, this, [this, button] { pressButton(button); });
    } else {
      connect(shortcut, &QShortcut::activated, this, [this] {
        wheelZoom(s_, 0.5 * (s_.form.xkezd + s_.form.xveg), 1.25);
      });
    }
  }
}

void MainWindow::pressButton(const char* name) {
  auto it = buttons_.find(name);
  if (it == buttons_.end() || !it->second->isEnabled() || !it->second->isVisible()) return;
  it->second->click();
}

void MainWindow::showDesktopTexts() {
  const int nyelv = s_.st.nyelv;
  scaleFactorAction_->setText(say(Txt::ScaleFactorItem, nyelv).arg(static_cast<double>(s_.form.csatfaktor), 0, 'g', 6));
  scaleFactorAction_->setToolTip(say(Txt::CalibrationTooltip, nyelv));
  const bool compared = comparison_.has_value();
  removeOverlayAction_->setEnabled(compared);
  differenceAction_->setEnabled(compared);
  saveSpectrumAction_->setEnabled(s_.form.shown.reads > 0);
  analyzeAction_->setEnabled(s_.st.chancount > 0);
  fileCalibrationAction_->setEnabled(s_.form.shown.reads > 0 && s_.form.shown.details.energyCalibration.has_value());
  if (textsFor_ == nyelv) return;
  textsFor_ = nyelv;
  translations_.follow(nyelv);
  openAction_->setText(say(Txt::OpenSpectrum, nyelv));
  recentMenu_->setTitle(say(Txt::OpenRecent, nyelv));
  saveSpectrumAction_->setText(say(Txt::SaveSpectrumAs, nyelv));
  fileCalibrationAction_->setText(say(Txt::UseFileCalibration, nyelv));
  exportAction_->setText(say(Txt::ExportPlot, nyelv));
  copyAction_->setText(say(Txt::CopyPlot, nyelv));
  if (auto* a = findChild<QAction*>(QStringLiteral("activities"))) a->setText(activityMenuText(nyelv));
  compareMenu_->setTitle(say(Txt::CompareMenu, nyelv));
  overlayAction_->setText(say(Txt::OverlaySpectrum, nyelv));
  removeOverlayAction_->setText(say(Txt::RemoveOverlay, nyelv));
  differenceAction_->setText(say(Txt::ShowDifference, nyelv));
  analyzeAction_->setText(say(AnalysisTxt::MenuItem, nyelv));
  if (auto* a = findChild<QAction*>(QStringLiteral("nuclideLibrary"))) a->setText(say(AnalysisTxt::LibraryMenuItem, nyelv));
  status_.at("statusCalibration")->setToolTip(say(Txt::CalibrationTooltip, nyelv));
  const std::pair<const char*, Txt> tips[] = {
      {"Command1", Txt::TipZoomToMarkers}, {"Command2", Txt::TipWholeSpectrum}, {"Command3", Txt::TipHalveTop},
      {"Command4", Txt::TipAutoScale},     {"Command5", Txt::TipDoubleTop},     {"Command6", Txt::TipScrollRight},
      {"Command7", Txt::TipScrollLeft},    {"Command8", Txt::TipWidenRight},    {"Command9", Txt::TipWidenLeft},
  };
  for (const auto& [button, tip] : tips) buttons_.at(button)->setToolTip(say(tip, nyelv));
  const std::pair<const char*, Txt> labelTips[] = {
      {"Label7", Txt::TipPointerChannel}, {"Label4", Txt::TipPointerEnergy}, {"Label5", Txt::TipPointerCounts},
      {"Label1", Txt::TipMarker1},        {"Label2", Txt::TipMarker2},
  };
  for (const auto& [label, tip] : labelTips) labels_.at(label)->setToolTip(say(tip, nyelv));
  text1_->setToolTip(say(Txt::TipFolderBox, nyelv));
  text2_->setToolTip(say(Txt::TipFileBox, nyelv));
  logButton_->setToolTip(say(Txt::TipLogScale, nyelv));
}

void MainWindow::followCalibration() {
  const AnalysisState& st = s_.st;
  const ShownCalibration now{st.aa, st.bb, st.cc, st.ssa, st.ssb, s_.form.csatfaktor, st.filetip};
  if (now == shownCalibration_) return;
  showDesktopTexts();
  showStatus();
  plot_->showSession();
}

void MainWindow::showStatus() {
  const AnalysisState& st = s_.st;
  shownCalibration_ = {st.aa, st.bb, st.cc, st.ssa, st.ssb, s_.form.csatfaktor, st.filetip};
  const StatusParts p = statusParts(s_);
  const std::pair<const char*, const QString*> parts[] = {
      {"statusFile", &p.file},         {"statusFormat", &p.format},
      {"statusChannels", &p.channels}, {"statusLiveTime", &p.liveTime},
      {"statusCalibration", &p.calibration},
  };
  for (const auto& [name, text] : parts) {
    QLabel* l = status_.at(name);
    if (l->text() != *text) l->setText(*text);
    l->setVisible(!text->isEmpty());
  }
  status_.at("statusFile")->setToolTip(fromStd(s_.form.shown.path));
}

void MainWindow::afterSpectrumRead() {
  seenReads_ = s_.form.shown.reads;
  // The read-outs described the spectrum that was shown before.
  for (const char* name : {"Label7", "Label4", "Label5"}) s_.form.controls[name].caption.clear();
  if (comparison_) scaleByLiveTime(*comparison_, s_.form.shown.liveTimeSeconds);
  analysis_->spectrumChanged();
  const QString path = fromStd(s_.form.shown.path);
  settings_.setLastFolder(QFileInfo(path).absolutePath());
  // A batch reads its spectra one by one: they are not the operator's picks.
  if (!batch_->running()) settings_.addRecentFile(path);
}

void MainWindow::restoreChooserFolder() {
  if (s_.dialog.places.programFolder.empty()) s_.dialog.places = platformPlaces();
  const QString folder = settings_.lastFolder();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) chooserGoTo(s_, folder.toStdString());
}

QString MainWindow::dataFolder() const {
  const QString shown = fromStd(s_.form.shown.path);
  if (!shown.isEmpty()) return QFileInfo(shown).absolutePath();
  const QString last = settings_.lastFolder();
  return last.isEmpty() ? fromStd(s_.dialog.folder) : last;
}

void MainWindow::reportRefusal(const QString& text) { s_.op.message(text.toStdString()); }

bool MainWindow::openSpectrum(const QString& path) {
  const std::uint64_t before = s_.form.shown.reads;
  const int nyelv = s_.st.nyelv;
  switch (openSpectrumPath(s_, path.toStdString())) {
    case OpenPathResult::NoSuchFile:
      reportRefusal(say(Txt::NoSuchFile, nyelv).arg(QDir::toNativeSeparators(path)));
      settings_.removeRecentFile(path);
      return false;
    case OpenPathResult::UnknownType:
      reportRefusal(say(Txt::UnknownSpectrumType, nyelv).arg(QDir::toNativeSeparators(path), spectrumExtensions()));
      return false;
    case OpenPathResult::Declined:
      return false;
    case OpenPathResult::Attempted:
      break;
  }
  syncFromSession();
  return s_.form.shown.reads != before;
}

void MainWindow::openWithDialog() {
  const int nyelv = s_.st.nyelv;
  QFileDialog dialog(this, say(Txt::OpenSpectrum, nyelv).remove(QChar(0x2026)), dataFolder());
  dialog.setObjectName(QStringLiteral("openSpectrumDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({spectrumFilter(nyelv), say(Txt::AllFilesFilter, nyelv)});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  openSpectrum(dialog.selectedFiles().front());
}

void MainWindow::fillRecentMenu() {
  recentMenu_->clear();
  const int nyelv = s_.st.nyelv;
  const QStringList files = settings_.recentFiles();
  int n = 0;
  for (const QString& file : files) {
    ++n;
    const QString text = QStringLiteral("&%1  %2").arg(n % 10).arg(QDir::toNativeSeparators(file));
    QAction* a = recentMenu_->addAction(text, this, [this, file] { openSpectrum(file); });
    a->setObjectName(QStringLiteral("recent%1").arg(n));
  }
  recentMenu_->addSeparator();
  QAction* clear = recentMenu_->addAction(say(Txt::ClearRecent, nyelv), this, [this] { settings_.clearRecentFiles(); });
  clear->setObjectName(QStringLiteral("clearRecent"));
  clear->setEnabled(!files.isEmpty());
}

bool MainWindow::compareWith(const QString& path) {
  std::variant<Comparison, std::string> read = readComparison(path, s_.op, s_.st.nyelv);
  if (auto* problem = std::get_if<std::string>(&read)) {
    s_.op.message(*problem);
    return false;
  }
  comparison_ = std::move(std::get<Comparison>(read));
  scaleByLiveTime(*comparison_, s_.form.shown.liveTimeSeconds);
  plot_->setComparison(&*comparison_);
  const int nyelv = s_.st.nyelv;
  const QString name = QFileInfo(path).fileName();
  statusBar()->showMessage(comparison_->scaledByLiveTime
                               ? say(Txt::OverlayScaled, nyelv).arg(name).arg(comparison_->scale, 0, 'g', 6)
                               : say(Txt::OverlayUnscaled, nyelv).arg(name, say(Txt::NoLiveTime, nyelv)));
  syncFromSession();
  return true;
}

void MainWindow::clearComparison() {
  comparison_.reset();
  plot_->setComparison(nullptr);
  differenceAction_->setChecked(false);
  syncFromSession();
}

void MainWindow::compareWithDialog() {
  const int nyelv = s_.st.nyelv;
  QFileDialog dialog(this, say(Txt::OverlaySpectrum, nyelv).remove(QChar(0x2026)), dataFolder());
  dialog.setObjectName(QStringLiteral("overlayDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({spectrumFilter(nyelv), say(Txt::AllFilesFilter, nyelv)});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  compareWith(dialog.selectedFiles().front());
}

void MainWindow::saveSpectrumWithDialog() {
  const int nyelv = s_.st.nyelv;
  QFileDialog dialog(this, say(Txt::SaveSpectrumAs, nyelv).remove(QChar(0x2026)), dataFolder());
  dialog.setObjectName(QStringLiteral("saveSpectrumDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // spm first: the program's own; the others keep times and calibration too.
  const std::pair<Txt, SavedFormat> filters[] = {{Txt::SpmFilter, SavedFormat::Spm},
                                                 {Txt::N42Filter, SavedFormat::N42},
                                                 {Txt::SpeFilter, SavedFormat::Spe},
                                                 {Txt::CsvFilter, SavedFormat::Csv}};
  QStringList names;
  for (const auto& f : filters) names << say(f.first, nyelv);
  dialog.setNameFilters(names);
  dialog.setDefaultSuffix(QStringLiteral("spm"));
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    const qsizetype open = filter.lastIndexOf(QStringLiteral("*."));
    if (open >= 0) dialog.setDefaultSuffix(filter.mid(open + 2).chopped(1));
  });
  dialog.selectFile(QFileInfo(fromStd(s_.form.shown.path)).completeBaseName() + QStringLiteral(".spm"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  // The name's extension decides; a name without one takes the chosen filter's format.
  std::optional<SavedFormat> format = savedFormatOf(path);
  for (const auto& f : filters)
    if (!format && dialog.selectedNameFilter() == say(f.first, nyelv)) format = f.second;
  if (!saveSpectrum(s_.files, s_, path, format.value_or(SavedFormat::Spm))) {
    reportRefusal(say(Txt::CannotWrite, nyelv).arg(QDir::toNativeSeparators(path)));
    return;
  }
  statusBar()->showMessage(say(Txt::Written, nyelv).arg(QDir::toNativeSeparators(path)));
}

bool MainWindow::exportPlot(const QString& path) {
  plot_->replot(QCustomPlot::rpImmediateRefresh);
  if (!savePicture(s_.files, *plot_, path)) {
    reportRefusal(say(Txt::CannotWrite, s_.st.nyelv).arg(QDir::toNativeSeparators(path)));
    return false;
  }
  statusBar()->showMessage(say(Txt::Written, s_.st.nyelv).arg(QDir::toNativeSeparators(path)));
  return true;
}

void MainWindow::exportWithDialog() {
  const QString stem = QFileInfo(fromStd(s_.form.shown.path)).completeBaseName();
  const QString written = exportPictureWithDialog(this, s_, *plot_, dataFolder(),
                                                  (stem.isEmpty() ? QStringLiteral("spectrum") : stem) + QStringLiteral(".png"));
  if (!written.isEmpty())
    statusBar()->showMessage(say(Txt::Written, s_.st.nyelv).arg(QDir::toNativeSeparators(written)));
}

void MainWindow::askScaleFactorAndShow() {
  if (askScaleFactor(this, s_)) syncFromSession();
}

void MainWindow::useFileCalibrationAndShow() {
  useFileCalibration(s_);
  syncFromSession();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!localFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList files = localFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  if (files.size() > 1) statusBar()->showMessage(say(Txt::OnlyOneFile, s_.st.nyelv));
  // Opened after the drop has finished: the question box must not run
  // inside the drag-and-drop machinery.
  const QString file = files.front();
  QMetaObject::invokeMethod(this, [this, file] { openSpectrum(file); }, Qt::QueuedConnection);
}

}  // namespace ge::gui
