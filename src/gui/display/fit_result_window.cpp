#include "gui/display/fit_result_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "gui/shell/control_binding.h"
#include "program/display/fit_window_commands.h"

namespace ge::gui {

namespace {

// Plot coordinates of the picture's scale to widget pixels.
struct PictureMap {
  double left, top, width, height;  // scale: left, top, width, height (< 0: y up)
  double pixelsWide, pixelsHigh;
  QPointF operator()(double x, double y) const {
    return {(x - left) / width * pixelsWide, (y - top) / height * pixelsHigh};
  }
};

QLabel* valueLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(QString::fromUtf8(name), parent);
  l->setObjectName(QString::fromUtf8(name));
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

FitPicture::FitPicture(const Session& session, QWidget* parent) : QWidget(parent), s_(session) {
  setObjectName(QStringLiteral("Picture1"));
  setMinimumSize(320, 220);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FitPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const FitDrawing& d = s_.fitwin.drawing;
  const PlotFrame& f = d.frame;
  if (!f.drawn || f.scaleWidth == 0 || f.scaleHeight == 0) return;
  const PictureMap map{f.scaleLeft, f.scaleTop, f.scaleWidth, f.scaleHeight,
                       static_cast<double>(width()), static_cast<double>(height())};

  // Zero line and net-area window are straight screen lines: drawn crisp,
  // as the picture box draws them.
  p.setPen(QPen(colourFromBgr(0x0080FF), 1));
  p.drawLine(map(f.x1, 0), map(f.x2, 0));
  p.setPen(QPen(Qt::black, 1));
  for (const PlotSegment& seg : d.netWindow) p.drawLine(map(seg.from.x, seg.from.y), map(seg.to.x, seg.to.y));

  // Fitted curve and the circles, smoothed.
  p.setRenderHint(QPainter::Antialiasing);
  if (d.model.size() >= 2) {
    QPainterPath curve(map(d.model.front().x, d.model.front().y));
    for (std::size_t i = 1; i < d.model.size(); ++i) curve.lineTo(map(d.model[i].x, d.model[i].y));
    p.drawPath(curve);
  }

  // Counts: circles whose radius is given in horizontal units.
  const double r = std::abs(d.circleRadius / f.scaleWidth * width());
  p.setPen(QPen(colourFromBgr(0x000080), 1));
  p.setBrush(Qt::NoBrush);
  for (const PlotPoint& c : d.counts) p.drawEllipse(map(c.x, c.y), r, r);
}

FitResultWindow::FitResultWindow(Session& session, QWidget* owner)
    : QDialog(owner), s_(session) {
  setObjectName(QStringLiteral("Dialog1"));
  setWindowTitle(QString::fromUtf8("Illesztés eredménye"));
  setModal(false);

  picture_ = new FitPicture(s_, this);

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
  values->setMinimumWidth(220);

  auto* top = new QHBoxLayout;
  top->addLayout(plotBox, 1);
  top->addWidget(values);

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
  resize(800, 480);
  hide();
}

void FitResultWindow::syncFromSession() {
  // The window's own caption is the control named after the window.
  if (const Control* title = s_.fitwin.controls.find("Dialog1"); title && !title->caption.empty())
    setWindowTitle(QString::fromStdString(title->caption));
  bindControls(*this, s_.fitwin.controls, {picture_, true});
  picture_->update();
  if (s_.fitwin.visible && !isVisible()) show();
  if (!s_.fitwin.visible && isVisible()) hide();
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
