/*
 * Draws the program icon and the About box picture with QPainter, so neither needs an image
 * resource. Both run the same pulse line through a rectangle of their choosing. Its points are
 * fractions of that rectangle, so one shape serves a 16-pixel icon and a wide picture alike.
 */
#include "console/core/program_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace console {
namespace {

// A pulse through the middle of `area`: flat, a sharp rise and fall, flat again.
QPainterPath Pulse(const QRectF& area) {
  const double y = area.center().y();
  const double w = area.width();
  const double h = area.height();
  QPainterPath path(QPointF(area.left(), y));
  // Painter y grows downwards, so subtracting from y draws a rise. In a 100 x 40 area centred on y
  // = 20, the peak lies at x = 40, y = 6 and the dip at x = 52, y = 34.
  path.lineTo(area.left() + w * 0.30, y);
  path.lineTo(area.left() + w * 0.40, y - h * 0.35);
  path.lineTo(area.left() + w * 0.52, y + h * 0.35);
  path.lineTo(area.left() + w * 0.62, y - h * 0.12);
  path.lineTo(area.left() + w * 0.68, y);
  path.lineTo(area.right(), y);
  return path;
}

QPixmap IconPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's pixels are undefined, and the corners outside the disc are never painted, so
  // they must be cleared first.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
  QLinearGradient fill(disc.topLeft(), disc.bottomRight());
  fill.setColorAt(0, QColor(24, 96, 160));
  fill.setColorAt(1, QColor(8, 40, 80));
  p.setBrush(fill);
  // Dividing by 24.0 keeps the pen width fractional: 16 / 24.0 gives 0.67, where integer division
  // would give 0.
  p.setPen(QPen(QColor(200, 230, 255), size / 24.0));
  p.drawEllipse(disc);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(80, 255, 120), size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(Pulse(disc.adjusted(size * 0.12, size * 0.2, -size * 0.12, -size * 0.2)));
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) icon.addPixmap(IconPixmap(size));
  return icon;
}

QPixmap AboutPicture(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(10, 30, 60));
  sky.setColorAt(1, QColor(4, 12, 28));
  // This fill covers the whole pixmap, so no clearing is needed beforehand.
  p.fillRect(pixmap.rect(), sky);
  p.setPen(QPen(QColor(40, 80, 120), 1));
  for (int x = 0; x < width; x += 16) p.drawLine(x, 0, x, height);
  for (int y = 0; y < height; y += 16) p.drawLine(0, y, width, y);
  p.setPen(QPen(QColor(80, 255, 120), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(Pulse(QRectF(8, 8, width - 16, height - 16)));
  return pixmap;
}

}  // namespace console
