// Drives the real main window under the offscreen platform: buttons and
// menu items by object name, mouse events on the plot at known channels,
// dialogs answered from a script.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <memory>

#include "engine/text/vbformat.h"
#include "gui/display/fit_result_window.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/display/main_plot.h"
#include "program/display/view_commands.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

using ge::gui::MainWindow;
using ge::gui::SpectrumPlot;

namespace {

// A gamma-like spectrum: falling continuum, a Compton edge and a few peaks,
// with deterministic scatter.
void loadSynthetic(ge::Session& s, int32_t channels) {
  struct Peak {
    double centre, sigma, height;
  };
  const Peak peaks[] = {{240, 4, 1800}, {690, 6, 950},  {1210, 8, 2600}, {1480, 9, 420},
                        {2140, 10, 700}, {2930, 12, 260}, {4710, 16, 340}, {5980, 19, 90}};
  uint32_t r = 7;
  for (int32_t i = 1; i <= channels; ++i) {
    double v = 3000 * std::exp(-i / 260.0) + 180 * std::exp(-i / 2600.0) + 6;
    if (i < 1000) v += 90 * (1 - i / 1000.0);
    for (const Peak& p : peaks) {
      const double t = (i - p.centre) / p.sigma;
      v += p.height * std::exp(-0.5 * t * t);
    }
    r = r * 1664525u + 1013904223u;
    const double noise = ((r >> 8) % 2001) / 1000.0 - 1.0;
    s.st.spektrum[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::max(0.0, v + noise * std::sqrt(v)));
  }
  s.st.chancount = channels;
  s.st.nchan = static_cast<int16_t>(channels);
  s.form.controls["Label9"].caption = std::to_string(channels);
  s.form.betoltve = 1;
  s.form.xkezd = 0;
  s.form.xveg = channels;
  s.form.rangeSet = true;
  ge::rajzpic1(s, 1.0, 0, channels);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<MainWindow> w;

  template <class T>
  T* child(const char* name) {
    T* c = w->findChild<T*>(name);
    if (!c) qWarning("no child %s", name);
    return c;
  }
  QString text(const char* label) { return child<QLabel>(label)->text(); }
  void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
  SpectrumPlot* plot() { return w->plot(); }
  QPoint at(double channel) {
    plot()->replot();  // lay the plot out before mapping coordinates
    return plot()->pixelAt(channel + 0.5, s->form.plot.scaleTop / 2).toPoint();
  }
  void open(bool withSpectrum) {
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    if (withSpectrum) loadSynthetic(*s, 2048);
    w = std::make_unique<MainWindow>(*s, op);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }

 private slots:
  // The window remembers recent files: not in the user's settings.
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    open(true);
  }
  void cleanup() {
    w.reset();
    s.reset();
  }

  void startsWithDesignCaptions() {
    w.reset();
    open(false);
    QCOMPARE(w->windowTitle(), QString("Spektrumok kiértékelése"));
    QCOMPARE(text("Label9"), QString("nfscale ="));
    QCOMPARE(text("Label3"), QString("Y skála"));
    QCOMPARE(child<QLineEdit>("Text1")->text(), QString("adatfile?-> Adatok"));
    QCOMPARE(child<QMenu>("enerfit")->title(), QString("Ecal"));
    QCOMPARE(child<QAction>("uraniumchain")->text(), QString("Urán sor "));
    QCOMPARE(child<QAction>("progvege")->text(), QString("Vége"));
    QCOMPARE(child<QPushButton>("Command7")->text(), QString("<- köv"));
    QVERIFY(child<QWidget>("Picture1") == plot());
    QCOMPARE(plot()->xAxis->range().lower, 0.0);
    QCOMPARE(plot()->xAxis->range().upper, 4096.0);
    QCOMPARE(plot()->yAxis->range().lower, 0.0);
    QCOMPARE(plot()->yAxis->range().upper, 100.0);
    for (int i : {12, 13, 14, 15, 16, 17, 18})
      QVERIFY(!child<QPushButton>(qPrintable(QString("Command%1").arg(i)))->icon().isNull());
  }

