// The plots' additions: the energy axis of a calibrated spectrum (ticks at
// round energies placed at their channels, channels on the top axis), axis
// titles in the chosen language, a compared spectrum with its difference,
// the fit plot's axes and residuals, the fit window's extra values, and
// pictures of both plots.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <cmath>
#include <memory>
#include <random>

#include "../program/faulty_file_system.h"
#include "gui/display/calibrated_axis.h"
#include "gui/display/comparison.h"
#include "gui/display/fit_extras.h"
#include "gui/display/fit_result_window.h"
#include "gui/display/plot_export.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "gui_test_support.h"
#include "program/display/main_plot.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

using ge::gui::AxisCalibration;
using ge::gui::EnergyTicker;

namespace {

// Ticks and labels an axis ticker makes for a channel range.
struct Ticks {
  QVector<double> at;
  QVector<double> sub;
  QVector<QString> labels;
};
Ticks ticksOf(EnergyTicker& t, double lo, double hi) {
  Ticks r;
  t.generate(QCPRange(lo, hi), QLocale::c(), 'g', 6, r.at, &r.sub, &r.labels);
  return r;
}

// A Gaussian peak on a sloping background with Poisson counts.
void poissonPeak(ge::AnalysisState& st, int channels, double area, double centre, double sigma,
                 double b1, double b0, std::mt19937_64& rng) {
  for (int i = 1; i <= channels; ++i) {
    const double t = (i - centre) / sigma;
    const double mean = area * std::exp(-0.5 * t * t) / (2.50662827 * sigma) + b1 * i + b0;
    st.spektrum[static_cast<size_t>(i)] = std::poisson_distribution<int32_t>(mean)(rng);
  }
  st.chancount = channels;
  st.nchan = static_cast<int16_t>(channels);
}

// Fits one region as "Manual-csatona" does.
ge::FitOutcome fitRegion(ge::Session& s, int lo, int hi) {
  s.st.tartszam = 1;
  s.st.akttart = 0;
  s.st.kevtilt = 0;
  ge::TartRecord& r = s.st.tart[1];
  r.xk = static_cast<int16_t>(lo);
  r.xv = static_cast<int16_t>(hi);
  r.cim = "Manual";
  r.tipus = 3;
  return ge::tartfit(s, 0);
}


}  // namespace

class DesktopPlotTest : public QObject {
  Q_OBJECT

 private:
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;

  void loadSpectrum(int channels) {
    for (int i = 1; i <= channels; ++i) {
      const double t = (i - 0.6 * channels) / 6.0;
      s->st.spektrum[static_cast<size_t>(i)] =
          static_cast<int32_t>(400 * std::exp(-i / 900.0) + 30 + 900 * std::exp(-0.5 * t * t));
    }
    s->st.chancount = channels;
    s->st.nchan = static_cast<int16_t>(channels);
    s->form.xkezd = 0;
    s->form.xveg = channels;
    s->form.rangeSet = true;
    s->form.betoltve = 1;
    ge::rajzolfgv(*s);
  }

 private slots:
  void initTestCase() { ge::gui::testing::isolateSettings(); }
  void init() {
    script = ge::ScriptedOperator{};
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    loadSpectrum(2048);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }
  void cleanup() {
    w.reset();
    s.reset();
  }

