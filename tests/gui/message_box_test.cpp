// The desktop's message boxes are plain: the text and the buttons, without
// the information or question icon a platform box would add.
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "gui/shell/qt_operator.h"

class MessageBoxTest : public QObject {
  Q_OBJECT

 private:
  // Runs `show` and, once its box is up, notes the box's icon and buttons
  // and presses `press`.
  template <class Show>
  void inspect(Show show, QMessageBox::StandardButton press) {
    icon = QMessageBox::Question;
    buttons = {};
    text.clear();
    QTimer::singleShot(0, this, [this, press] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      icon = box->icon();
      buttons = box->standardButtons();
      text = box->text();
      box->button(press)->click();
    });
    show();
  }

  QMessageBox::Icon icon = QMessageBox::Question;
  QMessageBox::StandardButtons buttons;
  QString text;

 private slots:
  void everyBoxIsPlain() {
    ge::gui::QtOperator op;
    inspect([&] { op.message("nem ismert fajltípus"); }, QMessageBox::Ok);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(text, QString::fromUtf8("nem ismert fajltípus"));

    bool answer = true;
    inspect([&] { answer = op.okCancel("ok = Illesztés vége, cancel=egész ana-nak vége"); }, QMessageBox::Cancel);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY(!answer);

    inspect([&] { answer = op.yesNo("Kilépés?"); }, QMessageBox::Yes);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(answer);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
