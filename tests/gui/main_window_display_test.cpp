// The display parts of the real main window: the reference-line overlays
// (buttons by name, the refusal on an uncalibrated spectrum, the curve painted
// in its colour) and the fit result window reached through the window's hook.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <memory>

#include "gui/display/fit_result_window.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/display/main_plot.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace {

int countPixels(const QImage& img, QColor colour) { return ge::gui::testing::countPixels(img, colour, 90); }

// Counts near the lines of both series on a calibration of 0.7 keV per channel.
void loadSpectrum(ge::Session& s) {
  const double lines[] = {238.6, 295.2, 351.9, 583.2, 609.3, 911.2, 1120.3, 1460.8, 1764.5, 2614.5};
  for (int i = 1; i <= 4096; ++i) {
    const double e = 0.7 * i;
    double v = 1500 * std::exp(-e / 350) + 25;
    for (double l : lines) {
      const double t = (e - l) / (0.5 + 0.001 * l);
      v += 600 * std::exp(-0.5 * t * t);
    }
    s.st.spektrum[static_cast<size_t>(i)] = static_cast<int32_t>(v);
  }
  s.st.chancount = 4096;
  s.st.nchan = 4096;
  s.form.xkezd = 0;
  s.form.xveg = 4096;
  s.form.rangeSet = true;
  s.form.betoltve = 1;
  ge::rajzolfgv(s);
}

}  // namespace

class MainWindowDisplayTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;

  void click(const char* name) {
    auto* b = w->findChild<QPushButton*>(name);
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QImage picture() {
    w->plot()->replot();
    return w->plot()->grab().toImage();
  }

 private slots:
  // The window remembers recent files: not in the user's settings.
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    loadSpectrum(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  void cleanup() {
    w.reset();
    s.reset();
  }

  void uncalibratedSpectrumIsRefused() {
    click("Command10");
    QCOMPARE(script.messages(),
             std::vector<std::string>{"Csak kalibralt spektrumra tudom berajzolni a csucsokat!"});
    QCOMPARE(s->st.chain, 0.0);
    click("Command20");  // "Semmi" says nothing on an uncalibrated spectrum
    QCOMPARE(script.shown.size(), size_t(1));
  }

  void overlaysArePaintedInTheirColours() {
    s->st.aa = 0.7;
    s->st.bb = 0;
    s->st.ssb = 0.5f;
    const int redBefore = countPixels(picture(), QColor(255, 0, 0));  // the marker lines

    click("Command10");
    QCOMPARE(s->st.chain, 1.0);
    const QImage uranium = picture();
    QVERIFY(countPixels(uranium, QColor(255, 0, 0)) > redBefore + 200);
    const QString path = QDir(QDir::tempPath()).filePath("gammaeval_main_window_uranium.png");
    QVERIFY(w->grab().save(path));
    qInfo("main window with the uranium overlay rendered to %s", qPrintable(path));

    click("Command19");
    QCOMPARE(s->st.chain, 2.0);
    QVERIFY(countPixels(picture(), QColor(0, 0, 255)) > 200);

    click("Command20");
    QCOMPARE(s->st.chain, 0.0);
    QCOMPARE(countPixels(picture(), QColor(0, 0, 255)), 0);
    QVERIFY(script.shown.empty());
  }

  void fitWindowComesThroughTheHookAndListsTheResult() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    s->form.controls["Text1"].caption = (dir.path() + "/").toStdString();
    s->form.controls["Text2"].caption = "minta.spm";
    s->st.tartszam = 1;
    s->st.akttart = 0;
    s->st.kevtilt = 0;
    ge::TartRecord& r = s->st.tart[1];
    r.xk = 850;
    r.xv = 890;
    r.cim = "Manual";
    r.tipus = 3;
    ge::tartfit(*s, 1);

    auto* fit = w->findChild<ge::gui::FitResultWindow*>();
    QVERIFY(fit);
    QTRY_VERIFY(fit->isVisible());
    QCOMPARE(fit->findChild<QLabel*>("Label4")->text(), QStringLiteral("Manual"));
    QVERIFY(fit->findChild<QLabel*>("Label3")->text().startsWith("Pos= 870."));

    QTest::mouseClick(fit->findChild<QPushButton*>("Command8"), Qt::LeftButton);  // "Listába"
    QTRY_VERIFY(!fit->isVisible());
    QFile list(dir.filePath("csucsok_minta.txt"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = list.readAll().split('\n');
    QCOMPARE(lines.size(), 4);  // two header lines, entry 1, and the end of the last line
    QVERIFY(lines[2].startsWith(" 1 "));
    QVERIFY(script.shown.empty());
  }
};

QTEST_MAIN(MainWindowDisplayTest)
#include "main_window_display_test.moc"
