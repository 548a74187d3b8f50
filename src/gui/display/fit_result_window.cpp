#include "gui/display/fit_result_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/display/plot_export.h"
#include "gui/shell/control_binding.h"
#include "gui/shell/desktop_texts.h"
#include "program/display/fit_window_commands.h"
#include "program/fitting/fit_drivers.h"

namespace ge::gui {

namespace {

const QColor kCircleColour = colourFromBgr(0x000080);  // dark red
const QColor kZeroColour = colourFromBgr(0x0080FF);    // orange

QLabel* valueLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(QString::fromUtf8(name), parent);
  l->setObjectName(QString::fromUtf8(name));
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

QCPItemLine* line(QCustomPlot* plot, const QPen& pen) {
  auto* l = new QCPItemLine(plot);
  l->setPen(pen);
  l->setSelectable(false);
  return l;
}

// The value labels the fit drivers write and what each holds, with its unit.
struct LabelTip {
  const char* name;
  Txt tip;
};
constexpr LabelTip kLabelTips[] = {
    {"Label7", Txt::TipArea},         {"Label11", Txt::TipAreaError}, {"Label5", Txt::TipSigma},
    {"Label3", Txt::TipCentroid},     {"Label12", Txt::TipEnergy},    {"Label8", Txt::TipEndState},
    {"Label9", Txt::TipChi2},         {"Label10", Txt::TipIterations}, {"Label13", Txt::TipNetArea},
    {"Label14", Txt::TipNetAreaError}, {"Label15", Txt::TipSpectrum}, {"Label4", Txt::TipRegion},
    {"Label1", Txt::TipXmin},         {"Label2", Txt::TipXmax},       {"Label6", Txt::TipYmax},
};

}  // namespace

FitPlot::FitPlot(const Session& session, QWidget* parent) : QCustomPlot(parent), s_(session) {
  setObjectName(QStringLiteral("Picture1"));
  setMinimumSize(320, 260);
  setBackground(Qt::white);
  setAutoAddPlottableToLegend(false);
  QPalette light = palette();
  light.setColor(QPalette::WindowText, Qt::black);
  for (QCPAxis* axis : {xAxis, yAxis, xAxis2}) styleAxis(axis, light);
  xAxis->setNumberFormat("f");
  xAxis->setNumberPrecision(0);
  xAxis2->setNumberFormat("f");
  xAxis2->setNumberPrecision(0);
  xAxis2->grid()->setVisible(false);
  yAxis->setNumberFormat("gb");
  channelTicker_ = xAxis->ticker();
  energyTicker_.reset(new EnergyTicker);
  connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), xAxis2,
          QOverload<const QCPRange&>::of(&QCPAxis::setRange));

  // The zero line and the net-area window are screen lines; the curve and
  // the circles are smoothed.
  zeroLine_ = line(this, QPen(kZeroColour, 1));
  zeroLine_->setAntialiased(false);
  for (QCPItemLine*& l : netWindow_) {
    l = line(this, QPen(Qt::black, 1));
    l->setAntialiased(false);
  }
  model_ = addGraph();
  model_->setPen(QPen(Qt::black, 1));
  model_->setAntialiased(true);
  counts_ = addGraph();
  counts_->setLineStyle(QCPGraph::lsNone);
  counts_->setAntialiasedScatters(true);
  counts_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(kCircleColour, 1), Qt::NoBrush, 6));

  residualRect_ = new QCPAxisRect(this);
  plotLayout()->addElement(1, 0, residualRect_);
  plotLayout()->setRowStretchFactor(0, 3);
  plotLayout()->setRowStretchFactor(1, 1);
  residualRect_->axis(QCPAxis::atTop)->setVisible(false);
  residualRect_->axis(QCPAxis::atRight)->setVisible(false);
  for (QCPAxis* axis : residualRect_->axes()) styleAxis(axis, light);
  residualRect_->axis(QCPAxis::atLeft)->ticker()->setTickCount(3);
  QCPAxis* rBottom = residualRect_->axis(QCPAxis::atBottom);
  rBottom->setNumberFormat("f");
  rBottom->setNumberPrecision(0);
  connect(xAxis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), rBottom,
          QOverload<const QCPRange&>::of(&QCPAxis::setRange));
  residuals_ = addGraph(rBottom, residualRect_->axis(QCPAxis::atLeft));
  residuals_->setLineStyle(QCPGraph::lsImpulse);
  residuals_->setPen(QPen(kCircleColour.lighter(150), 1));
  residuals_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kCircleColour, 3));
  residualZero_ = line(this, QPen(kZeroColour, 1));
  residualZero_->setClipAxisRect(residualRect_);
  for (QCPItemPosition* end : {residualZero_->start, residualZero_->end}) {
    end->setAxes(rBottom, residualRect_->axis(QCPAxis::atLeft));
    end->setAxisRect(residualRect_);
  }
  auto* margins = new QCPMarginGroup(this);
  axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
  residualRect_->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
  // The circles' radius is given in channels: their size in pixels follows
  // the laid-out width of the plot.
  connect(this, &QCustomPlot::afterLayout, this, &FitPlot::sizeCircles);
  showDrawing();
}

