#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

/// Moves `widget`, at its present size, to the middle of the primary screen.
inline void CentreOnScreen(QWidget& widget) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = widget.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  widget.move(frame.topLeft());
}
