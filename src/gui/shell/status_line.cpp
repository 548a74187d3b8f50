#include "gui/shell/status_line.h"

#include <QFileInfo>
#include <cmath>

#include "gui/display/calibrated_axis.h"
#include "gui/shell/desktop_texts.h"

namespace ge::gui {

namespace {

QString number(double v) { return QString::number(v, 'g', 7); }

// "+ 0.12" / "− 0.12" joined after a first term.
QString signedTerm(double v, const QString& what) {
  return (v < 0 ? QStringLiteral(" − ") : QStringLiteral(" + ")) + number(std::abs(v)) + what;
}

}  // namespace

QString calibrationText(const Session& s) {
  const AnalysisState& st = s.st;
  const int nyelv = st.nyelv;
  const AxisCalibration cal = axisCalibrationOf(st);
  QString energy;
  if (!cal.calibrated) {
    energy = say(Txt::Uncalibrated, nyelv);
  } else {
    energy = QStringLiteral("E = ") + number(st.aa) + QStringLiteral("·ch");
    if (st.bb != 0) energy += signedTerm(st.bb, QString());
    if (st.cc != 0) energy += signedTerm(st.cc, QStringLiteral("·ch²"));
    energy += cal.degrees ? QStringLiteral("°") : QStringLiteral(" keV");
    energy += QStringLiteral(", σ = ") + number(st.ssa) + QStringLiteral("·E");
    if (st.ssb != 0) energy += signedTerm(st.ssb, QString());
  }
  return energy + QStringLiteral("  ·  csatfaktor ") + number(s.form.csatfaktor);
}

StatusParts statusParts(const Session& s) {
  const int nyelv = s.st.nyelv;
  StatusParts p;
  const ShownFile& shown = s.form.shown;
  if (shown.reads == 0) {
    p.file = say(Txt::NoSpectrum, nyelv);
  } else {
    p.file = QFileInfo(QString::fromStdString(shown.path)).fileName();
    p.format = QString::fromStdString(shown.format).toUpper();
    p.channels = say(Txt::ChannelsWord, nyelv).arg(s.st.chancount);
    p.liveTime = shown.liveTimeSeconds ? say(Txt::LiveTime, nyelv).arg(number(*shown.liveTimeSeconds))
                                       : say(Txt::NoLiveTime, nyelv);
    // The dead time shows as the gap between the two, so they sit together.
    if (shown.realTimeSeconds)
      p.liveTime += QStringLiteral(", ") + say(Txt::RealTime, nyelv).arg(number(*shown.realTimeSeconds));
  }
  p.calibration = calibrationText(s);
  return p;
}

}  // namespace ge::gui
