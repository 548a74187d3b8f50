#include "gui/display/calibrated_axis.h"

#include <algorithm>
#include <cmath>

#include "gui/shell/desktop_texts.h"

namespace ge::gui {

namespace {

// Beyond any energy (or angle) a spectrum is measured at. A calibration that
// puts the spectrum out there (a stored offset of 1e19 keV, a gain of 1e8
// keV per channel) is drawn in channels: round energies would lie closer
// together than a double can tell apart, and ticks at them never end.
constexpr double kMaxAxisEnergy = 1e7;
// More ticks than any axis can show; a bound on the work whatever the range.
constexpr int kMaxTicks = 1000;

bool saneEnergy(double e) { return std::isfinite(e) && std::abs(e) <= kMaxAxisEnergy; }

}  // namespace

bool saneEnergies(const AxisCalibration& c, double lo, double hi) {
  return saneEnergy(c.energyAt(lo)) && saneEnergy(c.energyAt(hi)) && saneEnergy(c.energyAt(0.5 * (lo + hi)));
}

AxisCalibration axisCalibrationOf(const AnalysisState& st) {
  AxisCalibration c;
  c.aa = st.aa;
  c.bb = st.bb;
  c.cc = st.cc;
  c.calibrated = !st.uncalibrated() && std::isfinite(st.aa) && std::isfinite(st.bb) &&
                 std::isfinite(st.cc) && !(st.aa == 0 && st.cc == 0) &&
                 saneEnergies(c, 0, std::max(st.chancount, 1));
  c.degrees = st.filetip == "xds";
  return c;
}

namespace {

// A quadratic's slope is linear in the channel: one sign at both ends of the
// range means one sign throughout.
bool monotonicOver(const AxisCalibration& c, double lo, double hi) {
  const EnergyCalibration e{c.aa, c.bb, c.cc};
  const double s1 = localSlope(e, lo);
  const double s2 = localSlope(e, hi);
  return (s1 > 0 && s2 > 0) || (s1 < 0 && s2 < 0);
}

QString energyLabel(double e, int decimals, const QLocale& locale) {
  // A tick at -0.0 reads "0".
  if (std::abs(e) < 1e-9) e = 0;
  return locale.toString(e, 'f', decimals);
}

}  // namespace

int EnergyTicker::decimalsFor(double step) {
  int d = 0;
  double scaled = std::abs(step);
  while (d < 6 && std::abs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, scaled)) {
    scaled *= 10;
    ++d;
  }
  return d;
}

double EnergyTicker::channelOf(double e, double lo, double hi) const {
  if (cal_.cc == 0) return (e - cal_.bb) / cal_.aa;
  // Bisection keeps to the monotonic range and needs no choice of root.
  const bool rising = localSlope(EnergyCalibration{cal_.aa, cal_.bb, cal_.cc}, lo) > 0;
  double a = lo;
  double b = hi;
  for (int i = 0; i < 60; ++i) {
    const double m = 0.5 * (a + b);
    if ((cal_.energyAt(m) < e) == rising) a = m;
    else b = m;
  }
  return 0.5 * (a + b);
}

void EnergyTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar,
                            int precision, QVector<double>& ticks, QVector<double>* subTicks,
                            QVector<QString>* tickLabels) {
  const double lo = range.lower;
  const double hi = range.upper;
  if (!cal_.calibrated || !(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || !saneEnergies(cal_, lo, hi) ||
      !monotonicOver(cal_, lo, hi)) {
    QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
    if (tickLabels && cal_.calibrated && saneEnergies(cal_, lo, hi)) {
      const int decimals = 2;
      for (int i = 0; i < ticks.size(); ++i)
        (*tickLabels)[i] = energyLabel(cal_.energyAt(ticks[i]), decimals, locale);
    }
    return;
  }
  const double e1 = cal_.energyAt(lo);
  const double e2 = cal_.energyAt(hi);
  const QCPRange energies(std::min(e1, e2), std::max(e1, e2));
  const double step = getTickStep(energies);
  // A step lost in the rounding of the energies themselves would place every
  // tick at one energy.
  if (!(step > 0) || !std::isfinite(step) || energies.lower + step == energies.lower ||
      (energies.upper - energies.lower) / step > kMaxTicks) {
    QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
    return;
  }
  const int decimals = decimalsFor(step);
  const double first = std::ceil(energies.lower / step - 1e-9) * step;
  ticks.clear();
  if (tickLabels) tickLabels->clear();
  QVector<double> tickEnergies;
  for (double e = first; e <= energies.upper + 1e-9 * step && tickEnergies.size() < kMaxTicks;
       e = first + step * tickEnergies.size()) {
    tickEnergies.push_back(e);
  }
  for (double e : tickEnergies) {
    ticks.push_back(channelOf(e, lo, hi));
    if (tickLabels) tickLabels->push_back(energyLabel(e, decimals, locale));
  }
  // Ticks in ascending channel order whatever the calibration's direction.
  if (ticks.size() > 1 && ticks.front() > ticks.back()) {
    std::reverse(ticks.begin(), ticks.end());
    if (tickLabels) std::reverse(tickLabels->begin(), tickLabels->end());
  }
  if (subTicks) {
    subTicks->clear();
    const int n = getSubTickCount(step);
    const double sub = step / (n + 1);
    // Counted, not stepped to the end: the number of sub-ticks is bounded by
    // the ticks' whatever the energies.
    for (int i = -1; i <= static_cast<int>(tickEnergies.size()); ++i) {
      const double e = first + step * i;
      for (int k = 1; k <= n; ++k) {
        const double es = e + k * sub;
        if (es >= energies.lower && es <= energies.upper) subTicks->push_back(channelOf(es, lo, hi));
      }
    }
    std::sort(subTicks->begin(), subTicks->end());
  }
}

void applyCalibratedAxes(QCPAxis* bottom, QCPAxis* top, const AxisCalibration& c, int nyelv,
                         const QSharedPointer<EnergyTicker>& energyTicker,
                         const QSharedPointer<QCPAxisTicker>& channelTicker) {
  energyTicker->setCalibration(c);
  if (c.calibrated) {
    if (bottom->ticker() != energyTicker) bottom->setTicker(energyTicker);
    bottom->setLabel(say(c.degrees ? Txt::AngleDegrees : Txt::EnergyKev, nyelv));
    top->setLabel(say(Txt::Channel, nyelv));
    top->setVisible(true);
    top->setTickLabels(true);
  } else {
    if (bottom->ticker() != channelTicker) bottom->setTicker(channelTicker);
    bottom->setLabel(say(Txt::Channel, nyelv));
    top->setVisible(false);
  }
}

void styleAxis(QCPAxis* axis, const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  axis->setBasePen(QPen(text.lighter(170)));
  axis->setTickPen(QPen(text.lighter(170)));
  axis->setSubTickPen(QPen(text.lighter(200)));
  axis->setTickLabelColor(text);
  axis->setLabelColor(text);
  axis->grid()->setPen(QPen(QColor(0, 0, 0, 28), 0, Qt::DotLine));
}

}  // namespace ge::gui
