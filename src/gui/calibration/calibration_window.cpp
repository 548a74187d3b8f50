#include "gui/calibration/calibration_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/shell/control_binding.h"
#include "program/calibration/peak_calibration.h"

namespace ge::gui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromUtf8(name));
  return w;
}

}  // namespace

CalibrationWindow::CalibrationWindow(Session& session, QWidget* owner)
    : QDialog(owner), s_(session), options_(new QButtonGroup(this)), list_(nullptr) {
  setObjectName(QStringLiteral("ecalbox"));
  setWindowTitle(QString::fromUtf8(kCalibrationWindowTitle));
  setModal(false);

  auto* heading = named(new QLabel(this), "Label5");
  auto* optionRow = new QVBoxLayout;
  for (int i = 0; i < 3; ++i) {
    const QString name = QStringLiteral("Option1_%1").arg(i);
    auto* option = new QRadioButton(this);
    option->setObjectName(name);
    options_->addButton(option, i);
    connect(option, &QRadioButton::clicked, this, [this, name] { run(name); });
    optionRow->addWidget(option);
  }

  // Rows: title, energy box, channel box; columns titled "Energia" and
  // "csúcs helye #".
  auto* grid = new QGridLayout;
  grid->addWidget(named(new QLabel(this), "Label1"), 0, 1);
  grid->addWidget(named(new QLabel(this), "Label2"), 0, 2);
  const char* rowTitles[] = {"Label3", "Label4", "Label7"};
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(named(new QLabel(this), rowTitles[row]), row + 1, 0);
    for (int col = 0; col < 2; ++col) {
      const QString name = QStringLiteral("Text%1").arg(2 * row + col + 1);
      auto* box = new QLineEdit(this);
      box->setObjectName(name);
      // Typing is kept in the session, where "O.K." reads it.
      connect(box, &QLineEdit::textEdited, this, [this, name](const QString& text) {
        s_.ecal.controls[name.toStdString()].caption = text.toStdString();
      });
      grid->addWidget(box, row + 1, col + 1);
    }
  }

  list_ = named(new QListWidget(this), "List1");
  list_->setMaximumHeight(70);

  auto* formula = named(new QLabel(this), "Label6");
  formula->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* width = named(new QLabel(this), "Label8");
  width->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QHBoxLayout;
  for (const char* name : {"Command1", "Command2"}) {
    auto* button = named(new QPushButton(this), name);
    button->setAutoDefault(false);
    const QString control = QString::fromUtf8(name);
    connect(button, &QPushButton::clicked, this, [this, control] { run(control); });
    buttons->addWidget(button);
  }

  auto* top = new QHBoxLayout;
  top->addLayout(optionRow);
  top->addLayout(grid, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addLayout(top);
  layout->addWidget(list_);
  layout->addWidget(formula);
  layout->addWidget(width);
  layout->addLayout(buttons);
  resize(460, 320);
  hide();
}

void CalibrationWindow::syncFromSession() {
  bindControls(*this, s_.ecal.controls);
  if (QAbstractButton* b = options_->button(s_.ecal.npeaks - 1); b && !b->isChecked())
    b->setChecked(true);
  if (list_->count() != static_cast<int>(s_.ecal.list1.size())) {
    list_->clear();
    for (const std::string& item : s_.ecal.list1) list_->addItem(q(item));
  }
  if (s_.ecal.visible && !isVisible()) show();
  if (!s_.ecal.visible && isVisible()) hide();
}

void CalibrationWindow::closeEvent(QCloseEvent* event) {
  ecalClose(s_);
  event->accept();
}

void CalibrationWindow::run(const QString& control) {
  clickCalibrationWindowControl(s_, control.toStdString());
  // A refused step changes nothing in the session but the window is brought
  // up to date all the same.
  syncFromSession();
}

}  // namespace ge::gui
