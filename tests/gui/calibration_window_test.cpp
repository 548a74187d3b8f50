// The peak-based calibration window on the desktop: the menu item shows it,
// its option buttons and text boxes feed the core, "O.K." calibrates and
// rewrites the formula, "Bezár" and the close box hide it.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>

#include <QAction>
#include <QApplication>
#include <cmath>

#include "gui/calibration/calibration_window.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/calibration/peak_calibration.h"
#include "program/display/main_plot.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace {

using WindowOperator = ge::gui::testing::ForwardingOperator<ge::gui::CalibrationWindow, ge::Window::Calibration>;

// Peaks of sigma 2 at channels 507 (511 keV) and 2150 (1460.8 keV) on a
// falling background: a spectrum "K-511" calibrates.
void loadTwoLines(ge::Session& s) {
  const int n = 4096;
  for (int i = 1; i <= n; ++i) {
    double v = 300 * std::exp(-i / 1500.0) + 20;
    for (double c : {507.0, 2150.0}) {
      const double t = (i - c) / 2;
      v += 40000 * std::exp(-t * t / 2) / (2.50662827 * 2);
    }
    s.st.spektrum[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(v));
  }
  s.st.chancount = n;
  s.st.nchan = static_cast<int16_t>(n);
  s.form.betoltve = 1;
  s.form.xkezd = 0;
  s.form.xveg = n;
  s.form.rangeSet = true;
  ge::rajzpic1(s, 1.0, 0, n);
}

}  // namespace

class CalibrationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    op = std::make_unique<WindowOperator>();
    s = ge::makeSession(*op, clock);
    window = std::make_unique<ge::gui::CalibrationWindow>(*s, nullptr);
    op->window = window.get();
  }
  void cleanup() {
    op->window = nullptr;
    window.reset();
    s.reset();
    op.reset();
  }

  void menuItemShowsTheLoadedWindow() {
    QVERIFY(!window->isVisible());
    ge::alt2(*s);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(text<QPushButton>("Command1"), QStringLiteral("O.K."));
    QCOMPARE(text<QPushButton>("Command2"), QString::fromUtf8("Bezár"));
    QCOMPARE(text<QRadioButton>("Option1_2"), QString::fromUtf8("3 csúcsra"));
    QCOMPARE(text<QLabel>("Label6"), QStringLiteral("energia = 0 * #^2 + 1 * # + 0"));
    QCOMPARE(text<QLabel>("Label8"), QStringLiteral("sigma = 0.001*# + 0"));
    auto* list = window->findChild<QListWidget*>("List1");
    QVERIFY(list);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(2)->text(), QStringLiteral("232Th 2614 keV"));
    QVERIFY(window->findChild<QRadioButton*>("Option1_0")->isChecked());
    QVERIFY(window->findChild<QLineEdit*>("Text2")->isEnabled());
    QVERIFY(!window->findChild<QLineEdit*>("Text3")->isEnabled());
  }

  void twoPeaksTypedInCalibrate() {
    ge::alt2(*s);
    window->findChild<QRadioButton*>("Option1_1")->click();
    QCOMPARE(s->ecal.npeaks, 2);
    QVERIFY(window->findChild<QLineEdit*>("Text4")->isEnabled());
    QVERIFY(!window->findChild<QLineEdit*>("Text5")->isEnabled());
    type("Text1", "1460.8");
    type("Text2", "2200");
    type("Text3", "609.3");
    type("Text4", "920");
    QCOMPARE(s->ecal.controls.caption("Text4"), std::string("920"));

    window->findChild<QPushButton*>("Command1")->click();

    QCOMPARE(s->st.aa, 0.665234375);
    QCOMPARE(text<QLabel>("Label6"), QStringLiteral("energia = .665 * #  + -2.716"));
    QVERIFY(op->messages().empty());
    QVERIFY(window->isVisible());
  }

  void aBoxThatIsNotANumberIsRefused() {
    ge::alt2(*s);
    type("Text1", "661.66");
    type("Text2", "ezer");
    window->findChild<QPushButton*>("Command1")->click();
    QCOMPARE(op->messages().size(), size_t{1});
    QCOMPARE(s->st.aa, 1.0);
    QCOMPARE(text<QLabel>("Label6"), QStringLiteral("energia = 0 * #^2 + 1 * # + 0"));
  }

  // The real main window: the menu item reaches the window through the
  // operator's hook, the K-511 item calibrates, a double-click fits.
  void menuItemsOfTheMainWindow() {
    ge::ScriptedOperator script;
    ge::gui::QtOperator qop;
    qop.setScript(&script);
    auto session = ge::makeSession(qop, clock);
    ge::startup(*session);
    loadTwoLines(*session);
    auto main = std::make_unique<ge::gui::MainWindow>(*session, qop);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    main->findChild<QAction*>("alt2")->trigger();
    auto* ecal = main->findChild<ge::gui::CalibrationWindow*>("ecalbox");
    QVERIFY(ecal);
    QVERIFY(ecal->isVisible());
    QCOMPARE(ecal->findChild<QLabel*>("Label6")->text(), QStringLiteral("energia = 0 * #^2 + 1 * # + 0"));

    main->findChild<QAction*>("annk")->trigger();
    QCOMPARE(session->st.cc, 0.0);
    QVERIFY(std::abs(session->st.aa * 2150 + session->st.bb - 1460.8) < 0.01);
    QVERIFY(std::abs(session->st.aa * 507 + session->st.bb - 511.0) < 0.01);
    QVERIFY(!session->form.line1.visible);
    QCOMPARE(script.messages().size(), size_t{0});

    // Double-click at channel 2150 of a 200-channel view.
    session->form.marker1 = 2050;
    session->form.marker2 = 2250;
    main->findChild<QPushButton*>("Command1")->click();
    ge::gui::SpectrumPlot* plot = main->plot();
    plot->replot();
    const QPoint p = plot->pixelAt(2150.5, session->form.plot.scaleTop / 2).toPoint();
    QMouseEvent move(QEvent::MouseMove, p, plot->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QCOMPARE(session->form.egercsat, int16_t{2150});
    QTest::mouseDClick(plot, Qt::LeftButton, {}, p);
    QCOMPARE(session->st.tart[1].cim, std::string("klikk-2150"));
    QVERIFY(std::abs(session->st.tart[1].par[3] - 2150) < 0.01);
    main.reset();
  }

  void closeAndCloseBoxHide() {
    ge::alt2(*s);
    window->findChild<QPushButton*>("Command2")->click();
    QVERIFY(!window->isVisible());
    QVERIFY(!s->ecal.visible);
    ge::alt2(*s);
    QVERIFY(window->isVisible());
    window->close();
    QVERIFY(!window->isVisible());
    QVERIFY(!s->ecal.visible);
  }

 private:
  template <class W>
  QString text(const char* name) {
    W* w = window->findChild<W*>(name);
    return w ? w->text() : QStringLiteral("<missing %1>").arg(name);
  }
  void type(const char* box, const char* text) {
    auto* edit = window->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }

  ge::FixedClock clock{std::tm{}};
  std::unique_ptr<WindowOperator> op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::CalibrationWindow> window;
};

QTEST_MAIN(CalibrationWindowTest)
#include "calibration_window_test.moc"
