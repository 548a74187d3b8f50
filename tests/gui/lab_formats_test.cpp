// Laboratory spectrum files on the desktop: opened with their calibration and
// times shown in the status bar, the file's calibration taken from the menu
// for a PMCA file, and "save as" writing N42, SPE and CSV beside spm.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "engine/files/format_table.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace {

QString sample(const char* name) { return QStringLiteral(GAMMAEVAL_TEST_DATA "/formats/") + QLatin1String(name); }

template <class D, class F>
void whenShown(F answer) {
  QTimer::singleShot(0, [answer] {
    QTRY_VERIFY(qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr);
    answer(qobject_cast<D*>(QApplication::activeModalWidget()));
  });
}

}  // namespace

class LabFormatsTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;
  std::unique_ptr<QTemporaryDir> dir;

  QString status(const char* name) { return w->findChild<QLabel*>(name)->text(); }

 private slots:
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    QSettings().clear();
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    dir = std::make_unique<QTemporaryDir>();
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // English texts, as the flag button gives them.
    QTest::mouseClick(w->findChild<QPushButton*>("Command12"), Qt::LeftButton);
  }
  void cleanup() {
    w.reset();
    s.reset();
    dir.reset();
  }

  // The status bar says format, channels, live and real time and the
  // calibration the file brought; the picture is kept for a look.
  void aChnFileShowsItsTimesAndCalibration() {
    QVERIFY(w->openSpectrum(sample("alcatraz.chn")));
    QCOMPARE(s->st.chancount, 8192);
    QCOMPARE(status("statusFormat"), QString("CHN"));
    QCOMPARE(status("statusChannels"), QString("8192 channels"));
    QCOMPARE(status("statusLiveTime"), QString("live time 900 s, real time 905.42 s"));
    QVERIFY2(status("statusCalibration").startsWith(QString::fromUtf8("E = 0.3744354·ch + 0.203896 + 2.985859e-07·ch² keV")),
             qPrintable(status("statusCalibration")));
    // The menu can take it again after a calibration of the operator's own.
    QVERIFY(w->findChild<QAction*>("useFileCalibration")->isEnabled());
    w->plot()->replot();
    const QString shot = QDir(QDir::tempPath()).filePath("gammaeval_lab_formats_status.png");
    QVERIFY(w->grab().save(shot));
  }

  void thePmcaCalibrationIsTakenFromTheMenu() {
    const QString mca = QStringLiteral(GAMMAEVAL_TEST_DATA "/real/sdd_minix_xray_px5_2048ch_cal_roi.mca");
    QVERIFY(w->openSpectrum(mca));
    QCOMPARE(s->st.aa, 1.0);
    QCOMPARE(status("statusCalibration").startsWith(QString::fromUtf8("uncalibrated")), true);
    QAction* use = w->findChild<QAction*>("useFileCalibration");
    QVERIFY(use->isEnabled());
    QCOMPARE(use->text(), QString("Use the calibration stored in the file"));
    use->trigger();
    QVERIFY(std::abs(s->st.aa - 0.0107064) < 1e-6);
    QVERIFY2(status("statusCalibration").startsWith(QString::fromUtf8("E = 0.0107")),
             qPrintable(status("statusCalibration")));
  }

  void saveAsWritesTheFormatTheNameSays() {
    QVERIFY(w->openSpectrum(sample("alcatraz.chn")));
    for (const char* name : {"copy.n42", "copy.spe", "copy.csv"}) {
      const QString out = dir->filePath(QLatin1String(name));
      whenShown<QFileDialog>([out](QFileDialog* d) {
        QCOMPARE(d->nameFilters().size(), 4);
        d->selectFile(out);
        static_cast<QDialog*>(d)->accept();
      });
      w->findChild<QAction*>("saveSpectrum")->trigger();
      const std::string bytes = ge::testing::slurp(out.toStdString());
      const ge::ReadResult back = ge::readSpectrumAs(bytes, name, std::nullopt);
      QVERIFY2(back.ok(), name);
      QCOMPARE(back.spectrum.chancount(), 8192);
      QCOMPARE(back.spectrum.counts[100], s->st.spektrum[101]);
      QCOMPARE(back.spectrum.liveTimeSeconds.value_or(0), 900.0);
      QVERIFY(back.spectrum.energyCalibration.has_value());
      const double inForce = s->st.aa * 100 + s->st.bb + s->st.cc * 100 * 100;
      QVERIFY(std::abs((*back.spectrum.energyCalibration)(99) - inForce) < 1e-6);
    }
  }
};

QTEST_MAIN(LabFormatsTest)
#include "lab_formats_test.moc"
