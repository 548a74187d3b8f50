#include "gui/shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "gui/analysis/analysis_view.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/batch_progress.h"
#include "gui/shell/desktop_texts.h"
#include "gui/shell/control_binding.h"
#include "program/display/view_commands.h"
#include "program/files/read_spectrum.h"
#include "program/shell/commands.h"
#include "gui/shell/flags.h"
#include "gui/shell/secondary_windows.h"
#include "program/shell/startup.h"

namespace ge::gui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Captions are plain text: an "&" is shown, not taken as a shortcut mark.
QString plainCaption(const std::string& text) { return qs(text).replace('&', "&&"); }

struct MenuEntry {
  const char* name;
  std::initializer_list<const char*> items;  // empty: a menu-bar item of its own
};

// The menu bar in its designed order.
const std::initializer_list<MenuEntry> kMenuBar = {
    {"adatok", {"adatbe", "ohfilebe"}},
    {"enerfit",
     {"linpar", "alt2", "uecal", "uthcal", "csakuran", "thkecal", "annk", "europiumst", "mutasd",
      "setssa", "nfsc"}},
    {"fit1g", {"cster", "egygausfit", "egygausnocal"}},
    {"csucslis", {"uraniumchain", "thchain", "nochain"}},
    {"fileanal", {}},
    {"mark", {"marbe", "markki"}},
    {"nyelvek", {"hung", "ang", "portu", "swahil", "espan", "russn", "arabic"}},
    {"helpk", {"anahelp"}},
    {"progvege", {}},
};

// Flag buttons in the order of the languages they choose (1..7).
constexpr const char* kFlagButtons[] = {"Command14", "Command12", "Command13", "Command15",
                                        "Command16", "Command17", "Command18"};
constexpr const char* kLanguageNames[] = {"magyar",  "English", "Português", "Kiswahili",
                                          "Español", "Русский", "العربية"};

QFrame* separator() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QLabel* unitLabel(const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text));
  l->setStyleSheet("color: palette(mid);");
  return l;
}

}  // namespace

