// A batch run on the desktop: the progress dialog names the spectrum being
// evaluated, its Cancel asks the program's stop question (Cancel there ends
// the run, OK goes on), and the end names both result files with their full
// paths and opens their folder.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "engine/synthetic/synthetic_batch.h"
#include "gui/files/desktop_settings.h"
#include "gui/files/file_chooser_window.h"
#include "gui/shell/batch_progress.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/analysis/batch.h"
#include "program/files/file_chooser.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

class DesktopBatchTest : public QObject {
  Q_OBJECT

 public slots:
  // Stands in for the desktop's file manager.
  void openUrl(const QUrl& url) { opened = url; }

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;
  std::unique_ptr<QTemporaryDir> dir;
  QUrl opened;
  QStringList labelsSeen;
  bool pressCancel = false;

  // Picks `pelda.ana` in the program's chooser and presses its OK: the run
  // goes on inside the click, as it does for the operator.
  void runBatch() {
    w->findChild<QAction*>("fileanal")->trigger();
    auto* chooser = w->findChild<ge::gui::FileChooserWindow*>();
    QVERIFY(chooser);
    ge::chooserGoTo(*s, dir->path().toStdString());
    ge::chooserFileSelect(*s, "pelda.ana");
    // Watches the progress dialog from inside the run's event processing.
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [this] {
      auto* progress = w->findChild<QProgressDialog*>("batchProgress");
      if (!progress || !progress->isVisible()) return;
      if (labelsSeen.isEmpty() || labelsSeen.back() != progress->labelText()) labelsSeen << progress->labelText();
      if (pressCancel && labelsSeen.size() >= 2) {
        pressCancel = false;
        QPushButton* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        cancel->click();
      }
    });
    watch.start();
    QTest::mouseClick(chooser->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    watch.stop();
  }
  int spectraIn(const QString& fitres) {
    const QString text = QString::fromStdString(ge::testing::slurp(fitres.toStdString()));
    return static_cast<int>(text.count(".spm\n"));
  }

 private slots:
  void initTestCase() {
    ge::gui::testing::isolateSettings();
    QDesktopServices::setUrlHandler("file", this, "openUrl");
  }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
  void init() {
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    dir = std::make_unique<QTemporaryDir>();
    QCOMPARE(ge::writeSyntheticBatch(ge::exampleBatch(), dir->path().toStdString(), "pelda.ana", 1, false),
             std::string());
    labelsSeen.clear();
    opened.clear();
    pressCancel = false;
  }
  void cleanup() {
    w.reset();
    s.reset();
    dir.reset();
  }

  void countsTheSpectrumRecords() {
    QCOMPARE(ge::gui::countSpectrumRecords(dir->filePath("pelda.ana").toStdString()), 4);
    QCOMPARE(ge::gui::countSpectrumRecords(dir->filePath("none.ana").toStdString()), 0);
  }

  void progressNamesEachSpectrumAndTheEndNamesTheFiles() {
    runBatch();
    ge::gui::BatchProgress* batch = w->batchProgress();
    QVERIFY(!batch->running());
    QCOMPARE(batch->total(), 4);
    // Each spectrum was named while it was evaluated.
    for (const char* name : {"hatter.spm", "minta1.spm", "minta2.spm", "minta3.spm"}) {
      bool seen = false;
      for (const QString& l : labelsSeen) seen = seen || l.contains(QString::fromLatin1(name));
      QVERIFY2(seen, name);
    }
    QVERIFY(labelsSeen.back().contains("4. / 4"));
    const QString fitres = QDir(dir->path()).filePath("fitres.txt");
    const QString fres = QDir(dir->path()).filePath("fres_exc.txt");
    QCOMPARE(spectraIn(fitres), 4);

    QMessageBox* summary = batch->summary();
    QVERIFY(summary);
    QVERIFY(summary->isVisible());
    QVERIFY(summary->text().contains(fitres));
    QVERIFY(summary->text().contains(fres));
    QVERIFY(summary->text().contains(QString::fromUtf8("véget ért")));
    auto* openFolder = summary->findChild<QPushButton*>("openFolder");
    QVERIFY(openFolder);
    QCOMPARE(openFolder->text(), QString("Mappa megnyitása"));
    openFolder->click();
    QCOMPARE(opened, QUrl::fromLocalFile(dir->path()));
    // No question was asked, and the batch's spectra are not the operator's recent files.
    QVERIFY(script.shown.empty());
    QVERIFY(ge::gui::DesktopSettings().recentFiles().isEmpty());
    // The window's status shows the last spectrum read.
    QCOMPARE(w->findChild<QLabel*>("statusFile")->text(), QString("minta3.spm"));
  }

  void cancelAsksTheStopQuestionAndCancelEndsTheRun() {
    pressCancel = true;
    script.okCancelAnswers = {false};  // "cancel=egész ana-nak vége"
    runBatch();
    QCOMPARE(script.shown.size(), size_t(1));
    QCOMPARE(script.shown[0].text, std::string(ge::kStopQuestion));
    const int written = spectraIn(QDir(dir->path()).filePath("fitres.txt"));
    QVERIFY2(written >= 1 && written < 4, qPrintable(QString::number(written)));
    QMessageBox* summary = w->batchProgress()->summary();
    QVERIFY(summary);
    QVERIFY(summary->text().contains(QString::fromUtf8("leállt")));
    QCOMPARE(s->st.rajzmod, int16_t{1});
  }

  void okToTheStopQuestionGoesOn() {
    pressCancel = true;
    script.okCancelAnswers = {true};  // "ok = Illesztés vége": go on
    runBatch();
    QCOMPARE(script.shown.size(), size_t(1));
    QCOMPARE(spectraIn(QDir(dir->path()).filePath("fitres.txt")), 4);
    QVERIFY(w->batchProgress()->summary()->text().contains(QString::fromUtf8("véget ért")));
  }

  void aRunThatCannotStartShowsNoProgress() {
    // The result file's name taken by a folder: the program says so and
    // starts nothing.
    QDir(dir->path()).mkdir("fitres.txt");
    runBatch();
    QVERIFY(labelsSeen.isEmpty());
    QVERIFY(!w->batchProgress()->summary());
    QCOMPARE(script.messages().size(), size_t(1));
  }

  void theSummaryFollowsTheLanguage() {
    QTest::mouseClick(w->findChild<QPushButton*>("Command12"), Qt::LeftButton);
    runBatch();
    QMessageBox* summary = w->batchProgress()->summary();
    QVERIFY(summary->text().contains("has ended"));
    QCOMPARE(summary->findChild<QPushButton*>("openFolder")->text(), QString("Open folder"));
    QVERIFY(labelsSeen.back().startsWith("Evaluating minta3.spm"));
  }
};

QTEST_MAIN(DesktopBatchTest)
#include "desktop_batch_test.moc"
