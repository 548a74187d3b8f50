#include "gui/analysis/analysis_view.h"

#include <algorithm>
#include <cmath>

#include "gui/analysis/analysis_texts.h"
#include "gui/analysis/shown_spectrum_analysis.h"
#include "program/display/view_commands.h"

namespace ge::gui {

namespace {

// Top of a peak as the plot draws it: the highest count within its half width.
double peakTop(const AnalysisState& st, const FoundPeak& p) {
  const int32_t n = st.chancount;
  const double half = std::max(1.0, 0.25 * (p.regionLast - p.regionFirst) / 3.0);
  const auto lo = std::clamp<int32_t>(static_cast<int32_t>(std::floor(p.centroid - half)), 1, n);
  const auto hi = std::clamp<int32_t>(static_cast<int32_t>(std::ceil(p.centroid + half)), 1, n);
  int32_t top = 0;
  for (int32_t ch = lo; ch <= hi; ++ch) top = std::max(top, st.spektrum[static_cast<std::size_t>(ch)]);
  return top;
}

}  // namespace

AnalysisView::AnalysisView(Session& s, QCustomPlot& plot, QWidget* owner)
    : s_(s), plot_(plot), owner_(owner), markers_(plot) {}

AnalysisView::~AnalysisView() { delete table_.data(); }

bool AnalysisView::run() {
  AnalysisResult r = analyseShownSpectrum(s_);
  const int nyelv = s_.st.nyelv;
  if (!r.ok) {
    s_.op.message(say(AnalysisTxt::Refused, nyelv).arg(QString::fromStdString(r.refusal)).toStdString());
    return false;
  }
  std::vector<PeakMark> marks;
  for (const FoundPeak& p : r.peaks) marks.push_back({p.centroid, peakTop(s_.st, p), peakLabel(p, nyelv), p.significance});
  markers_.show(marks);
  if (!table_) {
    table_ = new PeakTableWindow(owner_);
    connect(table_, &PeakTableWindow::peakChosen, this, &AnalysisView::showPeak);
  }
  result_ = std::move(r);
  table_->setResult(*result_, nyelv);
  table_->show();
  table_->raise();
  return true;
}

void AnalysisView::spectrumChanged() {
  if (!result_) return;
  result_.reset();
  markers_.clear();
  if (table_) table_->clear();
}

void AnalysisView::showPeak(int peakIndex) {
  if (!result_ || peakIndex < 0 || peakIndex >= static_cast<int>(result_->peaks.size())) return;
  const FoundPeak& p = result_->peaks[static_cast<std::size_t>(peakIndex)];
  const double half = std::max({p.centroid - p.regionFirst, p.regionLast - p.centroid, 4.0});
  viewChannels(s_, p.centroid - 1.5 * half, p.centroid + 1.5 * half);
}

}  // namespace ge::gui
