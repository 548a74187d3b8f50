// The x axes of a plot whose coordinates are channels: while a calibration is
// in force the bottom axis is labelled in energy (ticks at round energies,
// placed at their channels) and the top axis shows the channels; without one
// the bottom axis shows channels and the top axis is hidden. The plot's
// coordinates stay channels either way, so the mouse, the markers and the
// view commands are unaffected.
#pragma once

#include <qcustomplot.h>

#include "engine/calibration/energy_calibration.h"
#include "program/state/analysis_state.h"

namespace ge::gui {

// The calibration as the axes use it.
struct AxisCalibration {
  double aa = 1, bb = 0, cc = 0;  // E(ch) = aa*ch + bb + cc*ch^2
  bool calibrated = false;        // the program's test: not (aa = 1 and bb = 0)
  bool degrees = false;           // an "xds" scan: the unit is the degree

  double energyAt(double ch) const { return energyOfChannel(EnergyCalibration{aa, bb, cc}, ch); }
  bool operator==(const AxisCalibration&) const = default;
};

// Calibrated only when the energies over the whole spectrum are finite and
// within any measured range (|E| <= 1e7): otherwise the axes show channels.
AxisCalibration axisCalibrationOf(const AnalysisState& st);

// True when the energies at `lo`, `hi` and between them are finite and
// within that range.
bool saneEnergies(const AxisCalibration& c, double lo, double hi);

// Ticks at round energies for an axis whose coordinates are channels. Where
// the calibration is not monotonic over the shown range (a parabola turning
// inside it) the ticks fall back to round channels labelled with their energy.
class EnergyTicker : public QCPAxisTicker {
 public:
  void setCalibration(const AxisCalibration& c) { cal_ = c; }
  const AxisCalibration& calibration() const { return cal_; }

  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks,
                QVector<QString>* tickLabels) override;

  // Channel of energy `e` inside [lo, hi] (where the calibration is monotonic).
  double channelOf(double e, double lo, double hi) const;
  // Decimals that show a tick step exactly (0.25 -> 2, 50 -> 0).
  static int decimalsFor(double step);

 private:
  AxisCalibration cal_;
};

// Sets the bottom axis `bottom` and the top axis `top` (both in channels) of
// one axis rect for calibration `c` in language `nyelv`: tickers, titles and
// the top axis's visibility. `energyTicker` is the bottom axis's ticker while
// calibrated; `channelTicker` otherwise.
void applyCalibratedAxes(QCPAxis* bottom, QCPAxis* top, const AxisCalibration& c, int nyelv,
                         const QSharedPointer<EnergyTicker>& energyTicker,
                         const QSharedPointer<QCPAxisTicker>& channelTicker);

// Plain styling shared by the program's plots: grey axis lines, dotted grid,
// tick labels and titles in the window's text colour.
void styleAxis(QCPAxis* axis, const QPalette& palette);

}  // namespace ge::gui
