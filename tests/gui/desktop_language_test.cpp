// Languages on the desktop: Qt's own buttons follow the chosen language where
// Qt has a translation (Hungarian: Igen/Nem), the layout stays left to right,
// and the desktop's added texts are Hungarian for language 1 and English for
// the other six.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "gui/shell/desktop_texts.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui/shell/qt_translations.h"
#include "gui_test_support.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

using ge::gui::Txt;

namespace {

// The texts of a Yes/No box's buttons as Qt makes them now.
QPair<QString, QString> yesNoTexts() {
  QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
  return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
}

}  // namespace

class DesktopLanguageTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;

  void flag(int button) {
    QTest::mouseClick(w->findChild<QPushButton*>(QString("Command%1").arg(button)), Qt::LeftButton);
  }

 private slots:
  void initTestCase() { ge::gui::testing::isolateSettings(); }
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

  void qtButtonsFollowTheLanguage() {
    // Language 1 from start-up, though the captions are still the design ones.
    QCOMPARE(yesNoTexts(), qMakePair(QString("&Igen"), QString("&Nem")));
    flag(12);  // English
    QCOMPARE(yesNoTexts(), qMakePair(QString("&Yes"), QString("&No")));
    flag(16);  // Spanish
    QCOMPARE(yesNoTexts().first, QString::fromUtf8("&Sí"));
    flag(15);  // Swahili: Qt has none, so English
    QCOMPARE(yesNoTexts().first, QString("&Yes"));
    flag(17);  // Russian
    QCOMPARE(yesNoTexts().first, QString::fromUtf8("&Да"));
    flag(18);  // Arabic: translated buttons, but the windows stay left to right
    QVERIFY(yesNoTexts().first != QString("&Yes"));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(w->layoutDirection(), Qt::LeftToRight);
    w->findChild<QAction*>("hung")->trigger();
    QCOMPARE(yesNoTexts().first, QString("&Igen"));
  }

  void theExitQuestionHasIgenAndNem() {
    op.setScript(nullptr);
    QString yes, no;
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      yes = box->button(QMessageBox::Yes)->text();
      no = box->button(QMessageBox::No)->text();
      box->button(QMessageBox::No)->click();
    });
    w->findChild<QAction*>("progvege")->trigger();
    QCOMPARE(yes, QString("&Igen"));
    QCOMPARE(no, QString("&Nem"));
    QVERIFY(w->isVisible());
  }

  void aMissingTranslationLeavesQtEnglish() {
    QTemporaryDir empty;
    ge::gui::QtTranslations t;
    t.setFolder(empty.path());
    // The window's own translator is removed for the check.
    w.reset();
    QVERIFY(!t.follow(1));
    QCOMPARE(yesNoTexts().first, QString("&Yes"));
  }

  void localesOfTheSevenLanguages() {
    const char* expected[] = {"hu", "", "pt_BR", "", "es", "ru", "ar"};
    for (int lang = 1; lang <= 7; ++lang)
      QCOMPARE(ge::gui::qtLocaleOf(lang), QString::fromLatin1(expected[lang - 1]));
  }

  void addedTextsAreHungarianOrEnglish() {
    for (int i = 0; i < static_cast<int>(Txt::Count_); ++i) {
      const auto t = static_cast<Txt>(i);
      QVERIFY2(ge::gui::hasHungarian(t), qPrintable(QString::number(i)));
      const QString english = ge::gui::say(t, 2);
      QVERIFY(!english.isEmpty());
      for (int lang = 3; lang <= 7; ++lang) QCOMPARE(ge::gui::say(t, lang), english);
      // Placeholders agree, so .arg() fills both alike.
      const QString hungarian = ge::gui::say(t, 1);
      for (const char* p : {"%1", "%2", "%3"})
        QCOMPARE(hungarian.contains(QLatin1String(p)), english.contains(QLatin1String(p)));
    }
  }

  void addedMenusFollowTheLanguage() {
    QCOMPARE(w->findChild<QAction*>("openSpectrum")->text(), QString::fromUtf8("Spektrum megnyitása…"));
    QCOMPARE(w->findChild<QMenu*>("compare")->title(), QString::fromUtf8("Összehasonlítás"));
    flag(12);
    QCOMPARE(w->findChild<QAction*>("openSpectrum")->text(), QString::fromUtf8("Open spectrum…"));
    QCOMPARE(w->findChild<QMenu*>("compare")->title(), QString("Compare"));
    flag(13);
    QCOMPARE(w->findChild<QMenu*>("compare")->title(), QString("Compare"));
    // The program's own captions are the language table's, untouched.
    QCOMPARE(w->findChild<QMenu*>("adatok")->title(), QString("Dados"));
    // The additions come after the program's items, which keep their order.
    const QList<QAction*> items = w->findChild<QMenu*>("adatok")->actions();
    QCOMPARE(items[0]->objectName(), QString("adatbe"));
    QCOMPARE(items[1]->objectName(), QString("ohfilebe"));
    // The menu bar keeps "Vége" last.
    const QList<QAction*> bar = w->menuBar()->actions();
    QCOMPARE(bar.back()->objectName(), QString("progvege"));
  }
};

QTEST_MAIN(DesktopLanguageTest)
#include "desktop_language_test.moc"