  // Ticks at round energies, each at the channel of its energy, in channel
  // order, for rising, falling and curved calibrations.
  void energyTicksSitAtTheirChannels_data() {
    QTest::addColumn<double>("aa");
    QTest::addColumn<double>("bb");
    QTest::addColumn<double>("cc");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::newRow("0.5 keV/ch") << 0.5 << 2.0 << 0.0 << 0.0 << 4096.0;
    QTest::newRow("0.3363 keV/ch + quadratic") << 0.3363 << 1.2 << 2e-6 << 100.0 << 8000.0;
    QTest::newRow("falling") << -0.25 << 3000.0 << 0.0 << 0.0 << 2048.0;
    QTest::newRow("narrow zoom") << 0.7 << 0.0 << 0.0 << 870.0 << 873.0;
    QTest::newRow("xds degrees") << 0.02 << 9.98 << 0.0 << 0.0 << 3000.0;
  }
  void energyTicksSitAtTheirChannels() {
    QFETCH(double, aa);
    QFETCH(double, bb);
    QFETCH(double, cc);
    QFETCH(double, lo);
    QFETCH(double, hi);
    EnergyTicker t;
    AxisCalibration c{aa, bb, cc, true, false};
    t.setCalibration(c);
    const Ticks r = ticksOf(t, lo, hi);
    QVERIFY(r.at.size() >= 3);
    QVERIFY(r.at.size() <= 20);
    QCOMPARE(r.labels.size(), r.at.size());
    for (int i = 0; i < r.at.size(); ++i) {
      QVERIFY(r.at[i] >= lo - 1e-6 && r.at[i] <= hi + 1e-6);
      if (i > 0) QVERIFY(r.at[i] > r.at[i - 1]);
      // The label is the energy at the tick's channel.
      const double e = c.energyAt(r.at[i]);
      QVERIFY2(std::abs(r.labels[i].toDouble() - e) < 1e-6 * std::max(1.0, std::abs(e)),
               qPrintable(r.labels[i] + " vs " + QString::number(e, 'g', 12)));
    }
    // Round energies: all labels share one step.
    const double step = std::abs(r.labels[1].toDouble() - r.labels[0].toDouble());
    for (int i = 2; i < r.labels.size(); ++i)
      QVERIFY(std::abs(std::abs(r.labels[i].toDouble() - r.labels[i - 1].toDouble()) - step) < 1e-6 * step);
    for (double sub : r.sub) QVERIFY(sub >= lo - 1e-6 && sub <= hi + 1e-6);
  }

  void aTurningCalibrationFallsBackToChannelTicks() {
    EnergyTicker t;
    // The parabola turns at channel 1000 inside the range.
    t.setCalibration(AxisCalibration{1.0, 0.0, -0.0005, true, false});
    const Ticks r = ticksOf(t, 0, 2000);
    QVERIFY(!r.at.isEmpty());
    for (int i = 0; i < r.at.size(); ++i)
      QVERIFY(std::abs(r.labels[i].toDouble() - t.calibration().energyAt(r.at[i])) < 0.01);
  }

  // A stored offset of 1e19 keV once pushed 859 million sub-ticks (6 GB and
  // growing) and froze the window; now the work is bounded whatever the
  // calibration, and one that puts the spectrum beyond any energy is drawn
  // in channels.
  void absurdCalibrationsDrawBoundedAxes_data() {
    QTest::addColumn<double>("aa");
    QTest::addColumn<double>("bb");
    QTest::addColumn<bool>("inChannels");  // the spectrum lies beyond any energy
    QTest::newRow("offset 1e19 keV") << 1.0 << 1e19 << true;
    QTest::newRow("offset -1e19 keV") << 1.0 << -1e19 << true;
    QTest::newRow("gain 1e8 keV per channel") << 1e8 << 0.0 << true;
    QTest::newRow("gain 1e300 keV per channel") << 1e300 << 0.0 << true;
    // Flat at 1000 keV: sane energies, but no round energy between them.
    QTest::newRow("gain 1e-300 keV per channel") << 1e-300 << 1000.0 << false;
  }
  void absurdCalibrationsDrawBoundedAxes() {
    QFETCH(double, aa);
    QFETCH(double, bb);
    QFETCH(bool, inChannels);
    EnergyTicker t;
    t.setCalibration(AxisCalibration{aa, bb, 0, true, false});
    for (const auto& [lo, hi] : {std::pair{0.0, 8192.0}, std::pair{-1e6, 1e6}, std::pair{4000.0, 4000.5}}) {
      const Ticks r = ticksOf(t, lo, hi);
      QVERIFY(r.at.size() <= 1000);
      QVERIFY(r.sub.size() <= 10000);
      QCOMPARE(r.labels.size(), r.at.size());
    }
    ge::AnalysisState st;
    st.chancount = 8192;
    st.aa = aa;
    st.bb = bb;
    st.cc = 0;
    QCOMPARE(ge::gui::axisCalibrationOf(st).calibrated, !inChannels);
  }

