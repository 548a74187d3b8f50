#include "gui/files/file_chooser_window.h"

#include <algorithm>
#include <initializer_list>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>

#include "engine/files/whole_file.h"
#include "gui/shell/control_binding.h"
#include "gui/shell/desktop_texts.h"
#include "program/files/file_chooser.h"
#include "program/files/open_path.h"
#include "program/shell/commands.h"

namespace ge::gui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// The ".." entry of the folder list leads one folder up.
const QString kUp = QStringLiteral("..");

// A closed outline given in fractions of the picture's size.
void drawShape(QPainter& p, double s, std::initializer_list<QPointF> corners, const QColor& pen, const QColor& fill,
               double penWidthFraction = 1.0 / 28) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& c : corners) {
    if (first) path.moveTo(c * s);
    else path.lineTo(c * s);
    first = false;
  }
  path.closeSubpath();
  p.setPen(QPen(pen, s * penWidthFraction));
  p.setBrush(fill);
  p.drawPath(path);
}

void drawFolder(QPainter& p, double s) {
  drawShape(p, s, {{0.08, 0.28}, {0.38, 0.28}, {0.46, 0.36}, {0.92, 0.36}, {0.92, 0.86}, {0.08, 0.86}},
            QColor(0x9a, 0x6a, 0x10), QColor(0xf2, 0xc0, 0x4a), 1.0 / 24);
}

}  // namespace

ChooserPlaces platformPlaces() {
  ChooserPlaces p;
  p.programFolder = ss(QCoreApplication::applicationDirPath());
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) p.desktopFolder = ss(desktop);
  const QString root = QStorageInfo::root().rootPath();
  p.volumes.push_back(ss(root.isEmpty() ? QStringLiteral("/") : root));
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    const std::string path = ss(v.rootPath());
    if (std::find(p.volumes.begin(), p.volumes.end(), path) == p.volumes.end()) {
      p.volumes.push_back(path);
    }
  }
  return p;
}

QPixmap chooserPicture(int button, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  if (button == 1) {
    // A screen on its stand.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), s / 20));
    p.setBrush(QColor(0x3a, 0x7b, 0xd5));
    p.drawRoundedRect(QRectF(0.1 * s, 0.14 * s, 0.8 * s, 0.52 * s), s / 16, s / 16);
    p.setBrush(QColor(0x50, 0x50, 0x50));
    p.drawRect(QRectF(0.44 * s, 0.66 * s, 0.12 * s, 0.12 * s));
    p.drawRect(QRectF(0.28 * s, 0.78 * s, 0.44 * s, 0.07 * s));
  } else if (button == 2) {
    drawFolder(p, s);
    // A small house on the folder.
    drawShape(p, s, {{0.5, 0.42}, {0.72, 0.6}, {0.66, 0.6}, {0.66, 0.8}, {0.34, 0.8}, {0.34, 0.6}, {0.28, 0.6}},
              QColor(0x60, 0x20, 0x10), QColor(0xc0, 0x38, 0x28));
  } else {
    drawFolder(p, s);
    // An arrow into the folder: "this one is mine".
    drawShape(p, s, {{0.44, 0.06}, {0.56, 0.06}, {0.56, 0.5}, {0.68, 0.5}, {0.5, 0.72}, {0.32, 0.5}, {0.44, 0.5}},
              QColor(0x10, 0x50, 0x10), QColor(0x30, 0xa0, 0x40));
  }
  return pm;
}

