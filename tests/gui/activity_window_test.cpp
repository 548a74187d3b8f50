// The activity window on the synthetic example: opened from the main
// window's menu for the spectrum shown, it evaluates the brick with an
// efficiency file and a background, shows the nuclides (the absent Cs-137
// as "< a#") and the indices, saves the report; a bad efficiency file is
// named and leaves no result.
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <cmath>
#include <memory>

#include "engine/activity/certificate.h"
#include "engine/activity/iso_date.h"
#include "engine/activity/synthetic_sample.h"
#include "engine/formats/format_writers.h"
#include "engine/library/library_reader.h"
#include "gui/activity/activity_window.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/activity/activity_files.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace {

// The example's calibration, fitted as `gammaeval-cli efficiency` does.
std::string efficiencyFileText(const ge::ActivityExample& x) {
  const ge::NuclideLibrary& lib = ge::shippedNuclideLibrary();
  const ge::Spectrum cal = ge::syntheticMeasurement(lib, x.setup, x.calibration);
  ge::AnalysisOptions ao;
  ao.calibration = *ge::programCalibration(*cal.energyCalibration);
  ao.library = &lib;
  const auto cert = ge::readCertificate(ge::exampleCertificateCsv(x), "certificate.csv", lib);
  const ge::CountTiming timing{*cal.liveTimeSeconds, *cal.realTimeSeconds, ge::parseIsoDate(cal.startTime)};
  const auto eff = ge::calibrateEfficiency(ge::peakAreasOf(ge::analyzeSpectrum(cal.counts, ao)), timing,
                                           cert.entries, {}, lib);
  ge::EfficiencyProvenance from;
  from.spectrum = "calibration.spe";
  from.certificate = "certificate.csv";
  return ge::efficiencyJson(eff.curve, from).dump(2);
}

}  // namespace

class ActivityWindowTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;
  QTemporaryDir dir;
  ge::ActivityExample example = ge::activityExample(1);

  QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }

  // The brick as the program holds a spectrum shown: counts, calibration, the file.
  void showBrick() {
    const ge::Spectrum brick =
        ge::syntheticMeasurement(ge::shippedNuclideLibrary(), example.setup, example.samples[1].measurement);
    ge::testing::spit(path("brick.spe").toStdString(), ge::writeSpe(brick));
    auto& st = s->st;
    st.chancount = brick.chancount();
    for (int i = 0; i < st.chancount; ++i) st.spektrum[static_cast<std::size_t>(i + 1)] = brick.counts[static_cast<std::size_t>(i)];
    const auto c = *ge::programCalibration(*brick.energyCalibration);
    st.aa = c.aa;
    st.bb = c.bb;
    st.cc = c.cc;
    s->form.shown.path = path("brick.spe").toStdString();
    s->form.shown.liveTimeSeconds = brick.liveTimeSeconds;
  }

  ge::gui::ActivityWindow* openWindow() {
    w->findChild<QAction*>("activities")->trigger();
    auto* a = w->findChild<ge::gui::ActivityWindow*>("activityWindow");
    if (a && !QTest::qWaitForWindowExposed(a)) return nullptr;
    return a;
  }

 private slots:
  void initTestCase() {
    ge::gui::testing::isolateSettings();
    ge::testing::spit(path("efficiency.json").toStdString(), efficiencyFileText(example));
    ge::testing::spit(path("background.spe").toStdString(),
                      ge::writeSpe(ge::syntheticMeasurement(ge::shippedNuclideLibrary(), example.setup,
                                                            example.background)));
  }
  void init() {
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  void cleanup() {
    w.reset();
    s.reset();
  }

  void evaluatesTheSpectrumShown() {
    showBrick();
    auto* a = openWindow();
    QVERIFY(a);
    // The live time and start come from the spectrum shown and its file.
    QCOMPARE(a->findChild<QDoubleSpinBox*>("liveTime")->value(), 60000.0);
    QCOMPARE(a->findChild<QLineEdit*>("startDate")->text(), QString("2026-11-03T09:00:00"));
    a->findChild<QLineEdit*>("efficiencyFile")->setText(path("efficiency.json"));
    a->findChild<QLineEdit*>("backgroundFile")->setText(path("background.spe"));
    a->findChild<QDoubleSpinBox*>("mass")->setValue(1.2);
    QTest::mouseClick(a->findChild<QPushButton*>("evaluate"), Qt::LeftButton);
    QVERIFY2(a->result().has_value(), qPrintable(a->status()));
    auto* table = a->findChild<QTableWidget*>("nuclides");
    QMap<QString, int> row;
    for (int r = 0; r < table->rowCount(); ++r) row[table->item(r, 0)->text()] = r;
    for (const char* name : {"K-40", "Ra-226", "Th-232", "Cs-137"}) QVERIFY2(row.contains(name), name);
    QVERIFY(table->item(row["Cs-137"], 1)->text().startsWith("< "));
    // The curve ends at 1528 keV: Ra-226 takes Bi-214 1583 keV, just beyond
    // it, and is marked; K-40 at 1461 keV lies inside and is not.
    QVERIFY2(table->item(row["Ra-226"], 1)->text().endsWith("(extrapolated)"),
             qPrintable(table->item(row["Ra-226"], 1)->text()));
    QVERIFY2(!table->item(row["K-40"], 1)->text().endsWith("(extrapolated)"), qPrintable(table->item(row["K-40"], 1)->text()));
    QVERIFY(a->findChild<QCheckBox*>("allowExtrapolation"));
    // K-40 within three standard uncertainties of what the brick was made with.
    const ge::NuclideResult* k = a->result()->activities.find("K-40");
    QVERIFY(std::abs(k->value - 700 / 1.2) < 3 * k->u);
    QVERIFY(a->findChild<QLabel*>("indices")->text().contains("I + U(I) <= 1"));
    // The report, through the file-system port.
    QVERIFY(a->findChild<QPushButton*>("saveReport")->isEnabled());
    QVERIFY(a->saveReport(path("brick.pdf")));
    QVERIFY(ge::testing::slurp(path("brick.pdf").toStdString()).rfind("%PDF-1.4", 0) == 0);
    QVERIFY(a->saveReport(path("brick.html")));
    QVERIFY(ge::testing::slurp(path("brick.html").toStdString()).find("Cs-137") != std::string::npos);
    // A picture of the window, for looking at.
    const QByteArray grabDir = qgetenv("GAMMAEVAL_GRAB_DIR");
    if (!grabDir.isEmpty()) a->grab().save(QString::fromLocal8Bit(grabDir) + "/activity_window.png");
  }

  void badInputIsNamedAndLeavesNoResult() {
    showBrick();
    auto* a = openWindow();
    QVERIFY(a);
    ge::testing::spit(path("bad.json").toStdString(), "{\"order\": 9}");
    a->findChild<QLineEdit*>("efficiencyFile")->setText(path("bad.json"));
    QVERIFY(!a->evaluate());
    QVERIFY2(a->status().contains(path("bad.json") + ": \"order\" must be 1 to 5"), qPrintable(a->status()));
    QVERIFY(!a->result().has_value());
    QVERIFY(!a->findChild<QPushButton*>("saveReport")->isEnabled());
    a->findChild<QLineEdit*>("efficiencyFile")->setText(path("efficiency.json"));
    a->findChild<QLineEdit*>("referenceDate")->setText("tomorrow");
    QVERIFY(!a->evaluate());
    QVERIFY2(a->status().startsWith("tomorrow"), qPrintable(a->status()));
    QVERIFY(!a->saveReport(path("never.pdf")));
    QVERIFY(!QFile::exists(path("never.pdf")));
  }
};

QTEST_MAIN(ActivityWindowTest)
#include "activity_window_test.moc"
