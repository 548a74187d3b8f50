#include "gui/shell/flags.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace ge::gui {

namespace {

// Flags are drawn on a 60 x 40 canvas and scaled to the pixmap.
constexpr double kW = 60;
constexpr double kH = 40;

void stripes(QPainter& p, std::initializer_list<QColor> colours, bool vertical) {
  const double n = static_cast<double>(colours.size());
  double i = 0;
  for (const QColor& c : colours) {
    if (vertical)
      p.fillRect(QRectF(kW * i / n, 0, kW / n + 0.5, kH), c);
    else
      p.fillRect(QRectF(0, kH * i / n, kW, kH / n + 0.5), c);
    ++i;
  }
}

void unitedKingdom(QPainter& p) {
  const QColor blue(1, 33, 105), red(200, 16, 46);
  p.fillRect(QRectF(0, 0, kW, kH), blue);
  p.setPen(QPen(Qt::white, 8));
  p.drawLine(QPointF(0, 0), QPointF(kW, kH));
  p.drawLine(QPointF(0, kH), QPointF(kW, 0));
  p.setPen(QPen(red, 2.6));
  p.drawLine(QPointF(0, 0), QPointF(kW, kH));
  p.drawLine(QPointF(0, kH), QPointF(kW, 0));
  p.fillRect(QRectF(kW / 2 - 6.5, 0, 13, kH), Qt::white);
  p.fillRect(QRectF(0, kH / 2 - 6.5, kW, 13), Qt::white);
  p.fillRect(QRectF(kW / 2 - 4, 0, 8, kH), red);
  p.fillRect(QRectF(0, kH / 2 - 4, kW, 8), red);
}

void portugal(QPainter& p) {
  p.fillRect(QRectF(0, 0, kW * 0.4, kH), QColor(0, 102, 0));
  p.fillRect(QRectF(kW * 0.4, 0, kW * 0.6, kH), QColor(218, 41, 28));
  const QPointF centre(kW * 0.4, kH / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 204, 0));
  p.drawEllipse(centre, 9, 9);
  p.setBrush(QColor(218, 41, 28));
  p.drawRoundedRect(QRectF(centre.x() - 4.5, centre.y() - 5, 9, 10.5), 2, 2);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(centre.x() - 2.5, centre.y() - 3, 5, 6.5), 1.5, 1.5);
}

void tanzania(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 181, 58));
  p.drawPolygon(QPolygonF({{0, 0}, {kW, 0}, {0, kH}}));
  p.setBrush(QColor(0, 163, 221));
  p.drawPolygon(QPolygonF({{kW, 0}, {kW, kH}, {0, kH}}));
  p.setPen(QPen(QColor(252, 209, 22), 14));
  p.drawLine(QPointF(-4, kH + 3), QPointF(kW + 4, -3));
  p.setPen(QPen(Qt::black, 9));
  p.drawLine(QPointF(-4, kH + 3), QPointF(kW + 4, -3));
}

void arabRevolt(QPainter& p) {
  stripes(p, {Qt::black, QColor(0, 122, 61), Qt::white}, false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(206, 17, 38));
  p.drawPolygon(QPolygonF({{0, 0}, {kW * 0.42, kH / 2}, {0, kH}}));
}

}  // namespace

QPixmap flagPixmap(int lang, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size.width() / kW, size.height() / kH);
  p.setClipRect(QRectF(0, 0, kW, kH));
  switch (lang) {
    case 1: stripes(p, {QColor(206, 41, 57), Qt::white, QColor(71, 112, 80)}, false); break;
    case 2: unitedKingdom(p); break;
    case 3: portugal(p); break;
    case 4: tanzania(p); break;
    case 5:
      p.fillRect(QRectF(0, 0, kW, kH), QColor(170, 21, 27));
      p.fillRect(QRectF(0, kH / 4, kW, kH / 2), QColor(241, 191, 0));
      break;
    case 6: stripes(p, {Qt::white, QColor(0, 57, 166), QColor(213, 43, 30)}, false); break;
    case 7: arabRevolt(p); break;
    default: p.fillRect(QRectF(0, 0, kW, kH), Qt::lightGray); break;
  }
  p.setClipping(false);
  p.setPen(QPen(QColor(0, 0, 0, 90), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(0.3, 0.3, kW - 0.6, kH - 0.6));
  return pixmap;
}

QIcon flagIcon(int lang) {
  QIcon icon;
  icon.addPixmap(flagPixmap(lang, {30, 20}));
  icon.addPixmap(flagPixmap(lang, {60, 40}));
  return icon;
}

}  // namespace ge::gui