FileChooserWindow::FileChooserWindow(Session& session, QWidget* owner)
    : QDialog(owner), s_(session) {
  setObjectName(QStringLiteral("Dialog"));
  setWindowTitle(QString::fromUtf8("Adatfile beolvasás"));
  setModal(false);
  if (s_.dialog.places.programFolder.empty()) s_.dialog.places = platformPlaces();
  if (!s_.dialog.loaded) chooserLoad(s_);

  drive1_ = new QComboBox(this);
  drive1_->setObjectName(QStringLiteral("Drive1"));
  dir1_ = new QListWidget(this);
  dir1_->setObjectName(QStringLiteral("Dir1"));
  file1_ = new QListWidget(this);
  file1_->setObjectName(QStringLiteral("File1"));
  combo1_ = new QComboBox(this);
  combo1_->setObjectName(QStringLiteral("Combo1"));
  for (std::string_view p : chooserPatterns()) combo1_->addItem(QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size())));
  text1_ = new QLineEdit(this);
  text1_->setObjectName(QStringLiteral("Text1"));
  text1_->setReadOnly(true);
  label1_ = new QLabel(this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label2_ = new QLabel(this);
  label2_->setObjectName(QStringLiteral("Label2"));
  // The folder list's path, which a folder list control shows in its own
  // top line.
  folderPath_ = new QLabel(this);
  folderPath_->setObjectName(QStringLiteral("FolderPath"));
  folderPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  typedPath_ = new QLineEdit(this);
  typedPath_->setObjectName(QStringLiteral("typedPath"));
  typedPath_->setClearButtonEnabled(true);
  typedProblem_ = new QLabel(this);
  typedProblem_->setObjectName(QStringLiteral("typedPathProblem"));
  typedProblem_->setStyleSheet(QStringLiteral("color: #b00000;"));
  typedProblem_->hide();
  connect(typedPath_, &QLineEdit::returnPressed, this, &FileChooserWindow::goToTypedPath);
  connect(typedPath_, &QLineEdit::textEdited, typedProblem_, &QLabel::hide);

  // Each move goes to the core, then the window shows what the core made of
  // it (also when no change notice reaches the window).
  connect(drive1_, &QComboBox::activated, this, [this](int index) {
    chooserDriveChange(s_, ss(drive1_->itemText(index)));
    syncFromSession();
  });
  connect(dir1_, &QListWidget::itemActivated, this, &FileChooserWindow::folderActivated);
  connect(file1_, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* item, QListWidgetItem*) {
            chooserFileSelect(s_, item ? ss(item->text()) : std::string());
            syncFromSession();
          });
  connect(file1_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    if (item) chooserFileDoubleClick(s_, ss(item->text()));
    syncFromSession();
  });
  connect(combo1_, &QComboBox::activated, this,
          [this](int index) {
            chooserComboChoice(s_, index);
            syncFromSession();
          });

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    chooserOk(s_);
    syncFromSession();
  });
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  connect(cancel, &QPushButton::clicked, this, [this] {
    chooserCancel(s_);
    syncFromSession();
  });

  // The picture buttons with their captions beneath.
  auto* places = new QHBoxLayout;
  const char* labels[] = {"Label3", "Label4", "Label5"};
  for (int b = 1; b <= 3; ++b) {
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("Command%1").arg(b));
    button->setIcon(QIcon(chooserPicture(b, 48)));
    button->setIconSize(QSize(40, 40));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, b] {
      if (b == 1) chooserDesktop(s_);
      else if (b == 2) chooserOwnFolder(s_);
      else chooserStoreOwnFolder(s_);
      syncFromSession();
    });
    auto* caption = new QLabel(this);
    caption->setObjectName(QString::fromUtf8(labels[b - 1]));
    caption->setAlignment(Qt::AlignHCenter);
    auto* column = new QVBoxLayout;
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addWidget(caption);
    places->addLayout(column);
  }

  // Lists side by side under their drop-downs, OK and Cancel beside them,
  // the picture buttons below.
  auto* okColumn = new QVBoxLayout;
  okColumn->addWidget(cancel);
  okColumn->addStretch(1);
  auto* grid = new QGridLayout;
  grid->addWidget(text1_, 0, 0, 1, 3);
  grid->addWidget(folderPath_, 1, 0, 1, 3);
  grid->addWidget(typedPath_, 4, 0, 1, 3);
  grid->addWidget(typedProblem_, 5, 0, 1, 3);
  grid->addWidget(drive1_, 2, 0);
  grid->addWidget(combo1_, 2, 1);
  grid->addWidget(ok, 2, 2);
  grid->addWidget(dir1_, 3, 0);
  grid->addWidget(file1_, 3, 1);
  grid->addLayout(okColumn, 3, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  places->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(places);
  layout->addWidget(label1_);
  layout->addWidget(label2_);
  resize(640, 420);
  hide();
  syncFromSession();
}

void FileChooserWindow::fillDrives() {
  const QSignalBlocker block(drive1_);
  const std::vector<std::string>& volumes = s_.dialog.places.volumes;
  bool same = drive1_->count() == static_cast<int>(volumes.size());
  for (int i = 0; same && i < drive1_->count(); ++i) {
    same = ss(drive1_->itemText(i)) == volumes[static_cast<std::size_t>(i)];
  }
  if (!same) {
    drive1_->clear();
    for (const std::string& v : volumes) drive1_->addItem(qs(v));
  }
  int at = drive1_->findText(qs(s_.dialog.drive));
  if (at < 0 && !s_.dialog.drive.empty()) {
    drive1_->addItem(qs(s_.dialog.drive));
    at = drive1_->count() - 1;
  }
  drive1_->setCurrentIndex(at);
}