  void decimalsShowTheStepExactly() {
    QCOMPARE(EnergyTicker::decimalsFor(50), 0);
    QCOMPARE(EnergyTicker::decimalsFor(0.5), 1);
    QCOMPARE(EnergyTicker::decimalsFor(0.25), 2);
    QCOMPARE(EnergyTicker::decimalsFor(2e-3), 3);
  }

  void axesFollowTheCalibrationAndTheLanguage() {
    ge::gui::SpectrumPlot* plot = w->plot();
    QCOMPARE(plot->xAxis->label(), QString("Csatorna"));  // Hungarian from start-up
    QCOMPARE(plot->yAxis->label(), QString::fromUtf8("Beütésszám"));
    QVERIFY(!plot->xAxis2->visible());

    s->st.aa = 0.5;
    s->st.bb = 2;
    ge::rajzolfgv(*s);
    QCOMPARE(plot->xAxis->label(), QString("Energia (keV)"));
    QVERIFY(plot->xAxis2->visible());
    QCOMPARE(plot->xAxis2->label(), QString("Csatorna"));
    // The coordinates stay channels: the top axis spans the same range.
    QCOMPARE(plot->xAxis2->range().lower, plot->xAxis->range().lower);
    QCOMPARE(plot->xAxis2->range().upper, plot->xAxis->range().upper);

    QTest::mouseClick(w->findChild<QPushButton*>("Command12"), Qt::LeftButton);  // English
    QCOMPARE(plot->xAxis->label(), QString("Energy (keV)"));
    QCOMPARE(plot->yAxis->label(), QString("Counts"));
    QCOMPARE(plot->xAxis2->label(), QString("Channel"));
    QTest::mouseClick(w->findChild<QPushButton*>("Command13"), Qt::LeftButton);  // Portuguese: English
    QCOMPARE(plot->yAxis->label(), QString("Counts"));

    s->st.filetip = "xds";
    ge::rajzolfgv(*s);
    QCOMPARE(plot->xAxis->label(), QString("Angle (degrees)"));

    // Back to the start-up calibration: channels again.
    s->st.filetip = "spm";
    s->st.aa = 1;
    s->st.bb = 0;
    ge::rajzolfgv(*s);
    QCOMPARE(plot->xAxis->label(), QString("Channel"));
    QVERIFY(!plot->xAxis2->visible());
  }

  // A calibration typed in redraws nothing in the program; the axes and the
  // status follow it anyway, also one made in another window.
  void axesFollowACalibrationTypedInOrMadeElsewhere() {
    script.inputAnswers = {"0.5", "2"};
    w->findChild<QAction*>("linpar")->trigger();
    QCOMPARE(s->st.aa, 0.5);
    QCOMPARE(w->plot()->xAxis->label(), QString("Energia (keV)"));
    QVERIFY(w->findChild<QLabel*>("statusCalibration")->text().startsWith(QString::fromUtf8("E = 0.5·ch + 2 keV")));

    s->st.aa = 1;  // as the fit window's O.K. or the calibration window would
    s->st.bb = 0;
    op.windowChanged(ge::Window::FitResult);
    QCOMPARE(w->plot()->xAxis->label(), QString("Csatorna"));
    QVERIFY(w->findChild<QLabel*>("statusCalibration")->text().startsWith(QString::fromUtf8("kalibrálatlan")));
  }