MainWindow::MainWindow(Session& s, QtOperator& op, QWidget* parent)
    : QMainWindow(parent), s_(s), op_(op) {
  setObjectName("Form1");
  buildMenus();
  setCentralWidget(buildCentral());
  connectPlot();

  op_.setDialogParent(this);
  op_.setWindowHook(Window::Main, [this] { syncFromSession(); });
  batch_ = new BatchProgress(s_, this);
  op_.setProgressHook([this](std::string_view line) {
    statusBar()->showMessage(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    batch_->progressLine(line);
  });
  installSecondaryWindows(op_, s_, this);

  buildDesktopActions();
  buildStatusBar();
  buildShortcuts();
  op_.setAfterChangeHook([this] { followCalibration(); });
  setAcceptDrops(true);
  restoreChooserFolder();
  // Reads before the window existed are not news to it.
  seenReads_ = s_.form.shown.reads;

  resize(1280, 800);
  syncFromSession();
}

MainWindow::~MainWindow() {
  // The secondary windows' hooks refer to this window as their owner.
  op_.detachWindows();
}

QAction* MainWindow::addItem(QMenu* menu, const char* name) {
  auto* action = menu ? menu->addAction(QString()) : menuBar()->addAction(QString());
  action->setObjectName(name);
  const std::string key = name;
  connect(action, &QAction::triggered, this, [this, key] { runNamed(key); });
  actions_[key] = action;
  return action;
}

void MainWindow::buildMenus() {
  for (const MenuEntry& m : kMenuBar) {
    if (m.items.size() == 0) {
      addItem(nullptr, m.name);
      continue;
    }
    QMenu* menu = menuBar()->addMenu(QString());
    menu->setObjectName(m.name);
    menus_[m.name] = menu;
    for (const char* item : m.items) addItem(menu, item);
  }
}

QPushButton* MainWindow::addButton(const char* name, int minWidth) {
  auto* b = new QPushButton;
  b->setObjectName(name);
  b->setAutoDefault(false);
  if (minWidth > 0) b->setMinimumWidth(minWidth);
  const std::string key = name;
  connect(b, &QPushButton::clicked, this, [this, key] { runNamed(key); });
  buttons_[key] = b;
  return b;
}

QLabel* MainWindow::addLabel(const char* name, bool readOut) {
  auto* l = new QLabel;
  l->setObjectName(name);
  if (readOut) {
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(84);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  labels_[name] = l;
  return l;
}

QWidget* MainWindow::buildViewRow() {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(addButton("Command1", 110));
  h->addWidget(addButton("Command2", 120));
  h->addSpacing(16);
  h->addWidget(addButton("Command9", 80));
  h->addWidget(addButton("Command7", 80));
  h->addWidget(addButton("Command6", 80));
  h->addWidget(addButton("Command8", 80));
  h->addStretch(1);
  return row;
}

QWidget* MainWindow::buildSidePanel() {
  auto* panel = new QWidget;
  panel->setFixedWidth(290);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(6);

  text1_ = new QLineEdit;
  text1_->setObjectName("Text1");
  connect(text1_, &QLineEdit::textEdited, this,
          [this](const QString& t) { s_.form.controls["Text1"].caption = t.toStdString(); });
  text2_ = new QLineEdit;
  text2_->setObjectName("Text2");
  connect(text2_, &QLineEdit::textEdited, this, &MainWindow::onText2Edited);
  v->addWidget(text1_);
  v->addWidget(text2_);
  auto* info = new QHBoxLayout;
  info->addWidget(addLabel("Label9", false));
  info->addStretch(1);
  info->addWidget(addLabel("Label8", false));
  v->addLayout(info);
  v->addWidget(separator());

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(6);
  grid->addWidget(unitLabel("ch"), 0, 0);
  grid->addWidget(addLabel("Label7", true), 0, 1);
  grid->addWidget(unitLabel("keV"), 1, 0);
  grid->addWidget(addLabel("Label4", true), 1, 1);
  grid->addWidget(unitLabel("N"), 2, 0);
  grid->addWidget(addLabel("Label5", true), 2, 1);
  grid->addWidget(unitLabel("M1"), 0, 2);
  grid->addWidget(addLabel("Label1", true), 0, 3);
  grid->addWidget(unitLabel("M2"), 1, 2);
  grid->addWidget(addLabel("Label2", true), 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  v->addLayout(grid);
  v->addWidget(separator());

  auto* yHead = new QHBoxLayout;
  yHead->addWidget(addLabel("Label3", false));
  yHead->addStretch(1);
  yHead->addWidget(unitLabel("ymax"));
  yHead->addWidget(addLabel("Label6", true));
  v->addLayout(yHead);
  auto* yRow = new QHBoxLayout;
  yRow->addWidget(addButton("Command3"));
  yRow->addWidget(addButton("Command4"));
  yRow->addWidget(addButton("Command5"));
  logButton_ = new QToolButton;
  logButton_->setObjectName("logScale");
  logButton_->setText("log");
  logButton_->setCheckable(true);
  connect(logButton_, &QToolButton::clicked, this, [this] { toggleLogScale(s_); });
  yRow->addWidget(logButton_);
  v->addLayout(yRow);
  v->addWidget(separator());

  v->addWidget(addLabel("Label10", false));
  auto* chainRow = new QHBoxLayout;
  chainRow->addWidget(addButton("Command10"));
  chainRow->addWidget(addButton("Command19"));
  chainRow->addWidget(addButton("Command20"));
  v->addLayout(chainRow);
  v->addWidget(separator());

  auto* flags = new QHBoxLayout;
  flags->setSpacing(4);
  for (int lang = 1; lang <= 7; ++lang) {
    QPushButton* b = addButton(kFlagButtons[lang - 1]);
    b->setIcon(flagIcon(lang));
    b->setIconSize({30, 20});
    b->setFixedSize(36, 28);
    b->setToolTip(QString::fromUtf8(kLanguageNames[lang - 1]));
    flags->addWidget(b);
  }
  flags->addStretch(1);
  v->addLayout(flags);

  list1_ = new QListWidget;
  list1_->setObjectName("List1");
  list1_->setMaximumHeight(90);
  v->addWidget(list1_);
  v->addStretch(1);
  return panel;
}

QWidget* MainWindow::buildCentral() {
  central_ = new QWidget;
  central_->installEventFilter(this);
  auto* h = new QHBoxLayout(central_);
  h->setContentsMargins(8, 8, 8, 8);
  h->setSpacing(10);

  auto* left = new QVBoxLayout;
  plot_ = new SpectrumPlot(s_);
  plot_->setObjectName("Picture1");
  plot_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  left->addWidget(plot_, 1);
  left->addWidget(buildViewRow());
  h->addLayout(left, 1);
  h->addWidget(buildSidePanel());
  return central_;
}

void MainWindow::connectPlot() {
  connect(plot_, &SpectrumPlot::buttonPressed, this, [this](MouseButton b, double x) {
    plotMouseDown(s_, b, x);
    // The markers are off (a line calibration or a batch run turns them
    // off): the click set nothing, and the operator should know why.
    if ((b == MouseButton::Left || b == MouseButton::Right) && !s_.form.line1.visible)
      statusBar()->showMessage(say(Txt::MarkersOff, s_.st.nyelv));
    syncLabel("Label1");
    syncLabel("Label2");
    plot_->showMarkers();
  });
  connect(plot_, &SpectrumPlot::pointerMoved, this, [this](double x) {
    plotMouseMove(s_, x);
    for (const char* name : {"Label7", "Label4", "Label5"}) syncLabel(name);
  });
  // The double-click on the plot is the table's "Picture1" entry.
  connect(plot_, &SpectrumPlot::plotDoubleClicked, this, [this] { runNamed("Picture1"); });
  connect(plot_, &SpectrumPlot::zoomRequested, this,
          [this](double centre, double factor) { wheelZoom(s_, centre, factor); });
  connect(plot_, &SpectrumPlot::panRequested, this, [this](double d) { panBy(s_, d); });
}

void MainWindow::runNamed(const std::string& name) {
  if (name == "progvege") {
    askToEnd();
    return;
  }
  // Commands that redraw or relabel notify the window themselves; the labels
  // are copied again in case a command only wrote a caption, and the axes
  // and status follow a calibration typed in (which redraws nothing).
  if (runCommand(s_, name)) {
    syncControls();
    followCalibration();
  }
}

void MainWindow::askToEnd() {
  if (progvege(s_)) close();
}

void MainWindow::onText2Edited(const QString& text) {
  // The reader redraws and relabels through its change notices.
  text2Changed(s_, text.toStdString());
}

void MainWindow::syncLabel(const char* name) {
  auto it = labels_.find(name);
  const Control* c = s_.form.controls.find(name);
  if (it == labels_.end() || c == nullptr) return;
  const QString text = qs(c->caption);
  if (it->second->text() != text) it->second->setText(text);
  // A label's own colour (0xBBGGRR; 0 = the window's): `Label8` is blue
  // while a batch runs and green when it has ended.
  QPalette pal = it->second->palette();
  const QColor colour = c->colour == 0 ? palette().color(QPalette::WindowText) : colourFromBgr(c->colour);
  if (pal.color(QPalette::WindowText) != colour) {
    pal.setColor(QPalette::WindowText, colour);
    it->second->setPalette(pal);
  }
}

void MainWindow::syncControls() {
  const Controls& controls = s_.form.controls;
  setWindowTitle(qs(controls.caption("Form1")));
  for (auto& [name, action] : actions_) {
    const Control* c = controls.find(name);
    if (!c) continue;
    action->setText(plainCaption(c->caption));
    action->setEnabled(c->enabled);
    action->setVisible(c->visible);
  }
  for (auto& [name, menu] : menus_) {
    const Control* c = controls.find(name);
    if (!c) continue;
    menu->setTitle(plainCaption(c->caption));
    // The menu bar shows a menu through its action.
    menu->menuAction()->setEnabled(c->enabled);
    menu->menuAction()->setVisible(c->visible);
  }
  for (auto& [name, button] : buttons_) {
    const Control* c = controls.find(name);
    if (!c) continue;
    if (button->icon().isNull()) button->setText(plainCaption(c->caption));
    button->setEnabled(c->enabled);
    button->setVisible(c->visible);
  }
  for (auto& [name, label] : labels_) {
    const Control* c = controls.find(name);
    if (!c) continue;
    syncLabel(name.c_str());
    label->setVisible(c->visible);
  }
  // Text boxes: copying the text must not count as an edit (Text2's edit
  // starts a read).
  for (QLineEdit* box : {text1_, text2_}) {
    const QString text = qs(controls.caption(box->objectName().toStdString()));
    if (box->text() != text) {
      const QSignalBlocker block(box);
      box->setText(text);
    }
  }
  const auto& log = s_.form.list1;
  bool same = list1_->count() == static_cast<int>(log.size());
  for (int i = 0; same && i < list1_->count(); ++i)
    same = list1_->item(i)->text() == qs(log[static_cast<size_t>(i)]);
  if (!same) {
    list1_->clear();
    for (const std::string& line : log) list1_->addItem(qs(line));
  }
  logButton_->setChecked(s_.form.logScale);
}

void MainWindow::syncFromSession() {
  if (s_.form.shown.reads != seenReads_) afterSpectrumRead();
  syncControls();
  showDesktopTexts();
  showStatus();
  plot_->showSession();
  batch_->mainChanged();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Every other window ends with the main window.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible()) w->close();
  event->accept();
}

bool MainWindow::isNamedControl(const QWidget* w) const {
  const std::string name = w->objectName().toStdString();
  return !name.empty() && s_.form.controls.find(name) != nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == central_ && event->type() == QEvent::MouseButtonDblClick) {
    // Double-clicks reach the background also when a child (a label) lets
    // them through; only a click on no control at all is the window's.
    const auto* me = static_cast<QMouseEvent*>(event);
    for (QWidget* w = central_->childAt(me->position().toPoint()); w && w != central_;
         w = w->parentWidget()) {
      if (isNamedControl(w)) return QMainWindow::eventFilter(watched, event);
    }
    formDoubleClick(s_);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ge::gui