void FileChooserWindow::fillFolders() {
  const QSignalBlocker block(dir1_);
  dir1_->clear();
  const QDir dir(qs(s_.dialog.folder));
  if (!dir.isRoot()) dir1_->addItem(kUp);
  dir1_->addItems(dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
}

void FileChooserWindow::fillFiles() {
  const QSignalBlocker block(file1_);
  file1_->clear();
  QDir dir(qs(s_.dialog.folder));
  // Without QDir::CaseSensitive the pattern matches "X.SPM" as well; the
  // laboratory formats' item holds several patterns, ';'-separated.
  dir.setNameFilters(qs(s_.dialog.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts));
  file1_->addItems(dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void FileChooserWindow::selectShownFile() {
  const QSignalBlocker block(file1_);
  const QList<QListWidgetItem*> found =
      file1_->findItems(qs(s_.dialog.selected), Qt::MatchExactly);
  if (s_.dialog.selected.empty() || found.isEmpty()) {
    file1_->setCurrentRow(-1);
    file1_->clearSelection();
  } else {
    file1_->setCurrentItem(found.front());
  }
}

void FileChooserWindow::folderActivated(QListWidgetItem* item) {
  if (!item) return;
  QDir dir(qs(s_.dialog.folder));
  const QString next = item->text() == kUp ? QDir::cleanPath(dir.absoluteFilePath(kUp))
                                           : QDir::cleanPath(dir.absoluteFilePath(item->text()));
  chooserFolderChange(s_, ss(next));
  syncFromSession();
}

void FileChooserWindow::goToTypedPath() {
  QString typed = typedPath_->text().trimmed();
  if (typed.isEmpty()) return;
  if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
    typed = QDir::homePath() + typed.mid(1);
  const QFileInfo info(QDir::cleanPath(QDir(qs(s_.dialog.folder)).absoluteFilePath(typed)));
  const int nyelv = s_.st.nyelv;
  const auto refuse = [&](const QString& text) {
    typedProblem_->setText(text);
    typedProblem_->show();
  };
  if (info.isDir()) {
    chooserGoTo(s_, ss(QDir::cleanPath(info.absoluteFilePath())));
    typedProblem_->hide();
    syncFromSession();
    return;
  }
  if (!info.isFile()) {
    refuse(say(Txt::NoSuchPath, nyelv).arg(QDir::toNativeSeparators(typed)));
    return;
  }
  const bool ana = s_.dialog.pattern == kAnaPattern;
  if (ana && info.suffix().compare(QLatin1String("ana"), Qt::CaseInsensitive) != 0) {
    refuse(say(Txt::NotAnAnaFile, nyelv).arg(QDir::toNativeSeparators(typed)));
    return;
  }
  if (!ana) {
    // A spectrum of another type than the one picked: the type follows the file.
    // Read through the one read path: a FIFO swapped in after the look above
    // must not hold the window.
    const std::string head = readFileStart(ss(info.absoluteFilePath()), kSniffBytes).bytes.value_or(std::string());
    const int type = chooserTypeOf(ss(info.fileName()), head, s_.dialog.comboIndex);
    if (type < 0) {
      QStringList patterns;
      for (std::string_view p : chooserPatterns()) patterns << QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size()));
      refuse(say(Txt::UnknownSpectrumType, nyelv).arg(QDir::toNativeSeparators(typed), patterns.join(QStringLiteral(", "))));
      return;
    }
    if (type != s_.dialog.comboIndex || s_.dialog.pattern != chooserPatterns()[static_cast<std::size_t>(type)])
      chooserComboChoice(s_, type);
  }
  typedProblem_->hide();
  chooserGoTo(s_, ss(info.absolutePath()));
  chooserFileSelect(s_, ss(info.fileName()));
  chooserOk(s_);
  syncFromSession();
}

void FileChooserWindow::syncFromSession() {
  const ChooserState& d = s_.dialog;
  typedPath_->setPlaceholderText(say(Txt::TypedPathPlaceholder, s_.st.nyelv));
  typedPath_->setToolTip(say(Txt::TypedPathTooltip, s_.st.nyelv));
  fillDrives();
  // The lists are read again whenever the window is shown anew, so files
  // written meanwhile (a new spectrum, the result files) appear.
  const bool showing = d.visible && !wasVisible_;
  if (showing || d.folder != listedFolder_ || d.pattern != listedPattern_) {
    fillFolders();
    fillFiles();
    listedFolder_ = d.folder;
    listedPattern_ = d.pattern;
  }
  selectShownFile();
  {
    const QSignalBlocker block(combo1_);
    combo1_->setCurrentIndex(d.comboIndex);
  }
  folderPath_->setText(qs(d.folder));
  // Visibility stays the window's own: the chooser shows all its controls.
  bindControls(*this, d.controls, {combo1_, false});
  wasVisible_ = d.visible;
  if (d.visible && !isVisible()) show();
  if (!d.visible && isVisible()) hide();
}

void FileChooserWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && s_.dialog.visible) {
    chooserActivate(s_);
    syncFromSession();
  }
}

void FileChooserWindow::closeEvent(QCloseEvent* event) {
  s_.dialog.visible = false;
  wasVisible_ = false;
  event->accept();
}

}  // namespace ge::gui