void FitPlot::sizeCircles() {
  const double span = xAxis->range().size();
  if (!(span > 0) || axisRect()->width() <= 0) return;
  const double diameter = std::max(2.0, 2 * std::abs(circleRadius_) / span * axisRect()->width());
  QCPScatterStyle style = counts_->scatterStyle();
  if (std::abs(style.size() - diameter) > 0.01) {
    style.setSize(diameter);
    counts_->setScatterStyle(style);
  }
}

void FitPlot::showDrawing() {
  const FitDrawing& d = s_.fitwin.drawing;
  const PlotFrame& f = d.frame;
  const int nyelv = s_.st.nyelv;
  const bool drawn = f.drawn && f.scaleWidth != 0 && f.scaleHeight != 0;
  for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(zeroLine_), static_cast<QCPAbstractItem*>(residualZero_)})
    item->setVisible(drawn);
  for (QCPItemLine* l : netWindow_) l->setVisible(drawn && d.netWindow.size() == 3);
  model_->setVisible(drawn);
  counts_->setVisible(drawn);
  residuals_->setVisible(drawn);

  const AxisCalibration cal = axisCalibrationOf(s_.st);
  applyCalibratedAxes(xAxis, xAxis2, cal, nyelv, energyTicker_, channelTicker_);
  QCPAxis* rBottom = residualRect_->axis(QCPAxis::atBottom);
  rBottom->setTicker(xAxis->ticker());
  rBottom->setLabel(xAxis->label());
  xAxis->setTickLabels(false);
  xAxis->setLabel(QString());
  yAxis->setLabel(say(Txt::Counts, nyelv));
  residualRect_->axis(QCPAxis::atLeft)->setLabel(say(Txt::ResidualSigma, nyelv));

  if (drawn) {
    xAxis->setRange(f.scaleLeft, f.scaleLeft + f.scaleWidth);
    yAxis->setRange(std::min(f.scaleTop, f.scaleTop + f.scaleHeight), std::max(f.scaleTop, f.scaleTop + f.scaleHeight));
    zeroLine_->start->setCoords(f.x1, 0);
    zeroLine_->end->setCoords(f.x2, 0);
    for (std::size_t i = 0; i < netWindow_.size() && i < d.netWindow.size(); ++i) {
      netWindow_[i]->start->setCoords(d.netWindow[i].from.x, d.netWindow[i].from.y);
      netWindow_[i]->end->setCoords(d.netWindow[i].to.x, d.netWindow[i].to.y);
    }
    QVector<QCPGraphData> model;
    QVector<QCPGraphData> counts;
    QVector<QCPGraphData> residuals;
    for (const PlotPoint& p : d.model) model.push_back({p.x, p.y});
    double largest = 1;
    for (std::size_t i = 0; i < d.counts.size(); ++i) {
      const PlotPoint& c = d.counts[i];
      counts.push_back({c.x, c.y});
      if (i < d.model.size() && d.model[i].x == c.x) {
        const double m = d.model[i].y;
        const double r = (c.y - m) / std::sqrt(std::max(m, 1.0));
        if (std::isfinite(r)) {
          residuals.push_back({c.x, r});
          largest = std::max(largest, std::abs(r));
        }
      }
    }
    model_->data()->set(model, true);
    counts_->data()->set(counts, true);
    residuals_->data()->set(residuals, true);
    const double top = std::ceil(largest * 1.1);
    residualRect_->axis(QCPAxis::atLeft)->setRange(-top, top);
    residualZero_->start->setCoords(f.scaleLeft, 0);
    residualZero_->end->setCoords(f.scaleLeft + f.scaleWidth, 0);
    circleRadius_ = d.circleRadius;
  }
  replot(QCustomPlot::rpQueuedReplot);
}

