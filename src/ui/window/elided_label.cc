/*
 * Each paint elides the text afresh, so nothing is cached, and text that fits is left to QLabel.
 */
#include "ui/window/elided_label.h"

#include <QPainter>
#include <QStyle>

QString ElidedLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  QString shown = ShownText();
  if (shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // Draws the cut text directly, as setText() here would lose the whole text and ask for another
  // paint.
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), shown, foregroundRole());
}
