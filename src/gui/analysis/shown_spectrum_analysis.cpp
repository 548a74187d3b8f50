#include "gui/analysis/shown_spectrum_analysis.h"

#include <vector>

#include "gui/analysis/analysis_texts.h"
#include "gui/analysis/desktop_library.h"

namespace ge::gui {

AnalysisResult analyseShownSpectrum(const Session& s) {
  const AnalysisState& st = s.st;
  AnalysisResult none;
  if (st.chancount < 1) {
    none.refusal = say(AnalysisTxt::NoSpectrum, st.nyelv).toStdString();
    return none;
  }
  // The state holds channel i at index i; the engine takes channel 1 at index 0.
  const auto first = st.spektrum.begin() + 1;
  const std::vector<int32_t> counts(first, first + st.chancount);
  AnalysisOptions o;
  o.library = &desktopLibrary();
  if (st.uncalibrated()) {
    o.autoCalibrate = {"natural"};
  } else {
    o.calibration = ProgramCalibration{st.aa, st.bb, st.cc};
    o.calibrationSource = CalibrationSource::Given;
  }
  return analyzeSpectrum(counts, o);
}

QString peakLabel(const FoundPeak& p, int nyelv) {
  if (p.assigned.empty()) return {};
  const Assignment& a = p.assigned.front();
  const QString name = QString::fromStdString(a.nuclide);
  if (a.kind == "single_escape") return say(AnalysisTxt::Escape, nyelv).arg(name);
  if (a.kind == "double_escape") return say(AnalysisTxt::DoubleEscape, nyelv).arg(name);
  if (a.kind == "sum") return say(AnalysisTxt::Sum, nyelv).arg(name);
  return name;
}

}  // namespace ge::gui
