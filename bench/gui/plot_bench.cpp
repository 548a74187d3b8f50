// Full repaint of the main plot under the offscreen platform: a 30000-channel
// spectrum with the overlay curve, as every view command ends.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <cmath>

#include "gui/display/spectrum_plot.h"
#include "program/display/main_plot.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace {

struct PlotFixture {
  ge::ScriptedOperator op;
  ge::FixedClock clock{std::tm{}};
  std::unique_ptr<ge::Session> s = ge::makeSession(op, clock);
  std::unique_ptr<ge::gui::SpectrumPlot> plot;

  explicit PlotFixture(bool overlay) {
    ge::startup(*s);
    uint32_t r = 1;
    for (int32_t i = 1; i <= ge::kMaxChannels; ++i) {
      r = r * 1664525u + 1013904223u;
      const double peak = 4000 * std::exp(-0.5 * std::pow((i % 3000 - 1500) / 12.0, 2));
      s->st.spektrum[static_cast<size_t>(i)] =
          static_cast<int32_t>(5000 * std::exp(-i / 4000.0) + peak + (r >> 24));
      s->st.gorbe1[static_cast<size_t>(i)] = static_cast<int32_t>(peak / 2);
    }
    s->st.chancount = ge::kMaxChannels;
    s->st.chain = overlay ? 1 : 0;
    plot = std::make_unique<ge::gui::SpectrumPlot>(*s);
    plot->resize(960, 720);
    plot->show();
    QApplication::processEvents();
    ge::rajzpic1(*s, 1.0, 0, ge::kMaxChannels);
  }
};

// Painting from the session: reduce both polylines to the pixel columns,
// lay out the axes, render every layer and put the picture on the widget.
void BM_FullRepaint30000(benchmark::State& state) {
  PlotFixture f(state.range(0) != 0);
  for (auto _ : state) f.plot->showSession(true);
  state.SetLabel(state.range(0) ? "spectrum + overlay" : "spectrum only");
}
BENCHMARK(BM_FullRepaint30000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Moving a marker repaints only its layer.
void BM_MarkerMove(benchmark::State& state) {
  PlotFixture f(true);
  double x = 100;
  for (auto _ : state) {
    f.s->form.line1.x = x;
    x = x < 29000 ? x + 7 : 100;
    f.plot->showMarkers();
    f.plot->repaint();
  }
}
BENCHMARK(BM_MarkerMove)->Unit(benchmark::kMillisecond);

}  // namespace
