#include "gui/analysis/peak_markers.h"

#include <qcustomplot.h>

#include <algorithm>

namespace ge::gui {

namespace {

// The tick's length in pixels: long enough to find a peak by it, short
// enough not to hide its neighbours.
constexpr double kTickPixels = 16;
const QColor kMarkColour(0xb0, 0x30, 0x60);

}  // namespace

PeakMarkers::PeakMarkers(QCustomPlot& plot) : plot_(plot) {
  beforeReplot_ = QObject::connect(&plot_, &QCustomPlot::beforeReplot, [this] { layOutLabels(); });
}

PeakMarkers::~PeakMarkers() {
  QObject::disconnect(beforeReplot_);
  removeItems();
}

void PeakMarkers::layOutLabels() {
  if (texts_.isEmpty()) return;
  QCPAxis* x = plot_.xAxis;
  QCPAxis* y = plot_.yAxis;
  const QRect rect = plot_.axisRect()->rect();
  // Highest priority first; each label keeps clear of those already written.
  std::vector<int> order;
  for (int i = 0; i < ticks_.size(); ++i)
    if (labelOf(i)) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
    return marks_[static_cast<std::size_t>(a)].priority > marks_[static_cast<std::size_t>(b)].priority;
  });
  std::vector<QRectF> taken;
  for (int i : order) {
    const PeakMark& m = marks_[static_cast<std::size_t>(i)];
    QCPItemText* t = texts_[labelOfTick_[i]];
    const QFontMetricsF metrics(t->font());
    const double length = metrics.horizontalAdvance(t->text()) + 4, height = metrics.height();
    const double px = x->coordToPixel(m.channel), py = y->coordToPixel(m.counts);
    const bool upright = py - kTickPixels - length >= rect.top();
    QRectF box = upright ? QRectF(px - height / 2, py - kTickPixels - length, height, length)
                         : QRectF(px + 3, rect.top() + 2, length, height);
    const bool inView = px >= rect.left() && px <= rect.right();
    const bool clear = std::none_of(taken.begin(), taken.end(), [&](const QRectF& r) { return r.intersects(box); });
    t->setVisible(inView && clear);
    if (!t->visible()) continue;
    taken.push_back(box);
    if (upright) {
      t->position->setType(QCPItemPosition::ptAbsolute);
      t->position->setParentAnchor(ticks_[i]->end);
      t->position->setCoords(0, -2);
      t->setRotation(-90);
      t->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
      t->position->setParentAnchor(nullptr);
      t->position->setType(QCPItemPosition::ptAbsolute);
      t->position->setCoords(box.left(), box.top());
      t->setRotation(0);
      t->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
  }
}

QStringList PeakMarkers::writtenLabels() const {
  QStringList out;
  for (const QCPItemText* t : texts_)
    if (t->visible()) out << t->text();
  return out;
}

void PeakMarkers::removeItems() {
  // The plot may already have removed its items while it is being destroyed.
  for (QCPItemText* t : texts_)
    if (plot_.hasItem(t)) plot_.removeItem(t);
  for (QCPItemLine* l : ticks_)
    if (plot_.hasItem(l)) plot_.removeItem(l);
  texts_.clear();
  ticks_.clear();
  labelOfTick_.clear();
  marks_.clear();
}

void PeakMarkers::clear() {
  removeItems();
  plot_.replot(QCustomPlot::rpQueuedReplot);
}

void PeakMarkers::show(const std::vector<PeakMark>& marks) {
  removeItems();
  marks_ = marks;
  const QPen pen(kMarkColour, 1.2);
  for (const PeakMark& m : marks) {
    auto* tick = new QCPItemLine(&plot_);
    tick->setPen(pen);
    tick->start->setCoords(m.channel, m.counts);
    // The tick's ends hang from the peak's top by pixel offsets.
    tick->end->setType(QCPItemPosition::ptAbsolute);
    tick->end->setParentAnchor(tick->start);
    tick->end->setCoords(0, -kTickPixels);
    ticks_ << tick;
    labelOfTick_ << -1;
    if (m.label.isEmpty()) continue;
    auto* text = new QCPItemText(&plot_);
    text->setText(m.label);
    text->setColor(kMarkColour);
    text->setRotation(-90);
    text->position->setType(QCPItemPosition::ptAbsolute);
    text->position->setParentAnchor(tick->end);
    text->position->setCoords(0, -2);
    text->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = plot_.font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    text->setFont(f);
    labelOfTick_.back() = static_cast<int>(texts_.size());
    texts_ << text;
  }
  plot_.replot(QCustomPlot::rpQueuedReplot);
}

const QCPItemText* PeakMarkers::labelOf(int tick) const {
  const int k = labelOfTick_.value(tick, -1);
  return k >= 0 ? texts_[k] : nullptr;
}

QStringList PeakMarkers::labels() const {
  QStringList out;
  for (const QCPItemText* t : texts_) out << t->text();
  return out;
}

}  // namespace ge::gui
