// The desktop's daily steps under the offscreen platform: opening an
// 8192-channel spectrum and drawing it with its energy axis and a compared
// spectrum, and writing a picture of the plot.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "gui/display/plot_export.h"
#include "gui/display/spectrum_plot.h"
#include "gui/shell/main_window.h"
#include "gui/shell/qt_operator.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace {

std::string spectrumSpm(int channels, double scale) {
  std::string out = std::to_string(channels) + "\n";
  uint32_t r = 11;
  for (int i = 1; i <= channels; ++i) {
    r = r * 1664525u + 1013904223u;
    double v = scale * (3000 * std::exp(-i / 900.0) + 40);
    for (double c : {780.0, 1810.0, 1964.0, 4340.0, 7770.0}) v += scale * 2500 * std::exp(-0.5 * std::pow((i - c) / 4.0, 2));
    out += std::to_string(static_cast<int>(v + (r >> 28))) + "\n";
  }
  return out;
}

struct Desk {
  QTemporaryDir dir;
  ge::ScriptedOperator script;
  ge::FixedClock clock{std::tm{}};
  ge::gui::QtOperator op;
  std::unique_ptr<ge::Session> s;
  std::unique_ptr<ge::gui::MainWindow> w;
  QString spectrum;

  Desk() {
    QCoreApplication::setOrganizationName(QStringLiteral("gammaeval-bench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    op.setScript(&script);
    s = ge::makeSession(op, clock);
    ge::startup(*s);
    w = std::make_unique<ge::gui::MainWindow>(*s, op);
    w->resize(1280, 800);
    w->show();
    QApplication::processEvents();
    spectrum = dir.filePath("sample.spm");
    std::ofstream(spectrum.toStdString()) << spectrumSpm(8192, 1.0);
    const QString background = dir.filePath("background.spm");
    std::ofstream(background.toStdString()) << spectrumSpm(8192, 0.3);
    w->openSpectrum(spectrum);
    s->st.aa = 0.3363;  // a calibration in force: the energy axis
    s->st.bb = 1.2;
    w->compareWith(background);
    w->plot()->replot(QCustomPlot::rpImmediateRefresh);
  }
};

// Reading the file through the program's road (the question answered by the
// script, the chooser, the reader), then laying out and painting the plot
// with both axes, the spectrum and the compared spectrum.
void BM_OpenAndDraw8192WithAxesAndOverlay(benchmark::State& state) {
  Desk d;
  for (auto _ : state) {
    d.w->openSpectrum(d.spectrum);
    d.s->st.aa = 0.3363;
    d.w->plot()->showSession(true);
  }
}
BENCHMARK(BM_OpenAndDraw8192WithAxesAndOverlay)->Unit(benchmark::kMillisecond);

// Only the repaint, for comparison with the opening above.
void BM_Draw8192WithAxesAndOverlay(benchmark::State& state) {
  Desk d;
  for (auto _ : state) d.w->plot()->showSession(true);
}
BENCHMARK(BM_Draw8192WithAxesAndOverlay)->Unit(benchmark::kMillisecond);

// A picture of the main plot written to disk, in each format.
void BM_ExportPicture(benchmark::State& state) {
  Desk d;
  const char* names[] = {"plot.png", "plot.svg", "plot.pdf"};
  const QString path = d.dir.filePath(QString::fromLatin1(names[state.range(0)]));
  for (auto _ : state) {
    if (!ge::gui::savePicture(ge::realFileSystem(), *d.w->plot(), path)) state.SkipWithError("not written");
  }
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_ExportPicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
