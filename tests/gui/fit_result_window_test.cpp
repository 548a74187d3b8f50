// The fit result window on the desktop: a real fit fills it, its buttons run
// the window's commands, and its picture shows what the fit drew.
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <memory>

#include "gui/display/fit_result_window.h"
#include "gui_test_support.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"

namespace {

int countPixels(const QImage& img, QColor colour) { return ge::gui::testing::countPixels(img, colour, 60); }

using WindowOperator = ge::gui::testing::ForwardingOperator<ge::gui::FitResultWindow, ge::Window::FitResult>;

}  // namespace

class FitResultWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    op = std::make_unique<WindowOperator>();
    s = ge::makeSession(*op, clock);
    s->st.chancount = 1024;
    s->st.nchan = 1024;
    // Background 40 falling slowly, a peak of sigma 3 at channel 500.
    for (int i = 1; i <= 1024; ++i) {
      const double t = (i - 500) / 3.0;
      s->st.spektrum[static_cast<size_t>(i)] =
          static_cast<int32_t>(std::lround(60 - 0.02 * i + 800 * std::exp(-0.5 * t * t)));
    }
    s->st.aa = 0.5;
    s->st.bb = 2;
    s->st.specnev = "szintetikus.spm";
    window = std::make_unique<ge::gui::FitResultWindow>(*s, nullptr);
    op->window = window.get();
    // A channel-range fit as "Manual-csatona" sets it up.
    s->st.tartszam = 1;
    s->st.akttart = 0;
    s->st.kevtilt = 0;
    ge::TartRecord& r = s->st.tart[1];
    r.xk = 470;
    r.xv = 530;
    r.cim = "Manual";
    r.tipus = 3;
  }
  void cleanup() {
    op->window = nullptr;
    window.reset();
    s.reset();
    op.reset();
  }

  void fitFillsTheTwelveTexts() {
    ge::tartfit(*s, 1);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString::fromUtf8("Illesztés eredménye"));
    struct Expect {
      const char* label;
      const char* prefix;
      const char* suffix;
    };
    const Expect expected[] = {
        {"Label7", "Ter= ", ""},       {"Label11", "Hiba-ter ", ""}, {"Label5", "Sig= ", "#"},
        {"Label3", "Pos= ", ""},       {"Label12", "Energia= ", " keV"},
        {"Label8", "", ""},            {"Label4", "Manual", ""},    {"Label9", "chi2= ", ""},
        {"Label10", "", ""},           {"Label13", "STer= ", ""},   {"Label14", "Ster-h ", ""},
        {"Label15", "szintetikus.spm", ""},
    };
    for (const Expect& e : expected) {
      auto* label = window->findChild<QLabel*>(e.label);
      QVERIFY2(label, e.label);
      const QString text = label->text();
      QCOMPARE(text, QString::fromStdString(s->fitwin.controls.caption(e.label)));
      QVERIFY2(text.startsWith(QString::fromUtf8(e.prefix)), qPrintable(text));
      QVERIFY2(text.endsWith(QString::fromUtf8(e.suffix)), qPrintable(text));
      QVERIFY2(text != QString::fromUtf8(e.label), e.label);  // not the design caption
    }
    // Centroid 500 at 0.5 keV per channel + 2 keV.
    QCOMPARE(window->findChild<QLabel*>("Label3")->text(), QStringLiteral("Pos= 500.00"));
    QCOMPARE(window->findChild<QLabel*>("Label12")->text(), QStringLiteral("Energia= 252.00 keV"));
    const QString end = window->findChild<QLabel*>("Label8")->text();
    QVERIFY2(end == QString::fromStdString(s->st.fitmsg[2]) || end == QString::fromStdString(s->st.fitmsg[4]),
             qPrintable(end));  // converged
    QCOMPARE(window->findChild<QLabel*>("Label6")->text(), QStringLiteral("850"));
  }

  void endButtonsMoveTheRegionAndRefit() {
    ge::tartfit(*s, 1);
    const ge::TartRecord& r = s->st.tart[1];
    const int xv = r.xv;
    auto click = [&](const char* name) {
      auto* b = window->findChild<QPushButton*>(name);
      QVERIFY2(b, name);
      QTest::mouseClick(b, Qt::LeftButton);
    };
    const int before = op->notices;
    click("Command7");  // "<--10": upper end 10 left, no widening
    QCOMPARE(int(r.xv), xv - 10);
    QVERIFY(op->notices > before);
    QCOMPARE(window->findChild<QLabel*>("Label2")->text(), QString::number(xv - 10));

    // Shrink the lower end until the region is 20 channels wide; the next
    // press is refused and changes nothing.
    while (r.xk + 10 < r.xv - 10) click("Command6");
    const int xk = r.xk;
    const int notices = op->notices;
    click("Command6");
    QCOMPARE(int(r.xk), xk);
    QCOMPARE(op->notices, notices);

    click("Command1");  // "O.K.": the only region of the run, the window goes
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(int(s->st.akttart), 1);
  }

  void pictureShowsCirclesCurveAndZeroLine() {
    ge::tartfit(*s, 1);
    QTRY_VERIFY(window->isVisible());
    const QImage img = window->findChild<QWidget*>("Picture1")->grab().toImage();
    QVERIFY(countPixels(img, QColor(128, 0, 0)) > 100);  // circles, 0x000080
    QVERIFY(countPixels(img, QColor(255, 128, 0)) > 50); // zero line, 0x0080FF
    QVERIFY(countPixels(img, QColor(0, 0, 0)) > 100); // curve and net-area window
    const QString path = QDir(QDir::tempPath()).filePath("gammaeval_fit_result_window.png");
    QVERIFY(window->grab().save(path));
    qInfo("fit result window rendered to %s", qPrintable(path));
  }

  void closingOnlyHides() {
    ge::tartfit(*s, 1);
    QTRY_VERIFY(window->isVisible());
    window->close();
    QVERIFY(!s->fitwin.visible);
    // The next fit shows the same window again.
    ge::tartfit(*s, 1);
    QTRY_VERIFY(window->isVisible());
  }

 private:
  ge::FixedClock clock{std::tm{}};
  std::unique_ptr<WindowOperator> op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::FitResultWindow> window;
};

QTEST_MAIN(FitResultWindowTest)
#include "fit_result_window_test.moc"