FitResultWindow::FitResultWindow(Session& session, QWidget* owner)
    : QDialog(owner), s_(session) {
  setObjectName(QStringLiteral("Dialog1"));
  setWindowTitle(QString::fromUtf8("Illesztés eredménye"));
  setModal(false);

  picture_ = new FitPlot(s_, this);

  // Scale read-outs around the picture: ymax above, xmin and xmax below.
  auto* plotBox = new QVBoxLayout;
  plotBox->addWidget(valueLabel(this, "Label6"));
  plotBox->addWidget(picture_, 1);
  auto* xRow = new QHBoxLayout;
  xRow->addWidget(valueLabel(this, "Label1"));
  xRow->addStretch(1);
  QLabel* xmax = valueLabel(this, "Label2");
  xmax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  xRow->addWidget(xmax);
  plotBox->addLayout(xRow);

  // Fitted values, in the order they are read: region and spectrum, area,
  // shape, net area, then how the solver ended.
  auto* values = new QGroupBox(this);
  auto* valueColumn = new QVBoxLayout(values);
  for (const char* name : {"Label4", "Label15", "Label7", "Label11", "Label5", "Label3", "Label12",
                           "Label13", "Label14", "Label9", "Label10", "Label8"})
    valueColumn->addWidget(valueLabel(values, name));
  valueColumn->addStretch(1);
  values->setMinimumWidth(250);

  auto* side = new QVBoxLayout;
  side->addWidget(values, 1);
  side->addWidget(buildExtras());

  auto* top = new QHBoxLayout;
  top->addLayout(plotBox, 1);
  top->addLayout(side);

  // End buttons: the lower end's three on the left, the upper end's on the
  // right, accept and list at the end.
  struct Button {
    const char* name;
    const char* caption;
  };
  const Button buttons[] = {{"Command2", "<- 10"}, {"Command4", "10 >"},  {"Command6", "10-->"},
                            {"Command7", "<--10"}, {"Command5", "< 10"},  {"Command3", "10 ->"},
                            {"Command1", "O.K."},  {"Command8", "Listába"}};
  auto* buttonRow = new QHBoxLayout;
  int k = 0;
  for (const Button& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
    const QString name = QString::fromUtf8(b.name);
    button->setObjectName(name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, name] { buttonClicked(name); });
    buttonRow->addWidget(button);
    if (++k == 3 || k == 6) buttonRow->addSpacing(18);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttonRow);
  resize(860, 560);
  showTexts();
  hide();
}

QWidget* FitResultWindow::buildExtras() {
  auto* box = new QGroupBox(this);
  box->setObjectName(QStringLiteral("fitExtras"));
  auto* column = new QVBoxLayout(box);
  const auto make = [&](const char* name) {
    auto* l = new QLabel(box);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(l);
    return l;
  };
  fwhm_ = make("fwhmKev");
  energy_ = make("peakEnergy");
  centroid_ = make("centroidUncertainty");
  area_ = make("areaUncertainty");
  auto* pictureRow = new QHBoxLayout;
  exportButton_ = new QPushButton(box);
  exportButton_->setObjectName(QStringLiteral("exportFitPicture"));
  exportButton_->setAutoDefault(false);
  copyButton_ = new QPushButton(box);
  copyButton_->setObjectName(QStringLiteral("copyFitPicture"));
  copyButton_->setAutoDefault(false);
  pictureRow->addWidget(exportButton_);
  pictureRow->addWidget(copyButton_);
  column->addLayout(pictureRow);
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyPicture(*picture_); });
  connect(exportButton_, &QPushButton::clicked, this, [this] {
    const QString spectrum = QFileInfo(QString::fromStdString(s_.form.controls.caption("Text2"))).completeBaseName();
    exportPictureWithDialog(this, s_, *picture_, QString::fromStdString(s_.form.controls.caption("Text1")),
                            QStringLiteral("fit_%1.png").arg(spectrum.isEmpty() ? QStringLiteral("gammaeval") : spectrum));
  });
  return box;
}