  void liveTimeScaleIsTheRatioWhenBothHaveOne() {
    struct Row {
      std::optional<double> shown, overlay;
      double scale;
      bool scaled;
    };
    const Row rows[] = {
        {1000.0, 4000.0, 0.25, true},  {80000.0, 40000.0, 2.0, true}, {std::nullopt, 4000.0, 1.0, false},
        {1000.0, std::nullopt, 1.0, false}, {1000.0, 0.0, 1.0, false}, {-5.0, 10.0, 1.0, false},
        {std::numeric_limits<double>::infinity(), 10.0, 1.0, false},
    };
    for (const Row& r : rows) {
      ge::gui::Comparison c;
      c.liveTimeSeconds = r.overlay;
      ge::gui::scaleByLiveTime(c, r.shown);
      QCOMPARE(c.scale, r.scale);
      QCOMPARE(c.scaledByLiveTime, r.scaled);
    }
  }

  void differenceIsSpectrumMinusScaledOverlay() {
    ge::gui::Comparison c;
    c.counts = {0, 10, 20, 30};  // three channels
    c.scale = 0.5;
    const std::vector<int32_t> spectrum = {0, 7, 7, 7, 7, 7};
    const std::vector<double> d = ge::gui::differenceOf(spectrum, 5, c);
    QCOMPARE(d, (std::vector<double>{0, 2, -3, -8, 7, 7}));
  }

  void reducedDifferenceKeepsEveryExtreme() {
    std::vector<double> v(30001);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(i * 0.37) * 100 + (i == 12345 ? 5000 : 0);
    const ge::PolylinePoints p = ge::gui::decimateValues(v, 0, 30000, 500);
    QVERIFY(p.x.size() <= 4 * 500);
    QCOMPARE(*std::max_element(p.y.begin(), p.y.end()), *std::max_element(v.begin(), v.end()));
    QCOMPARE(*std::min_element(p.y.begin(), p.y.end()), *std::min_element(v.begin(), v.end()));
    QVERIFY(std::is_sorted(p.x.begin(), p.x.end()));
  }

  void comparedSpectrumIsDrawnWithItsDifference() {
    QTemporaryDir dir;
    const QString path = dir.filePath("hatter.spm");
    std::string spm = "2048\n";
    for (int i = 1; i <= 2048; ++i) spm += std::to_string(100) + "\n";
    ge::testing::spit(path.toStdString(), spm);

    QVERIFY(w->compareWith(path));
    ge::gui::SpectrumPlot* plot = w->plot();
    QVERIFY(plot->comparisonGraph()->visible());
    QVERIFY(plot->legend->visible());
    // spm files carry no live time: drawn as they are, and the status says so.
    QVERIFY(!w->comparison()->scaledByLiveTime);
    QCOMPARE(w->comparison()->scale, 1.0);
    QVERIFY(w->statusBar()->currentMessage().contains("not scaled") ||
            w->statusBar()->currentMessage().contains(QString::fromUtf8("arányosítás nélkül")));
    plot->replot();
    const QImage drawn = plot->grab().toImage();
    drawn.save(QDir(QDir::tempPath()).filePath("gammaeval_compare.png"));
    int green = 0;  // antialiased: green well above red and blue
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor c = drawn.pixelColor(x, y);
        green += c.green() > c.red() + 40 && c.green() > c.blue() + 20;
      }
    QVERIFY2(green > 200, qPrintable(QString::number(green)));

