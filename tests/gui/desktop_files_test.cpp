// Files on the desktop: the open dialog, a dropped file, the recent-files
// menu, the chooser's typed path and its start in the last folder used,
// saving the spectrum; and what follows a read: cleared read-outs and the
// status bar. Also the view keys and the window scale factor.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>

#include "../program/faulty_file_system.h"
#include "gui/calibration/scale_factor.h"
#include "gui/display/spectrum_plot.h"
#include "gui/files/desktop_settings.h"
#include "gui/files/file_chooser_window.h"
#include "gui/files/spectrum_files.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui/shell/status_line.h"
#include "gui_test_support.h"
#include "program/display/view_commands.h"
#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace {

std::string spmOf(int channels, int count) {
  std::string out = std::to_string(channels) + "\n";
  for (int i = 1; i <= channels; ++i) out += std::to_string(count + i % 7) + "\n";
  return out;
}

// Answers the next modal dialog of type D with `answer` once it is shown.
template <class D, class F>
void whenShown(F answer) {
  QTimer::singleShot(0, [answer] {
    QTRY_VERIFY(qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr);
    answer(qobject_cast<D*>(QApplication::activeModalWidget()));
  });
}

}  // namespace

class DesktopFilesTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;
  std::unique_ptr<QTemporaryDir> dir;

  QString put(const QString& name, const std::string& bytes) {
    const QString path = dir->filePath(name);
    ge::testing::spit(path.toStdString(), bytes);
    return path;
  }
  void open() {
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  QString status(const char* name) { return w->findChild<QLabel*>(name)->text(); }

 private slots:
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    QSettings().clear();
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    dir = std::make_unique<QTemporaryDir>();
    open();
  }
  void cleanup() {
    w.reset();
    s.reset();
    dir.reset();
  }

  void openingAFileReadsItAndRemembersIt() {
    QCOMPARE(status("statusFile"), QString("Nincs spektrum"));
    const QString a = put("a.spm", spmOf(1024, 50));
    QVERIFY(w->openSpectrum(a));
    QCOMPARE(s->st.chancount, 1024);
    QCOMPARE(QString::fromStdString(s->form.controls.caption("Text2")), QString("a.spm"));
    QCOMPARE(status("statusFile"), QString("a.spm"));
    QCOMPARE(status("statusFormat"), QString("SPM"));
    QCOMPARE(status("statusChannels"), QString("1024 csatorna"));
    QCOMPARE(status("statusLiveTime"), QString::fromUtf8("a fájlban nincs élő idő"));
    QVERIFY(status("statusCalibration").startsWith("kalibrálatlan"));
    QVERIFY(status("statusCalibration").contains("csatfaktor 1"));

    ge::gui::DesktopSettings settings;
    QCOMPARE(settings.recentFiles(), QStringList{QFileInfo(a).absoluteFilePath()});
    QCOMPARE(settings.lastFolder(), QFileInfo(a).absolutePath());

    // A second file: the question first (the spectrum shown would be lost).
    const QString b = put("b.mca", "<<PMCA SPECTRUM>>\n<<DATA>>\n5\n6\n7\n<<END>>\n");
    QVERIFY(w->openSpectrum(b));
    QCOMPARE(script.shown.front().text, std::string(ge::kSpectrumLostQuestion));
    QCOMPARE(s->st.chancount, 3);
    QCOMPARE(status("statusFormat"), QString("MCA"));
    QCOMPARE(settings.recentFiles().front(), QFileInfo(b).absoluteFilePath());
    QCOMPARE(settings.recentFiles().size(), 2);
  }

  void refusedFilesChangeNothing() {
    const QString a = put("a.spm", spmOf(512, 9));
    QVERIFY(w->openSpectrum(a));
    script.shown.clear();
    struct Row {
      QString path;
      const char* says;
    };
    const Row rows[] = {
        {dir->filePath("gone.spm"), "nincs ilyen"},
        {put("notes.txt", "hello"), "spektrumtípus"},
    };
    for (const Row& r : rows) {
      script.shown.clear();
      QVERIFY(!w->openSpectrum(r.path));
      QCOMPARE(script.messages().size(), size_t(1));
      QVERIFY2(QString::fromStdString(script.messages()[0]).contains(QString::fromUtf8(r.says)),
               script.messages()[0].c_str());
      QCOMPARE(s->st.chancount, 512);
      QCOMPARE(status("statusFile"), QString("a.spm"));
    }
    // A malformed file: the reader's own located message, nothing else lost.
    script.shown.clear();
    QVERIFY(!w->openSpectrum(put("bad.spm", "3\n1,x,3\n")));
    QVERIFY(script.messages().back().find("bad.spm: line 2") != std::string::npos);
    QCOMPARE(s->st.chancount, 512);
    QCOMPARE(ge::gui::DesktopSettings().recentFiles().size(), 1);
  }

  void theOpenDialogReadsTheChosenFile() {
    const QString a = put("a.xds", "4\n1,2,3,4\n10,0.5\n");
    whenShown<QFileDialog>([a](QFileDialog* d) {
      QCOMPARE(d->objectName(), QString("openSpectrumDialog"));
      QVERIFY(d->nameFilters().front().contains("*.spm *.mca *.xds"));
      d->selectFile(a);
      static_cast<QDialog*>(d)->accept();
    });
    w->findChild<QAction*>("openSpectrum")->trigger();
    QCOMPARE(s->st.chancount, 4);
    // The xds rule of the chooser: no energy calibration menu for a scan.
    QVERIFY(!w->findChild<QMenu*>("enerfit")->menuAction()->isEnabled());
  }

  void aDroppedFileIsRead() {
    const QString a = put("drop.spm", spmOf(300, 4));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    QTRY_COMPARE(s->st.chancount, 300);

    // Text is no file: refused at the door.
    QMimeData text;
    text.setText("300");
    QDragEnterEvent notFile(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    notFile.setAccepted(false);
    QApplication::sendEvent(w.get(), &notFile);
    QVERIFY(!notFile.isAccepted());
  }

  void recentFilesMenuOpensAndForgets() {
    const QString a = put("a.spm", spmOf(100, 1));
    const QString b = put("b.spm", spmOf(200, 1));
    QVERIFY(w->openSpectrum(a));
    QVERIFY(w->openSpectrum(b));
    auto* menu = w->findChild<QMenu*>("recentFiles");
    QMetaObject::invokeMethod(menu, "aboutToShow");
    auto* first = menu->findChild<QAction*>("recent1");
    auto* second = menu->findChild<QAction*>("recent2");
    QVERIFY(first && second);
    QVERIFY(first->text().endsWith("b.spm"));
    second->trigger();
    QCOMPARE(s->st.chancount, 100);

    // A file that vanished is said so and dropped from the list.
    QFile::remove(b);
    QMetaObject::invokeMethod(menu, "aboutToShow");
    script.shown.clear();
    menu->findChild<QAction*>("recent2")->trigger();
    QVERIFY(script.messages().back().find("b.spm") != std::string::npos);
    QCOMPARE(ge::gui::DesktopSettings().recentFiles(), QStringList{QFileInfo(a).absoluteFilePath()});

    QMetaObject::invokeMethod(menu, "aboutToShow");
    menu->findChild<QAction*>("clearRecent")->trigger();
    QVERIFY(ge::gui::DesktopSettings().recentFiles().isEmpty());
  }

  void recentListKeepsTheNewestTen() {
    ge::gui::DesktopSettings settings;
    for (int i = 0; i < 14; ++i) settings.addRecentFile(QString("/data/f%1.spm").arg(i));
    settings.addRecentFile("/data/f5.spm");
    const QStringList list = settings.recentFiles();
    QCOMPARE(list.size(), ge::gui::DesktopSettings::kMaxRecent);
    QCOMPARE(list.front(), QString("/data/f5.spm"));
    QCOMPARE(list.count("/data/f5.spm"), 1);
    QCOMPARE(list[1], QString("/data/f13.spm"));
  }

  void readOutsAreClearedByANewSpectrum() {
    QVERIFY(w->openSpectrum(put("a.spm", spmOf(1000, 30))));
    ge::plotMouseMove(*s, 400.5);
    w->syncFromSession();
    QCOMPARE(w->findChild<QLabel*>("Label7")->text(), QString("400"));
    QVERIFY(w->openSpectrum(put("b.spm", spmOf(500, 30))));
    for (const char* name : {"Label7", "Label4", "Label5"}) QCOMPARE(w->findChild<QLabel*>(name)->text(), QString());
    // A failed read shows the same spectrum: the read-outs stay.
    ge::plotMouseMove(*s, 100.5);
    w->syncFromSession();
    QVERIFY(!w->openSpectrum(put("bad.spm", "2\nx\n")));
    QCOMPARE(w->findChild<QLabel*>("Label7")->text(), QString("100"));
  }

  void theChooserTakesATypedPath() {
    const QString a = put("minta.mca", "<<PMCA SPECTRUM>>\n<<DATA>>\n1\n2\n<<END>>\n");
    QDir(dir->path()).mkdir("sub");
    QAction* adatbe = w->findChild<QAction*>("adatbe");
    QCOMPARE(adatbe->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    adatbe->trigger();
    auto* chooser = w->findChild<ge::gui::FileChooserWindow*>();
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->isVisible());
    auto* typed = chooser->findChild<QLineEdit*>("typedPath");
    QVERIFY(typed);
    auto enter = [&](const QString& text) {
      typed->setText(text);
      QTest::keyClick(typed, Qt::Key_Return);
    };
    enter(dir->filePath("sub"));
    QCOMPARE(QString::fromStdString(s->dialog.folder), dir->filePath("sub"));
    enter("nowhere");
    QVERIFY(chooser->findChild<QLabel*>("typedPathProblem")->isVisibleTo(chooser));
    QCOMPARE(QString::fromStdString(s->dialog.folder), dir->filePath("sub"));
    // A relative name from the folder shown, of another type than picked.
    enter("../minta.mca");
    QTRY_VERIFY(!chooser->isVisible());
    QCOMPARE(s->st.chancount, 2);
    QCOMPARE(s->dialog.pattern, std::string("*.mca"));
    QCOMPARE(QString::fromStdString(s->form.controls.caption("Text2")), QString("minta.mca"));
    Q_UNUSED(a);
  }

  void theChooserRefusesASpectrumForABatch() {
    const QString a = put("a.spm", spmOf(10, 1));
    w->findChild<QAction*>("fileanal")->trigger();
    auto* chooser = w->findChild<ge::gui::FileChooserWindow*>();
    QTRY_VERIFY(chooser->isVisible());
    auto* typed = chooser->findChild<QLineEdit*>("typedPath");
    typed->setText(a);
    QTest::keyClick(typed, Qt::Key_Return);
    QVERIFY(chooser->isVisible());
    QVERIFY(chooser->findChild<QLabel*>("typedPathProblem")->text().contains("*.ana"));
    QCOMPARE(s->st.chancount, 0);
  }

  void theChooserStartsInTheLastFolderUsed() {
    QVERIFY(w->openSpectrum(put("a.spm", spmOf(10, 1))));
    w.reset();
    s.reset();
    open();
    QCOMPARE(QString::fromStdString(s->dialog.folder), dir->path());
    // A folder that has gone since: the program's own start.
    w.reset();
    s.reset();
    ge::gui::DesktopSettings().setLastFolder(dir->filePath("gone"));
    open();
    QCOMPARE(s->dialog.folder, std::string("/"));
  }

  void theShownSpectrumIsSavedAsSpm() {
    QVERIFY(w->openSpectrum(put("a.mca", "<<PMCA SPECTRUM>>\n<<DATA>>\n5\n0\n70000\n<<END>>\n")));
    QCOMPARE(ge::gui::spmText(s->st), std::string("3\n5\n0\n70000\n"));
    const QString out = dir->filePath("copy.spm");
    whenShown<QFileDialog>([out](QFileDialog* d) {
      QCOMPARE(d->objectName(), QString("saveSpectrumDialog"));
      d->selectFile(out);
      static_cast<QDialog*>(d)->accept();
    });
    w->findChild<QAction*>("saveSpectrum")->trigger();
    QCOMPARE(ge::testing::slurp(out.toStdString()), std::string("3\n5\n0\n70000\n"));
    // Read back: the same counts.
    QVERIFY(w->openSpectrum(out));
    QCOMPARE(s->st.spektrum[3], 70000);

    ge::testing::FaultyFileSystem faulty;
    faulty.spaceLeft = 3;
    ge::testing::spit(out.toStdString(), "kept");
    QVERIFY(!ge::gui::saveSpm(faulty, s->st, out));
    QCOMPARE(ge::testing::slurp(out.toStdString()), std::string("kept"));
  }

  void viewKeysPressTheViewButtons() {
    QVERIFY(w->openSpectrum(put("a.spm", spmOf(2000, 10))));
    s->form.marker1 = 100;
    s->form.marker2 = 300;
    w->plot()->setFocus();
    struct Key {
      int key;
      Qt::KeyboardModifiers mods;
      double xkezd, xveg, yfaktor;
    };
    const Key keys[] = {
        {Qt::Key_Plus, Qt::NoModifier, 100, 300, 1},   // X Nagyítás
        {Qt::Key_Right, Qt::NoModifier, 300, 500, 1},  // köv->
        {Qt::Key_Left, Qt::NoModifier, 100, 300, 1},   // <- köv
        {Qt::Key_Right, Qt::ShiftModifier, 100, 500, 1},  // köv++>
        {Qt::Key_Left, Qt::ShiftModifier, 100, 500, 1},   // <++köv: would pass channel 0
        {Qt::Key_Up, Qt::NoModifier, 100, 500, 2},        // ymax/2
        {Qt::Key_Down, Qt::NoModifier, 100, 500, 1},      // ymax*2
        {Qt::Key_Up, Qt::NoModifier, 100, 500, 2},
        {Qt::Key_A, Qt::NoModifier, 100, 500, 1},         // Auto
        {Qt::Key_Home, Qt::NoModifier, 0, 2000, 1},     // Teljes spektrum
    };
    for (const Key& k : keys) {
      QTest::keyClick(w->plot(), static_cast<Qt::Key>(k.key), k.mods);
      QCOMPARE(s->form.xkezd, k.xkezd);
      QCOMPARE(s->form.xveg, k.xveg);
      QCOMPARE(s->form.yfaktor, k.yfaktor);
    }
    QTest::keyClick(w->plot(), Qt::Key_Minus);  // zoom out: already the whole spectrum
    QCOMPARE(s->form.xveg, 2000.0);
    // Typing in a text box types; it moves no view.
    auto* text1 = w->findChild<QLineEdit*>("Text1");
    text1->setFocus();
    QTest::keyClick(text1, Qt::Key_Left);
    QTest::keyClick(text1, Qt::Key_A);
    QCOMPARE(s->form.xkezd, 0.0);
  }

  void theScaleFactorIsShownAndSet() {
    QVERIFY(w->openSpectrum(put("a.spm", spmOf(8192, 1))));
    QCOMPARE(s->form.csatfaktor, 1.6f);  // the program's rule for a long spm
    QAction* item = w->findChild<QAction*>("scaleFactor");
    QVERIFY(item);
    QVERIFY(item->text().contains("csatfaktor = 1.6"));
    QVERIFY(status("statusCalibration").contains("csatfaktor 1.6"));
    QCOMPARE(ge::gui::suggestedScaleFactor(s->st), 8192 / 4000.0);
    whenShown<QInputDialog>([](QInputDialog* d) {
      QCOMPARE(d->objectName(), QString("scaleFactorDialog"));
      QCOMPARE(d->doubleValue(), 1.6);
      QVERIFY(d->labelText().contains("2.048"));
      d->setDoubleValue(2.048);
      static_cast<QDialog*>(d)->accept();
    });
    item->trigger();
    QCOMPARE(s->form.csatfaktor, 2.048f);
    QVERIFY(item->text().contains("csatfaktor = 2.048"));
    QVERIFY(status("statusCalibration").contains("csatfaktor 2.048"));
    // Cancel keeps it.
    whenShown<QInputDialog>([](QInputDialog* d) {
      d->setDoubleValue(0.5);
      d->reject();
    });
    item->trigger();
    QCOMPARE(s->form.csatfaktor, 2.048f);
  }

  void statusShowsTheCalibrationInForce() {
    QVERIFY(w->openSpectrum(put("a.spm", spmOf(100, 1))));
    s->st.aa = 0.3363;
    s->st.bb = -1.2;
    s->st.cc = 2e-9;
    w->syncFromSession();
    const QString cal = status("statusCalibration");
    QVERIFY2(cal.startsWith(QString::fromUtf8("E = 0.3363·ch − 1.2 + 2e-09·ch² keV")), qPrintable(cal));
    QTest::mouseClick(w->findChild<QPushButton*>("Command12"), Qt::LeftButton);
    QCOMPARE(status("statusChannels"), QString("100 channels"));
    QCOMPARE(status("statusLiveTime"), QString("no live time in the file"));
  }
};

QTEST_MAIN(DesktopFilesTest)
#include "desktop_files_test.moc"