void FitResultWindow::showTexts() {
  const int nyelv = s_.st.nyelv;
  if (textsFor_ == nyelv) return;
  textsFor_ = nyelv;
  for (const LabelTip& t : kLabelTips)
    if (auto* l = findChild<QLabel*>(QString::fromLatin1(t.name))) l->setToolTip(say(t.tip, nyelv));
  if (auto* box = findChild<QGroupBox*>(QStringLiteral("fitExtras"))) {
    box->setTitle(say(Txt::FitExtrasTitle, nyelv));
    box->setToolTip(say(Txt::UncertaintyNote, nyelv));
  }
  fwhm_->setToolTip(say(Txt::FwhmKev, nyelv).arg(QStringLiteral("…")));
  exportButton_->setText(say(Txt::ExportFitPlot, nyelv));
  copyButton_->setText(say(Txt::CopyFitPlot, nyelv));
}

void FitResultWindow::showExtras() {
  const AnalysisState& st = s_.st;
  const PlotFrame& f = s_.fitwin.drawing.frame;
  const int nyelv = st.nyelv;
  const bool drawn = f.drawn && f.x2 > f.x1;
  for (QLabel* l : {fwhm_, energy_, centroid_, area_}) l->setVisible(drawn);
  if (!drawn) return;
  const PeakParameters p{st.fitpar[1], st.fitpar[2], st.fitpar[3], st.fitpar[4], st.fitpar[5]};
  const AxisCalibration cal = axisCalibrationOf(st);
  extras_ = fitExtras(std::span<const int32_t>(st.spektrum).first(static_cast<std::size_t>(st.chancount) + 1),
                      f.x1, f.x2, p, st.aa, st.bb, st.cc, cal.calibrated, sigmaKevOf(st));
  const auto num = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
  const QString unit = cal.degrees ? QStringLiteral("°") : QStringLiteral("keV");
  if (extras_.calibrated) {
    fwhm_->setText(say(Txt::FwhmKev, nyelv).arg(num(extras_.fwhmKev, 3)).replace(QStringLiteral("keV"), unit));
    energy_->setText(say(Txt::PeakEnergy, nyelv)
                         .arg(num(extras_.energyKev, 3),
                              extras_.errors ? num(extras_.energyErrorKev, 3) : QStringLiteral("?"))
                         .replace(QStringLiteral("keV"), unit));
  } else {
    fwhm_->setText(QStringLiteral("FWHM: ") + say(Txt::NoCalibrationForEnergy, nyelv));
    energy_->setText(QString());
  }
  const QString unknown = QStringLiteral("?");
  centroid_->setText(say(Txt::CentroidChannel, nyelv)
                         .arg(num(p[2], 3), extras_.errors ? num((*extras_.errors)[2], 3) : unknown));
  area_->setText(say(Txt::AreaCounts, nyelv)
                     .arg(num(p[0], 1), extras_.errors ? num((*extras_.errors)[0], 1) : unknown));
}

void FitResultWindow::syncFromSession() {
  // The window's own caption is the control named after the window.
  if (const Control* title = s_.fitwin.controls.find("Dialog1"); title && !title->caption.empty())
    setWindowTitle(QString::fromStdString(title->caption));
  bindControls(*this, s_.fitwin.controls, {picture_, true});
  showTexts();
  showExtras();
  picture_->showDrawing();
  if (s_.fitwin.visible && !isVisible()) show();
  if (!s_.fitwin.visible && isVisible()) hide();
  // Drawn now, at the size the shown window gives it: a fit is looked at as
  // soon as it is shown (and a few hundred points draw in no time).
  if (isVisible()) picture_->replot(QCustomPlot::rpRefreshHint);
}

void FitResultWindow::closeEvent(QCloseEvent* event) {
  s_.fitwin.visible = false;
  event->accept();
}

void FitResultWindow::buttonClicked(const QString& name) {
  clickFitWindowButton(s_, name.toStdString());
  // The commands notify the windows they change; the picture and labels are
  // brought up to date here too, for steps that were refused.
  syncFromSession();
}

}  // namespace ge::gui
