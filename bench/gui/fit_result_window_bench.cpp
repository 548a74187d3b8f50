#include <QPixmap>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "gui/display/fit_result_window.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/scripted_operator.h"

namespace {

// A session whose fit result window model holds a fit of channels around
// 2000 on a peak of sigma 4 (region width given by `halfWidth`).
std::unique_ptr<ge::Session> fittedSession(ge::ScriptedOperator& op, const ge::Clock& clock, int halfWidth) {
  auto s = ge::makeSession(op, clock);
  s->st.chancount = 4096;
  s->st.nchan = 4096;
  for (int i = 1; i <= 4096; ++i) {
    const double t = (i - 2000) / 4.0;
    s->st.spektrum[static_cast<size_t>(i)] = 100 + static_cast<int32_t>(std::lround(5000 * std::exp(-0.5 * t * t)));
  }
  s->st.fitflag.fill(1);
  s->st.fitmsg = {"", "", "minden DA<eps", "rossz felé indult", "chi2 beállt", "maxiter"};
  s->st.tartszam = 1;
  s->st.akttart = 0;
  ge::TartRecord& r = s->st.tart[1];
  r.xk = static_cast<int16_t>(2000 - halfWidth);
  r.xv = static_cast<int16_t>(2000 + halfWidth);
  r.tipus = 3;
  r.cim = "Manual";
  ge::tartfit(*s, 0);
  return s;
}

// First show of the window: build it, copy the labels, paint the picture.
void BM_FitWindowOpenAndDraw(benchmark::State& state) {
  ge::ScriptedOperator op;
  ge::FixedClock clock{std::tm{}};
  auto s = fittedSession(op, clock, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ge::gui::FitResultWindow w(*s, nullptr);
    w.syncFromSession();
    QPixmap shot = w.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
  }
}
BENCHMARK(BM_FitWindowOpenAndDraw)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// A refit shown in the open window: labels copied again, picture repainted.
void BM_FitWindowRedraw(benchmark::State& state) {
  ge::ScriptedOperator op;
  ge::FixedClock clock{std::tm{}};
  auto s = fittedSession(op, clock, static_cast<int>(state.range(0)));
  ge::gui::FitResultWindow w(*s, nullptr);
  w.syncFromSession();
  for (auto _ : state) {
    w.syncFromSession();
    QPixmap shot = w.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
  }
}
BENCHMARK(BM_FitWindowRedraw)->Arg(20)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
