#include "ui/desktop/status_icon_painter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace {

// A crescent, the moon of the night's rest: a disc with a bite taken from
// its right, so that it reads as neither a digit nor the letter C.
QPainterPath Crescent() {
  QPainterPath disc;
  disc.addEllipse(QPointF(0, 0), 50, 50);
  QPainterPath bite;
  bite.addEllipse(QPointF(24, -14), 42, 42);
  return disc.subtracted(bite);
}

}  // namespace

QString StatusIconLabel(const TargetStatus& status) {
  if (status.kind == TargetStatus::Kind::Resting || status.kind == TargetStatus::Kind::OutsideHours)
    return kRestingLabel;
  if (status.kind != TargetStatus::Kind::TimeLeft) return {};
  long long minutes = MinutesShown(status.left);
  if (minutes == 0) return QStringLiteral("<1");
  if (minutes <= 999) return QString::number(minutes);
  if (minutes / 60 <= 99) return QString::number(minutes / 60) + 'h';
  return QString::number(minutes / (24 * 60)) + 'd';
}

QImage PaintStatusIcon(const QString& label, int size, const QPalette& palette) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Active, QPalette::WindowText));
  qreal radius = size / 6.0;
  painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);

  // The glyphs' outlines, scaled to fill the plate inside a margin: a font
  // size would leave the digits' height to the font's metrics and hinting.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // Narrow glyphs leave three of them taller at 16 pixels.
  font.setStretch(QFont::Condensed);
  font.setPixelSize(100);
  QPainterPath text;
  if (label == kRestingLabel) {
    text = Crescent();
  } else {
    text.addText(0, 0, font, label);
  }
  QRectF ink = text.boundingRect();
  if (ink.isEmpty()) return image;
  qreal margin = std::max(1.0, size / 14.0);
  qreal room = size - 2 * margin;
  // A wide label is squeezed a little rather than drawn small.
  qreal scale_x = std::min(room / ink.width(), room / ink.height());
  qreal scale_y = std::min(room / ink.height(), scale_x * 1.4);
  QTransform place;
  place.translate(size / 2.0, size / 2.0);
  place.scale(scale_x, scale_y);
  place.translate(-ink.center().x(), -ink.center().y());
  painter.setBrush(palette.color(QPalette::Active, QPalette::Window));
  painter.drawPath(place.map(text));
  return image;
}

QIcon StatusIconFor(const QString& label, const QPalette& palette) {
  QIcon icon;
  for (int size : kStatusIconSizes)
    icon.addPixmap(QPixmap::fromImage(PaintStatusIcon(label, size, palette)));
  return icon;
}