  void viewButtonsByName() {
    s->form.marker1 = 100;
    s->form.marker2 = 150;
    click("Command6");  // refused: 2048 + 50 is past the end
    QCOMPARE(s->form.xkezd, 0.0);
    QCOMPARE(s->form.xveg, 2048.0);
    click("Command1");
    QCOMPARE(s->form.xkezd, 100.0);
    QCOMPARE(s->form.xveg, 150.0);
    click("Command6");
    QCOMPARE(s->form.xkezd, 150.0);
    QCOMPARE(s->form.xveg, 200.0);
    // The plot shows the picture's scale: 150..200 widened by 2.5 % each side.
    QCOMPARE(plot()->xAxis->range().lower, 148.75);
    QCOMPARE(plot()->xAxis->range().upper, 201.25);
    click("Command3");
    QCOMPARE(s->form.yfaktor, 2.0);
    QCOMPARE(text("Label6"), QString::fromStdString(ge::vb::format(s->st.ymax, "#####0")));
    QCOMPARE(plot()->yAxis->range().upper, static_cast<double>(static_cast<float>(1.025 * s->st.ymax)));
    click("Command2");
    QCOMPARE(s->form.xveg, 2048.0);
    QCOMPARE(s->form.yfaktor, 1.0);
  }

  // Zooms to a 100-channel view so every channel is several pixels wide.
  void zoomTo(double from, double to) {
    s->form.marker1 = from;
    s->form.marker2 = to;
    click("Command1");
  }

