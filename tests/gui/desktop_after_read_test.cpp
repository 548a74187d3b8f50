// What the desktop shows around a new spectrum and a one-click calibration:
// the fit window holds no fit of the spectrum read before and its O.K.
// closes it after a refused fit; a laboratory file without a calibration is
// shown in channels and says so; a laboratory file read once leaves later
// spm files and a batch alone, and a batch that evaluated nothing says so;
// a click on the plot while the markers are off says why nothing happened.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "gui/display/fit_result_window.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/batch_progress.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/analysis/batch.h"
#include "program/analysis/fit_commands.h"
#include "program/calibration/line_calibrations.h"
#include "program/display/view_commands.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace {

const std::filesystem::path kFormats = std::filesystem::path(GAMMAEVAL_TEST_DATA) / "formats";

// An spm file of 4096 channels: a flat 20 with a peak of sigma 3 at 1000.
std::string peakSpm() {
  std::string text = "4096\n";
  for (int i = 1; i <= 4096; ++i) {
    const double t = (i - 1000) / 3.0;
    text += std::to_string(static_cast<int>(20 + 3000 * std::exp(-0.5 * t * t))) + "\n";
  }
  return text;
}

}  // namespace

class DesktopAfterReadTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;
  std::unique_ptr<QTemporaryDir> dir;

  std::string folder() const { return dir->path().toStdString() + "/"; }
  ge::gui::FitResultWindow* fitWindow() const { return w->findChild<ge::gui::FitResultWindow*>("Dialog1"); }
  QString fitLabel(const char* name) const { return fitWindow()->findChild<QLabel*>(name)->text(); }
  void typeName(const std::string& name) {
    s->form.controls["Text1"].caption = folder();
    ge::text2Changed(*s, name);
    w->syncFromSession();
  }
  // A fit of the peak at channel 1000, shown in the fit window.
  void fitThePeak() {
    s->st.aa = 0.5;
    s->st.bb = 0;
    s->st.ssa = 0;
    s->st.ssb = 1.5f;
    ge::egycsucsatenergy(*s, 500.0f, "Cézium 661");
    QVERIFY(s->fitwin.visible);
    QVERIFY(fitWindow()->isVisible());
    QVERIFY(!fitLabel("Label7").isEmpty());
  }

 private slots:
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    script = ge::ScriptedOperator{};
    script.okCancelAnswers.assign(20, true);
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    dir = std::make_unique<QTemporaryDir>();
    ge::testing::spit(folder() + "peak.spm", peakSpm());
    ge::testing::spit(folder() + "five.spm", "5\n10\n20\n30\n40\n50\n");
    for (const char* f : {"halfmoonbay.csv", "mendocino.spe", "csi_ba133_cs137.spe"})
      std::filesystem::copy_file(kFormats / f, folder() + f);
  }
  void cleanup() {
    w.reset();
    s.reset();
    dir.reset();
  }

  void aNewSpectrumLeavesTheFitWindowWithoutTheOldFit() {
    typeName("peak.spm");
    fitThePeak();
    typeName("five.spm");
    QCOMPARE(fitLabel("Label8"), QString::fromUtf8(ge::kNoValidFitText));
    QVERIFY(fitLabel("Label7").isEmpty());
    QVERIFY(fitLabel("Label13").isEmpty());
    // "Listába" writes nothing for the new spectrum.
    script.shown.clear();
    QTest::mouseClick(fitWindow()->findChild<QPushButton*>("Command8"), Qt::LeftButton);
    QCOMPARE(script.messages().size(), size_t(1));
    QVERIFY(!std::filesystem::exists(folder() + "csucsok_five.txt"));
  }

  void okAfterARefusedFitClosesTheFitWindow() {
    typeName("peak.spm");
    fitThePeak();
    // The same energy on a spectrum too short for its window: refused.
    typeName("five.spm");
    s->st.aa = 0.5;
    ge::egycsucsatenergy(*s, 500.0f, "Cézium 661");
    QVERIFY(s->fitwin.noValidFit);
    QVERIFY(fitWindow()->isVisible());
    script.shown.clear();
    QTest::mouseClick(fitWindow()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!fitWindow()->isVisible());
    QVERIFY(script.messages().empty());
  }

  void aLaboratoryFileWithoutACalibrationIsShownInChannels() {
    typeName("mendocino.spe");
    QVERIFY(s->st.aa > 0.37 && s->st.aa < 0.39);
    script.shown.clear();
    typeName("csi_ba133_cs137.spe");
    QCOMPARE(s->st.aa, 1.0);
    QCOMPARE(s->st.bb, 0.0);
    QCOMPARE(script.messages().size(), size_t(1));
    QVERIFY(script.messages()[0].find(ge::kNoUsableCalibrationText) != std::string::npos);
    QVERIFY(w->findChild<QLabel*>("statusCalibration")->text().contains(QString::fromUtf8("kalibrálatlan")));
  }

  void aTypedCsvNameLeavesLaterSpmFilesAlone() {
    typeName("halfmoonbay.csv");
    QVERIFY(s->form.shown.reads > 0);
    typeName("five.spm");
    QCOMPARE(s->st.chancount, 5);
    QCOMPARE(s->st.filetip, std::string("spm"));
  }

  void aBatchThatEvaluatedNothingSaysSo() {
    ge::testing::spit(folder() + "t.ana", "a\nb\nc\nvonal, 1, 0, 4000\n30, 0.1, 0.5\nter, nincs.spm, 0, 100, 10\n");
    s->st.anamappa = folder();
    s->st.anafile = "t.ana";
    ge::runAnalysis(*s);
    w->syncFromSession();
    QMessageBox* summary = w->batchProgress()->summary();
    QVERIFY(summary);
    QVERIFY(summary->text().contains(QString::fromUtf8("Egy spektrum sem lett kiértékelve")));
    QVERIFY(!summary->text().contains(QString::fromUtf8("Az eredmények")));
  }

  void aClickWithTheMarkersOffSaysWhy() {
    typeName("peak.spm");
    ge::markki(*s);
    auto* plot = w->findChild<ge::gui::SpectrumPlot*>("Picture1");
    QVERIFY(plot);
    const double before = s->form.line1.x;
    emit plot->buttonPressed(ge::MouseButton::Left, 300.0);
    QCOMPARE(s->form.line1.x, before);
    QVERIFY(w->statusBar()->currentMessage().contains("Markers > On"));
    // With the markers on a click moves one and says nothing of the kind.
    ge::marbe(*s);
    w->statusBar()->clearMessage();
    emit plot->buttonPressed(ge::MouseButton::Left, 300.0);
    QCOMPARE(s->form.line1.x, 300.0);
    QVERIFY(!w->statusBar()->currentMessage().contains("Markers > On"));
  }
};

QTEST_MAIN(DesktopAfterReadTest)
#include "desktop_after_read_test.moc"