    QAction* difference = w->findChild<QAction*>("showDifference");
    QVERIFY(difference->isEnabled());
    difference->trigger();
    QVERIFY(plot->differenceShown());
    QVERIFY(plot->differenceRect()->visible());
    // The difference at the peak channel: spectrum - 100.
    plot->showSession(true);
    const auto graph = plot->graph(plot->graphCount() - 1);
    QVERIFY(graph->visible());
    bool found = false;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
      const int ch = static_cast<int>(it->key);
      QCOMPARE(it->value, double(s->st.spektrum[static_cast<size_t>(ch)] - (ch >= 1 ? 100 : 0)));
      found = true;
    }
    QVERIFY(found);

    // A file that cannot be read leaves the comparison as it was.
    ge::testing::spit(dir.filePath("bad.spm").toStdString(), "3\n1,x,3\n");
    QVERIFY(!w->compareWith(dir.filePath("bad.spm")));
    QCOMPARE(script.messages().size(), size_t(1));
    QVERIFY(script.messages()[0].find("bad.spm") != std::string::npos);
    QCOMPARE(w->comparison()->path, path);

    w->findChild<QAction*>("removeOverlay")->trigger();
    QVERIFY(!w->comparison());
    QVERIFY(!plot->comparisonGraph()->visible());
    QVERIFY(!plot->differenceShown());
  }

  void picturesInThreeFormats_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "plot.png" << QByteArray("\x89PNG\r\n\x1a\n");
    QTest::newRow("svg") << "plot.svg" << QByteArray("<?xml");
    QTest::newRow("pdf") << "plot.PDF" << QByteArray("%PDF-");
  }
  void picturesInThreeFormats() {
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    s->st.aa = 0.5;
    ge::rajzolfgv(*s);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(w->exportPlot(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY2(bytes.startsWith(magic), bytes.left(16).constData());
    if (name.endsWith("png")) {
      const QImage img = QImage::fromData(bytes);
      QCOMPARE(img.size(), ge::gui::pictureSize(*w->plot()));
      QVERIFY(ge::gui::testing::countPixels(img, QColor(0, 0, 0), 90) > 500);  // spectrum and labels
    }
    if (name.endsWith("svg")) {
      QVERIFY(bytes.contains("Energia (keV)") || bytes.contains("Energia"));
    }
  }

  void aPictureThatCannotBeWrittenKeepsTheFileThere() {
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.png");
    ge::testing::spit(path.toStdString(), "old picture");
    ge::testing::FaultyFileSystem faulty;
    faulty.spaceLeft = 100;  // a full disk
    QVERIFY(!ge::gui::savePicture(faulty, *w->plot(), path));
    QCOMPARE(ge::testing::slurp(path.toStdString()), std::string("old picture"));
    QVERIFY(ge::gui::savePicture(ge::realFileSystem(), *w->plot(), path));
    QVERIFY(ge::testing::slurp(path.toStdString()).rfind("\x89PNG", 0) == 0);
  }

  void copyPutsAnImageAndSvgOnTheClipboard() {
    w->findChild<QAction*>("copyPlot")->trigger();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QVERIFY(mime->hasImage());
    QVERIFY(mime->data("image/svg+xml").contains("<svg"));
  }

  void fitPlotHasAxesResidualsAndExtras() {
    s->st.aa = 0.5;
    s->st.bb = 2;
    const ge::FitOutcome out = fitRegion(*s, 1190, 1270);
    QVERIFY(out.fitted);
    auto* fit = w->findChild<ge::gui::FitResultWindow*>();
    QVERIFY(fit);
    QTRY_VERIFY(fit->isVisible());
    ge::gui::FitPlot* plot = fit->plot();
    QCOMPARE(plot->objectName(), QString("Picture1"));
    QCOMPARE(plot->yAxis->label(), QString::fromUtf8("Beütésszám"));
    QCOMPARE(plot->residualRect()->axis(QCPAxis::atBottom)->label(), QString("Energia (keV)"));
    QVERIFY(plot->xAxis2->visible());

    // Residuals are (counts - model) / sqrt(model) at every channel.
    const ge::FitDrawing& d = s->fitwin.drawing;
    const auto data = plot->residualGraph()->data();
    QCOMPARE(data->size(), int(d.counts.size()));
    int i = 0;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it, ++i) {
      const double m = d.model[static_cast<size_t>(i)].y;
      QCOMPARE(it->key, d.counts[static_cast<size_t>(i)].x);
      QVERIFY(std::abs(it->value - (d.counts[static_cast<size_t>(i)].y - m) / std::sqrt(std::max(m, 1.0))) < 1e-9);
    }

    // FWHM in keV from the program's width, the energy from the calibration.
    const ge::gui::FitExtras& e = fit->extras();
    QVERIFY(e.calibrated);
    QVERIFY(std::abs(e.fwhmKev - 2.35482 * ge::sigmaKevOf(s->st)) < 1e-3 * e.fwhmKev);
    QVERIFY(std::abs(e.energyKev - (0.5 * s->st.fitpar[3] + 2)) < 1e-9);
    QVERIFY(e.errors.has_value());
    QVERIFY(std::abs(e.energyErrorKev - 0.5 * (*e.errors)[2]) < 1e-12);
    QVERIFY(fit->findChild<QLabel*>("fwhmKev")->text().startsWith("FWHM = "));
    QVERIFY(fit->findChild<QLabel*>("peakEnergy")->text().contains(QString::fromUtf8("±")));
    // Every value label says what it holds and in which unit.
    QVERIFY(fit->findChild<QLabel*>("Label5")->toolTip().contains("csatorna"));
    QVERIFY(fit->findChild<QLabel*>("Label12")->toolTip().contains("keV"));

    // The picture, with its axes, as PNG.
    QTemporaryDir dir;
    const QString path = dir.filePath("fit.png");
    QVERIFY(ge::gui::savePicture(ge::realFileSystem(), *plot, path));
    const QImage img(path);
    QVERIFY(ge::gui::testing::countPixels(img, QColor(128, 0, 0), 60) > 100);  // circles
    QVERIFY(ge::gui::testing::countPixels(img, QColor(255, 128, 0), 60) > 50);  // zero lines
    plot->replot();
    const QString shot = QDir(QDir::tempPath()).filePath("gammaeval_fit_window_axes.png");
    QVERIFY(fit->grab().save(shot));
    qInfo("fit window with axes rendered to %s", qPrintable(shot));
  }

  void fitWindowButtonsSaveAndCopyThePicture() {
    fitRegion(*s, 1190, 1270);
    auto* fit = w->findChild<ge::gui::FitResultWindow*>();
    QTRY_VERIFY(fit->isVisible());
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(fit->findChild<QPushButton*>("copyFitPicture"), Qt::LeftButton);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());

    QTemporaryDir dir;
    s->form.controls["Text1"].caption = (dir.path() + "/").toStdString();
    s->form.controls["Text2"].caption = "minta.spm";
    const QString path = dir.filePath("fit_minta.svg");
    QTimer::singleShot(0, [path] {
      QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      QCOMPARE(d->objectName(), QString("exportDialog"));
      // It starts in the data folder with a name from the spectrum.
      QVERIFY(d->selectedFiles().front().endsWith("fit_minta.png"));
      d->selectFile(path);
      static_cast<QDialog*>(d)->accept();
    });
    QTest::mouseClick(fit->findChild<QPushButton*>("exportFitPicture"), Qt::LeftButton);
    QVERIFY(ge::testing::slurp(path.toStdString()).find("<svg") != std::string::npos);
  }

  void fitExtrasWithoutCalibrationSayWhy() {
    fitRegion(*s, 1190, 1270);
    auto* fit = w->findChild<ge::gui::FitResultWindow*>();
    QTRY_VERIFY(fit->isVisible());
    QVERIFY(!fit->extras().calibrated);
    QVERIFY(fit->findChild<QLabel*>("fwhmKev")->text().contains("kalibr"));
    QCOMPARE(fit->plot()->residualRect()->axis(QCPAxis::atBottom)->label(), QString("Csatorna"));
    QVERIFY(!fit->plot()->xAxis2->visible());
  }

  // The sandwich uncertainties hold for Poisson counts: over many spectra
  // drawn from one truth, about 68 % of the fitted areas and centroids lie
  // within one reported uncertainty of the truth and about 95 % within two.
  void sandwichUncertaintiesCoverTheTruth() {
    struct Cell {
      double area, sigma, background;
    };
    const Cell cells[] = {{5000, 3.0, 40}, {1500, 2.0, 100}, {20000, 4.0, 5}};
    for (const Cell& cell : cells) {
      std::mt19937_64 rng(12345);
      int n = 0, area1 = 0, area2 = 0, centre1 = 0, centre2 = 0;
      for (int k = 0; k < 200; ++k) {
        ge::ScriptedOperator quiet;
        auto fs = ge::makeSession(quiet, clock);
        const double centre = 500.3 + 0.1 * (k % 7);
        poissonPeak(fs->st, 1024, cell.area, centre, cell.sigma, 0.0, cell.background, rng);
        fs->st.fitflag.fill(1);
        const ge::FitOutcome out = fitRegion(*fs, static_cast<int>(centre - 8 * cell.sigma),
                                             static_cast<int>(centre + 8 * cell.sigma));
        if (!out.fitted || out.summary.status == 3) continue;
        const ge::gui::PeakParameters p{fs->st.fitpar[1], fs->st.fitpar[2], fs->st.fitpar[3],
                                        fs->st.fitpar[4], fs->st.fitpar[5]};
        const auto errors = ge::gui::sandwichErrors(
            std::span<const int32_t>(fs->st.spektrum).first(1025), out.lo, out.hi, p);
        QVERIFY(errors.has_value());
        ++n;
        const double za = std::abs(p[0] - cell.area) / (*errors)[0];
        const double zc = std::abs(p[2] - centre) / (*errors)[2];
        area1 += za <= 1;
        area2 += za <= 2;
        centre1 += zc <= 1;
        centre2 += zc <= 2;
      }
      QVERIFY(n >= 190);
      const auto within = [n](int k, double lo, double hi) { return k >= lo * n && k <= hi * n; };
      QVERIFY2(within(area1, 0.58, 0.78), qPrintable(QString("area 1 sigma %1/%2").arg(area1).arg(n)));
      QVERIFY2(within(area2, 0.90, 0.99), qPrintable(QString("area 2 sigma %1/%2").arg(area2).arg(n)));
      QVERIFY2(within(centre1, 0.58, 0.78), qPrintable(QString("centre 1 sigma %1/%2").arg(centre1).arg(n)));
      QVERIFY2(within(centre2, 0.90, 0.99), qPrintable(QString("centre 2 sigma %1/%2").arg(centre2).arg(n)));
    }
  }

  void sandwichRefusesWhatItCannotMeasure() {
    std::vector<int32_t> counts(100, 5);
    const ge::gui::PeakParameters p{100, 2, 50, 0, 5};
    QVERIFY(!ge::gui::sandwichErrors(counts, 48, 52, p));       // five channels for five parameters
    QVERIFY(!ge::gui::sandwichErrors(counts, 90, 120, p));      // past the counts
    QVERIFY(!ge::gui::sandwichErrors(counts, 10, 60, {100, 0, 50, 0, 5}));  // no width
    // A peak far outside its region: area and width do not move the model.
    QVERIFY(!ge::gui::sandwichErrors(counts, 10, 30, {100, 2, 900, 0, 5}));
    QVERIFY(ge::gui::sandwichErrors(counts, 30, 70, p));
  }

  // The model and its derivatives agree with finite differences.
  void modelDerivativesMatchDifferences() {
    const ge::gui::PeakParameters p{2500, 3.2, 411.7, -0.02, 40};
    for (double x : {400.0, 410.0, 411.7, 415.0, 430.0}) {
      std::array<double, 5> d{};
      ge::gui::peakModel(p, x, &d);
      for (size_t k = 0; k < 5; ++k) {
        ge::gui::PeakParameters up = p, down = p;
        const double h = 1e-6 * std::max(1.0, std::abs(p[k]));
        up[k] += h;
        down[k] -= h;
        const double numeric = (ge::gui::peakModel(up, x) - ge::gui::peakModel(down, x)) / (2 * h);
        QVERIFY2(std::abs(numeric - d[k]) < 1e-5 * std::max(1.0, std::abs(d[k])),
                 qPrintable(QString("x %1 k %2: %3 vs %4").arg(x).arg(k).arg(numeric).arg(d[k])));
      }
    }
  }
};

QTEST_MAIN(DesktopPlotTest)
#include "desktop_plot_test.moc"
