// The file chooser on the desktop: its lists follow the session's folder and
// pattern, the operator's clicks reach the core's chooser, and OK reads the
// chosen spectrum or runs the chosen ana file.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "gui/files/file_chooser_window.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/files/file_chooser.h"
#include "program/shell/commands.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace {

using WindowOperator = ge::gui::testing::ForwardingOperator<ge::gui::FileChooserWindow, ge::Window::Chooser>;

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QStringList texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

}  // namespace

class FileChooserWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    QDir root(tmp->path());
    for (const char* d : {"prog", "data", "data/sub", "desk"}) QVERIFY(root.mkpath(d));
    write(path("data/a.spm"), "5\n1\n2\n3\n4\n5\n");
    write(path("data/B.SPM"), "3\n7\n8\n9\n");
    write(path("data/c.xds"), "4\n1\n2\n3\n4\n10\n0.02\n0\n0\n");
    write(path("data/x.ana"), "h1\nh2\nh3\n");

    op = std::make_unique<WindowOperator>();
    s = ge::makeSession(*op, clock);
    s->dialog.places.programFolder = path("prog").toStdString();
    s->dialog.places.desktopFolder = path("desk").toStdString();
    s->dialog.places.volumes.assign(1, std::string("/"));
    s->dialog.places.volumes.push_back(tmp->path().toStdString());
    s->dialog.drive = s->dialog.places.volumes.front();
    s->dialog.folder = path("data").toStdString();
    window = std::make_unique<ge::gui::FileChooserWindow>(*s, nullptr);
    op->window = window.get();
  }

  void cleanup() {
    op->window = nullptr;
    window.reset();
    s.reset();
    op.reset();
    tmp.reset();
  }

  void showsTheListsOfTheFolderAndPattern() {
    ge::showChooser(*s);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString::fromUtf8("Adatfile beolvasás"));
    QCOMPARE(child<QLineEdit>("Text1")->text(), QString::fromUtf8("Keresett fájlok: *.spm"));
    QCOMPARE(texts(child<QListWidget>("File1")), (QStringList{"a.spm", "B.SPM"}));
    QCOMPARE(texts(child<QListWidget>("Dir1")), (QStringList{"..", "sub"}));
    auto* drives = child<QComboBox>("Drive1");
    QCOMPARE(drives->count(), 2);
    QCOMPARE(drives->itemText(0), QStringLiteral("/"));
    QCOMPARE(child<QLabel>("Label3")->text(), QStringLiteral("Asztal"));
    for (const char* b : {"Command1", "Command2", "Command3"})
      QVERIFY(!child<QPushButton>(b)->icon().isNull());

    // Picking "*.xds" in Combo1 filters the list and labels the type.
    auto* combo = child<QComboBox>("Combo1");
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    QCOMPARE(texts(child<QListWidget>("File1")), QStringList{"c.xds"});
    QCOMPARE(child<QLineEdit>("Text1")->text(), QString::fromUtf8("Keresett fájlok: xds"));
    QCOMPARE(s->st.filetip, std::string("xds"));
  }

  void folderListFollowsDoubleClicks() {
    ge::showChooser(*s);
    auto* dirs = child<QListWidget>("Dir1");
    emit dirs->itemActivated(dirs->findItems("sub", Qt::MatchExactly).front());
    QCOMPARE(QString::fromStdString(s->dialog.folder), path("data/sub"));
    QVERIFY(texts(child<QListWidget>("File1")).isEmpty());
    emit dirs->itemActivated(dirs->findItems("..", Qt::MatchExactly).front());
    QCOMPARE(QString::fromStdString(s->dialog.folder), path("data"));
  }

  void okReadsTheSelectedSpectrum() {
    ge::showChooser(*s);
    auto* ok = child<QPushButton>("OKButton");
    QTest::mouseClick(ok, Qt::LeftButton);  // nothing selected: the window waits
    QVERIFY(window->isVisible());
    QVERIFY(op->shown.empty());

    child<QListWidget>("File1")->setCurrentRow(0);
    QCOMPARE(s->dialog.selected, std::string("a.spm"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QCOMPARE(QString::fromStdString(s->form.controls.caption("Text1")), path("data") + "/");
    QCOMPARE(s->form.controls.caption("Text2"), std::string("a.spm"));
    QCOMPARE(s->st.chancount, 5);
  }

  void doubleClickOnAFileIsOk() {
    ge::showChooser(*s);
    auto* files = child<QListWidget>("File1");
    emit files->itemActivated(files->findItems("B.SPM", Qt::MatchExactly).front());
    QVERIFY(!window->isVisible());
    QCOMPARE(s->st.chancount, 3);
  }

  void anaFileRunsTheBatch() {
    ge::fileanal(*s);
    QCOMPARE(texts(child<QListWidget>("File1")), QStringList{"x.ana"});
    child<QListWidget>("File1")->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>("OKButton"), Qt::LeftButton);
    QCOMPARE(s->st.anafile, std::string("x.ana"));
    QCOMPARE(s->form.controls.caption("Label8"), std::string("x.ana"));
    QVERIFY(QFile::exists(path("data/fitres.txt")));
    QVERIFY(QFile::exists(path("data/fres_exc.txt")));
  }

  void cancelHidesOnly() {
    ge::showChooser(*s);
    child<QListWidget>("File1")->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>("CancelButton"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    QCOMPARE(s->st.chancount, 0);
    QCOMPARE(s->form.controls.caption("Text2"), std::string());
  }

  void pictureButtonsStoreAndRestoreTheOwnFolder() {
    ge::showChooser(*s);
    QTest::mouseClick(child<QPushButton>("Command3"), Qt::LeftButton);
    QFile stored(path("prog/mappanev.txt"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(stored.readAll()), QStringLiteral("/\n") + path("data") + "\n");

    QTest::mouseClick(child<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(s->dialog.folder), path("desk"));
    QCOMPARE(child<QLabel>("FolderPath")->text(), path("desk"));
    QTest::mouseClick(child<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(s->dialog.folder), path("data"));
    QCOMPARE(texts(child<QListWidget>("File1")), (QStringList{"a.spm", "B.SPM"}));

    QVERIFY(QFile::remove(path("prog/mappanev.txt")));
    QTest::mouseClick(child<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(op->messages().size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(op->messages()[0]), QString::fromUtf8(ge::kMappanevHelp));
  }

  // The whole road on the desktop: the menu item opens the chooser through
  // the main window's hook, OK on the ana file runs the batch, and the main
  // window shows the file name in green when it has ended.
  void anaFileFromTheMainWindow() {
    cleanupWindowOnly();
    ge::gui::QtOperator qtop;
    ge::ScriptedOperator script;
    qtop.setScript(&script);
    auto session = ge::makeSession(qtop, clock);
    ge::startup(*session);
    session->dialog.places = s->dialog.places;
    session->dialog.folder = path("data").toStdString();
    ge::gui::MainWindow main(*session, qtop);
    main.show();
    QVERIFY(ge::runCommand(*session, "fileanal"));
    auto* chooser = main.findChild<ge::gui::FileChooserWindow*>("Dialog");
    QVERIFY(chooser);
    QVERIFY(chooser->isVisible());
    auto* files = chooser->findChild<QListWidget*>("File1");
    QCOMPARE(texts(files), QStringList{"x.ana"});
    files->setCurrentRow(0);
    QTest::mouseClick(chooser->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    QVERIFY(!chooser->isVisible());
    auto* label8 = main.findChild<QLabel*>("Label8");
    QVERIFY(label8);
    QCOMPARE(label8->text(), QStringLiteral("x.ana"));
    QCOMPARE(label8->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
    QVERIFY(QFile::exists(path("data/fitres.txt")));
  }

  // Renders the window for the README (and for a look at the picture buttons).
  void screenshot() {
    const QByteArray out = qgetenv("GAMMAEVAL_CHOOSER_SCREENSHOT");
    if (out.isEmpty()) QSKIP("set GAMMAEVAL_CHOOSER_SCREENSHOT to a .png path to render the window");
    window->show();
    QTest::qWait(50);
    QVERIFY(window->grab().save(QString::fromLocal8Bit(out)));
  }

 private:
  void cleanupWindowOnly() {
    op->window = nullptr;
    window.reset();
  }
  QString path(const char* rel) const { return tmp->path() + "/" + rel; }
  template <class W>
  W* child(const char* name) const {
    W* w = window->findChild<W*>(QString::fromUtf8(name));
    if (!w) qFatal("no child %s", name);
    return w;
  }

  std::unique_ptr<QTemporaryDir> tmp;
  std::unique_ptr<WindowOperator> op;
  ge::FixedClock clock{std::tm{}};
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::FileChooserWindow> window;
};

QTEST_MAIN(FileChooserWindowTest)
#include "file_chooser_test.moc"
