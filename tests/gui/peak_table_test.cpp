// The desktop's automatic analysis: the menu item analyses the shown
// spectrum, marks the found peaks on the main plot with their nuclides and
// lists them in the peak table; the table sorts, a click shows the peak in
// the main plot, and it copies as tab-separated text. A refused analysis is
// told and changes nothing; a newly read spectrum clears the marks.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "../engine/analysis_support.h"
#include "engine/analysis/synthetic_spectrum.h"
#include "gui/analysis/analysis_texts.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/peak_table_window.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/display/main_plot.h"
#include "program/display/view_commands.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

using ge::gui::PeakTableWindow;

namespace {

constexpr double kGain = 0.5, kOffset = 0.3;

// Cs-137, Co-60 and K-40 on a falling continuum, 4096 channels of 0.5 keV.
std::vector<int32_t> knownLines() {
  ge::SyntheticSpectrumRecipe r;
  r.channels = 4096;
  r.gainKevPerChannel = kGain;
  r.offsetKev = kOffset;
  r.fwhmW0 = 1.0;
  r.fwhmW1 = 2.2e-3;
  r.comptonPerPeakCount = 1;
  r.lines = {{661.657, 40000}, {1173.228, 20000}, {1332.492, 18000}, {1460.822, 15000}};
  r.seed = 17;
  return ge::syntheticSpectrum(r);
}

// Where the grabbed pictures go, to be looked at.
QString picturePath(const char* name) { return QDir(QDir::tempPath()).filePath(QString::fromLatin1(name)); }

}  // namespace

class PeakTableTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;

  void load(const std::vector<int32_t>& counts, double aa, double bb) {
    for (std::size_t i = 0; i < counts.size(); ++i) s->st.spektrum[i + 1] = counts[i];
    s->st.chancount = static_cast<int32_t>(counts.size());
    s->st.nchan = static_cast<int16_t>(counts.size());
    s->st.aa = aa;
    s->st.bb = bb;
    s->st.cc = 0;
    s->form.xkezd = 0;
    s->form.xveg = static_cast<double>(counts.size());
    s->form.rangeSet = true;
    s->form.betoltve = 1;
    ge::rajzolfgv(*s);
  }
  ge::gui::AnalysisView& view() { return *w->analysis(); }
  PeakTableWindow* table() { return view().table(); }
  void analyse() { w->findChild<QAction*>("analyzeSpectrum")->trigger(); }
  int rowAt(double energy) {
    QTableWidget* t = table()->table();
    for (int row = 0; row < t->rowCount(); ++row)
      if (std::abs(t->item(row, PeakTableWindow::Energy)->data(Qt::UserRole + 2).toDouble() - energy) < 1) return row;
    return -1;
  }

 private slots:
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    load(knownLines(), kGain, kOffset);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  void cleanup() {
    w.reset();
    s.reset();
  }

  void menuItemMarksThePeaksAndListsThem() {
    analyse();
    QVERIFY(script.messages().empty());
    const ge::AnalysisResult* r = view().result();
    QVERIFY(r);
    QCOMPARE(r->calibration.source, ge::CalibrationSource::Given);
    QVERIFY(table() && table()->isVisible());
    QCOMPARE(table()->table()->rowCount(), static_cast<int>(r->peaks.size()));
    QCOMPARE(view().markers().count(), static_cast<int>(r->peaks.size()));
    // Every line is found, marked with its nuclide and listed with it.
    const QStringList labels = view().markers().labels();
    for (const char* n : {"Cs-137", "Co-60", "K-40"}) QVERIFY2(labels.contains(n), n);
    for (double e : {661.657, 1173.228, 1332.492, 1460.822}) {
      const int row = rowAt(e);
      QVERIFY2(row >= 0, qPrintable(QString::number(e)));
      QVERIFY(!table()->table()->item(row, PeakTableWindow::Nuclide)->text().isEmpty());
      QVERIFY(table()->table()->item(row, PeakTableWindow::Significance)->text().toDouble() > 10);
    }
    QVERIFY(table()->findChild<QLabel*>("analysisSummary")->text().contains("Cs-137"));

    ge::gui::SpectrumPlot* plot = w->plot();
    plot->replot();
    QVERIFY(plot->grab().save(picturePath("gammaeval_peak_marks.png")));
    QVERIFY(table()->grab().save(picturePath("gammaeval_peak_table.png")));
    // The marks are drawn in their own colour.
    QVERIFY(ge::gui::testing::countPixels(plot->grab().toImage(), QColor(0xb0, 0x30, 0x60), 60) > 50);
  }

  void columnsSortByTheirNumbers() {
    analyse();
    QTableWidget* t = table()->table();
    QVERIFY(t->rowCount() >= 4);
    const struct {
      int column;
      Qt::SortOrder order;
    } cases[] = {{PeakTableWindow::Energy, Qt::DescendingOrder},
                 {PeakTableWindow::Area, Qt::AscendingOrder},
                 {PeakTableWindow::Significance, Qt::DescendingOrder},
                 {PeakTableWindow::Energy, Qt::AscendingOrder}};
    for (const auto& c : cases) {
      t->horizontalHeader()->setSortIndicator(c.column, c.order);
      for (int row = 1; row < t->rowCount(); ++row) {
        const double a = t->item(row - 1, c.column)->data(Qt::UserRole + 2).toDouble();
        const double b = t->item(row, c.column)->data(Qt::UserRole + 2).toDouble();
        QVERIFY2(c.order == Qt::AscendingOrder ? a <= b : a >= b, qPrintable(QString("column %1 row %2").arg(c.column).arg(row)));
      }
    }
    // After sorting a row still leads to its own peak.
    const int row = rowAt(1460.822);
    const int peak = table()->peakOfRow(row);
    QVERIFY(std::abs(view().result()->peaks[static_cast<std::size_t>(peak)].energy - 1460.822) < 1);
  }

  void clickOnARowShowsItsPeak() {
    analyse();
    QTableWidget* t = table()->table();
    t->horizontalHeader()->setSortIndicator(PeakTableWindow::Energy, Qt::DescendingOrder);
    for (double e : {661.657, 1460.822}) {
      const int row = rowAt(e);
      QVERIFY(row >= 0);
      const QRect cell = t->visualItemRect(t->item(row, PeakTableWindow::Nuclide));
      QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
      const double channel = (e - kOffset) / kGain;
      QVERIFY2(s->form.xkezd < channel && s->form.xveg > channel,
               qPrintable(QString("%1..%2").arg(s->form.xkezd).arg(s->form.xveg)));
      // Zoomed to the peak: a few tens of channels, not the whole spectrum.
      QVERIFY(s->form.xveg - s->form.xkezd < 80);
      QCOMPARE(s->form.yfaktor, 1.0);
    }
    w->plot()->replot();
    QVERIFY(w->plot()->grab().save(picturePath("gammaeval_peak_zoom.png")));
  }

  void copyGivesTabSeparatedRowsAsShown() {
    analyse();
    QTableWidget* t = table()->table();
    t->horizontalHeader()->setSortIndicator(PeakTableWindow::Energy, Qt::DescendingOrder);
    QApplication::clipboard()->clear();
    table()->findChild<QPushButton*>("copyPeakTable")->click();
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), t->rowCount() + 1);
    QCOMPARE(lines[0].split('\t').size(), static_cast<int>(PeakTableWindow::ColumnCount));
    QVERIFY(lines[0].startsWith(ge::gui::say(ge::gui::AnalysisTxt::ColumnEnergy, s->st.nyelv)));
    double previous = 1e300;
    for (int i = 1; i < lines.size(); ++i) {
      const QStringList cells = lines[i].split('\t');
      QCOMPARE(cells.size(), static_cast<int>(PeakTableWindow::ColumnCount));
      bool ok = false;
      const double energy = cells[0].toDouble(&ok);  // a decimal point, whatever the locale
      QVERIFY(ok);
      QVERIFY(energy <= previous);
      previous = energy;
      cells[1].toDouble(&ok);
      QVERIFY(ok);
    }
    QVERIFY(lines.join('\n').contains("K-40"));
  }

  // A spectrum that cannot be calibrated from the natural lines is refused
  // with the reason; the marks and the table of the analysis before stay.
  void refusalIsToldAndChangesNothing() {
    analyse();
    const int marks = view().markers().count();
    const int rows = table()->table()->rowCount();
    const QString text = table()->tabSeparatedText();
    load(std::vector<int32_t>(2048, 50), 1, 0);  // flat, uncalibrated
    analyse();
    QCOMPARE(script.messages().size(), std::size_t(1));
    QVERIFY(QString::fromStdString(script.messages()[0]).contains("calibration"));
    QCOMPARE(view().markers().count(), marks);
    QCOMPARE(table()->table()->rowCount(), rows);
    QCOMPARE(table()->tabSeparatedText(), text);
  }

  // A measured germanium spectrum (the kelp sample's counts, read from an
  // spm file) shown without a calibration: the calibration is found from the
  // natural lines and the natural nuclides are marked. With the vendor's
  // calibration in force that one is used. Reading another spectrum removes
  // the marks and empties the table.
  void measuredSpectrum() {
    const auto counts = ge::test::readSpeCounts(ge::test::analysisData("mendocino.spe"));
    QCOMPARE(counts.size(), std::size_t(8192));
    QTemporaryDir dir;
    const auto spmFile = [&](const char* name, const std::vector<int32_t>& c) {
      std::string text = std::to_string(c.size()) + "\n";
      for (int32_t v : c) text += std::to_string(v) + "\n";
      const QString path = dir.filePath(QString::fromLatin1(name));
      ge::testing::spit(path.toStdString(), text);
      return path;
    };
    QVERIFY(w->openSpectrum(spmFile("mendocino.spm", counts)));
    // The start-up calibration (a read keeps the one in force).
    s->st.aa = 1;
    s->st.bb = 0;
    s->st.cc = 0;
    analyse();
    QVERIFY2(script.messages().empty(), script.messages().empty() ? "" : script.messages()[0].c_str());
    QCOMPARE(view().result()->calibration.source, ge::CalibrationSource::Auto);
    QVERIFY(std::abs(view().result()->calibration.aa - 0.3784) < 0.0004);
    QVERIFY(s->st.uncalibrated());  // the program's calibration is not touched
    const QStringList labels = view().markers().labels();
    for (const char* n : {"K-40", "Bi-214", "Pb-214", "Tl-208", "Pb-212", "Ac-228"}) QVERIFY2(labels.contains(n), n);
    for (const char* n : {"Cs-134", "Mn-54", "Eu-152"}) QVERIFY2(!labels.contains(n), n);
    w->plot()->replot();
    // Crowded labels give way to the more significant peaks; K-40's is written.
    const QStringList written = view().markers().writtenLabels();
    QVERIFY(written.contains("K-40"));
    QVERIFY(written.size() < labels.size());
    QVERIFY(w->plot()->grab().save(picturePath("gammaeval_peak_marks_mendocino.png")));
    table()->resize(720, 560);
    QVERIFY(table()->grab().save(picturePath("gammaeval_peak_table_mendocino.png")));
    // The first rows are the lowest energies until the user sorts otherwise.
    QVERIFY(table()->table()->item(0, PeakTableWindow::Energy)->data(Qt::UserRole + 2).toDouble() <
            table()->table()->item(1, PeakTableWindow::Energy)->data(Qt::UserRole + 2).toDouble());

    // The vendor's calibration, E = 0.378444 (ch - 1) keV, in force.
    s->st.aa = 0.378444;
    s->st.bb = -0.378444;
    analyse();
    QCOMPARE(view().result()->calibration.source, ge::CalibrationSource::Given);
    const int row = rowAt(1460.82);
    QVERIFY(row >= 0);
    QCOMPARE(table()->table()->item(row, PeakTableWindow::Nuclide)->text(), QString("K-40"));
    ge::viewChannels(*s, 450, 1850);
    QApplication::processEvents();
    w->plot()->replot();
    QVERIFY(w->grab().save(picturePath("gammaeval_peak_marks_window.png")));

    QVERIFY(w->openSpectrum(spmFile("masik.spm", std::vector<int32_t>(1024, 100))));
    QCOMPARE(view().markers().count(), 0);
    QCOMPARE(table()->table()->rowCount(), 0);
    QVERIFY(!view().result());
  }

  void everyTextHasItsHungarianForm() {
    for (int i = 0; i < static_cast<int>(ge::gui::AnalysisTxt::Count_); ++i)
      QVERIFY(ge::gui::hasHungarian(static_cast<ge::gui::AnalysisTxt>(i)));
    QCOMPARE(ge::gui::say(ge::gui::AnalysisTxt::ColumnNuclide, 1), QString::fromUtf8("Nuklid"));
    QCOMPARE(ge::gui::say(ge::gui::AnalysisTxt::ColumnNuclide, 2), QString("Nuclide"));
  }
};

QTEST_MAIN(PeakTableTest)
#include "peak_table_test.moc"