  void mouseButtonsSetMarkers() {
    zoomTo(250, 350);
    QTest::mousePress(plot(), Qt::LeftButton, {}, at(320));
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, at(320));
    QCOMPARE(s->form.line1.x, 320.0);
    QTest::mousePress(plot(), Qt::RightButton, {}, at(280));
    QTest::mouseRelease(plot(), Qt::RightButton, {}, at(280));
    QCOMPARE(s->form.line2.x, 280.0);
    QCOMPARE(s->form.marker1, 280.0);
    QCOMPARE(s->form.marker2, 320.0);
    QCOMPARE(text("Label1"), QString("280"));
    QCOMPARE(text("Label2"), QString("320"));
    // The lines are drawn where they stand, over part of the height.
    QCOMPARE(plot()->xAxis->range().lower, 247.5);
    // Left of channel 0 the left marker stops at 0.
    click("Command2");
    QTest::mousePress(plot(), Qt::LeftButton, {}, at(-40));
    QCOMPARE(s->form.line1.x, 0.0);
    QCOMPARE(text("Label1"), QString("000"));
  }

  void pointerShowsChannelEnergyCounts() {
    zoomTo(1150, 1250);
    s->st.aa = 0.5;
    s->st.bb = 2;
    const QPoint p = at(1210);
    QMouseEvent move(QEvent::MouseMove, p, plot()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot(), &move);
    QCOMPARE(s->form.egercsat, int16_t{1210});
    QCOMPARE(text("Label7"), QString("1210"));
    QCOMPARE(text("Label4"), QString("607.00"));
    QCOMPARE(text("Label5"), QString::number(s->st.spektrum[1210]));
  }

  void flagButtonSwitchesLanguage() {
    click("Command12");
    QCOMPARE(s->st.nyelv, int16_t{2});
    QCOMPARE(w->windowTitle(), QString("Analysis of spectra"));
    QCOMPARE(child<QMenu>("enerfit")->title(), QString("Energy calibration"));
    QCOMPARE(child<QPushButton>("Command6")->text(), QString("next->"));
    QCOMPARE(child<QPushButton>("Command9")->text(), QString("<++next"));
    QCOMPARE(text("Label3"), QString("Y scale"));
    child<QAction>("hung")->trigger();
    QCOMPARE(child<QPushButton>("Command7")->text(), QString("<-köv"));
    QCOMPARE(child<QMenu>("helpk")->title(), QString("Sugó"));
  }

  void endAsksInTheCurrentLanguage() {
    script.yesNoAnswers = {false};
    child<QAction>("progvege")->trigger();
    QVERIFY(w->isVisible());
    QCOMPARE(QString::fromStdString(script.shown.back().text), QString("Valóban vége?"));
    click("Command12");
    script.yesNoAnswers = {true};
    child<QAction>("progvege")->trigger();
    QCOMPARE(QString::fromStdString(script.shown.back().text), QString("Really end?"));
    QVERIFY(!w->isVisible());
  }

  void endWithARealMessageBox() {
    op.setScript(nullptr);
    QString asked;
    QTimer::singleShot(0, this, [&asked] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      asked = box->text();
      box->button(QMessageBox::No)->click();
    });
    child<QAction>("progvege")->trigger();
    QCOMPARE(asked, QString("Valóban vége?"));
    QVERIFY(w->isVisible());
  }

  void closingDoesNotAsk() {
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QVERIFY(script.shown.empty());
  }

  void markerMenuAndWindowDoubleClick() {
    child<QAction>("markki")->trigger();
    QVERIFY(!s->form.line1.visible);
    child<QAction>("marbe")->trigger();
    QVERIFY(s->form.line1.visible);
    // A double-click on a label belongs to the label, not to the window.
    QLabel* label = child<QLabel>("Label7");
    QTest::mouseDClick(label, Qt::LeftButton);
    QVERIFY(s->form.line1.visible);
    // A spot of bare window background.
    QWidget* central = w->centralWidget();
    QPoint bare(-1, -1);
    for (int y = 2; y < central->height() && bare.x() < 0; y += 3)
      for (int x = 2; x < central->width(); x += 3)
        if (central->childAt(x, y) == nullptr) {
          bare = QPoint(x, y);
          break;
        }
    QVERIFY(bare.x() >= 0);
    QTest::mouseDClick(central, Qt::LeftButton, {}, bare);
    QVERIFY(!s->form.line1.visible);
    QTest::mouseDClick(central, Qt::LeftButton, {}, bare);
    QVERIFY(s->form.line1.visible);
  }

  void wheelZoomsAndMiddleDragPans() {
    click("Command2");
    const QPoint p = at(1000);
    QWheelEvent wheel(p, plot()->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot(), &wheel);
    QVERIFY(s->form.xveg - s->form.xkezd < 2048);
    QVERIFY(s->form.xkezd <= 1000 && s->form.xveg >= 1000);
    const double from = s->form.xkezd;
    const double width = s->form.xveg - s->form.xkezd;

    const QPoint start = at(1200);
    const QPoint end = at(1150);
    QTest::mousePress(plot(), Qt::MiddleButton, {}, start);
    QMouseEvent drag(QEvent::MouseMove, end, plot()->mapToGlobal(end), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(plot(), &drag);
    QTest::mouseRelease(plot(), Qt::MiddleButton, {}, end);
    // The grabbed channel follows the pointer (to within a pixel's channels).
    const double perPixel = width / plot()->axisRect()->width();
    QVERIFY(std::abs(s->form.xkezd - (from + 50)) <= 1 + perPixel);
    QCOMPARE(s->form.xveg - s->form.xkezd, width);
    QCOMPARE(s->form.marker1, 10.0);  // the middle button moves no marker
  }

  void logButtonIsViewOnly() {
    click("Command2");
    QTest::mouseClick(child<QWidget>("logScale"), Qt::LeftButton);
    QVERIFY(s->form.logScale);
    QCOMPARE(plot()->yAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(s->form.xveg, 2048.0);
    QTest::mouseClick(child<QWidget>("logScale"), Qt::LeftButton);
    QCOMPARE(plot()->yAxis->scaleType(), QCPAxis::stLinear);
  }

  void typingAFileNameInText2ReadsIt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("a.spm"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("6\n5,9,40,120,33,7\n");
    file.close();
    child<QLineEdit>("Text1")->setText(dir.path() + "/");
    s->form.controls["Text1"].caption = (dir.path() + "/").toStdString();
    s->st.filetip = "spm";
    QLineEdit* text2 = child<QLineEdit>("Text2");
    text2->setFocus();
    QTest::keyClicks(text2, "a.sp");
    QCOMPARE(s->st.chancount, 2048);  // no such file yet: nothing read, nothing said
    QVERIFY(script.shown.empty());
    QTest::keyClicks(text2, "m");
    QCOMPARE(s->st.chancount, 6);
    QCOMPARE(text("Label9"), QString("6"));
    QCOMPARE(s->form.xveg, 6.0);
    QVERIFY(std::abs(plot()->xAxis->range().upper - 6.15) < 1e-5);  // Single scale
    QCOMPARE(text2->text(), QString("a.spm"));
  }

  // The fit result window is made on its first change notice, then reused.
  void secondaryWindowsComeFromTheirHooks() {
    QVERIFY(w->findChild<ge::gui::FitResultWindow*>() == nullptr);
    s->fitwin.loaded = true;
    s->fitwin.visible = true;
    op.windowChanged(ge::Window::FitResult);
    auto* fit = w->findChild<ge::gui::FitResultWindow*>();
    QVERIFY(fit);
    QVERIFY(fit->isVisible());
    s->fitwin.visible = false;
    op.windowChanged(ge::Window::FitResult);
    QCOMPARE(w->findChildren<ge::gui::FitResultWindow*>().size(), 1);
    QVERIFY(!fit->isVisible());
    // Closing the main window closes it too.
    s->fitwin.visible = true;
    op.windowChanged(ge::Window::FitResult);
    w->close();
    QVERIFY(!fit->isVisible());
    // Once the main window is gone, notices reach no window.
    w.reset();
    op.windowChanged(ge::Window::FitResult);
    op.windowChanged(ge::Window::Main);
  }

  void syncingText2IsNotAnEdit() {
    QSignalSpy edits(child<QLineEdit>("Text2"), &QLineEdit::textEdited);
    s->form.controls["Text2"].caption = "proba.spm";
    w->syncFromSession();
    QCOMPARE(child<QLineEdit>("Text2")->text(), QString("proba.spm"));
    QCOMPARE(edits.count(), 0);
    // Enabled states follow too: an xds file disables these two menus.
    s->form.controls["enerfit"].enabled = false;
    s->form.controls["cster"].enabled = false;
    w->syncFromSession();
    QVERIFY(!child<QMenu>("enerfit")->menuAction()->isEnabled());
    QVERIFY(!child<QAction>("cster")->isEnabled());
    QVERIFY(child<QAction>("egygausfit")->isEnabled());
  }

  // Not a check: renders the window with a measured spectrum for the
  // documentation when asked to.
  void screenshot() {
    const QByteArray path = qgetenv("GAMMAEVAL_SCREENSHOT");
    if (path.isEmpty()) QSKIP("set GAMMAEVAL_SCREENSHOT to a .png path to render the window");
    w->resize(1280, 800);
    click("Command14");
    s->form.controls["Text1"].caption = GAMMAEVAL_TEST_DATA "/real/";
    ge::text2Changed(*s, "gamma_eu152_8191ch_hwsetup.mca");
    QCOMPARE(s->st.chancount, 8191);
    s->st.aa = 0.312;
    s->st.bb = -13.6;
    ge::plotMouseDown(*s, ge::MouseButton::Left, 1080);
    ge::plotMouseDown(*s, ge::MouseButton::Right, 1270);
    ge::rajzolfgv(*s);
    ge::plotMouseMove(*s, 1171);
    s->form.controls["Text1"].caption = "tests/data/real/";  // no build-machine path in the picture
    w->syncFromSession();
    QTest::qWait(50);
    QVERIFY(w->grab().save(QString::fromLocal8Bit(path)));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
