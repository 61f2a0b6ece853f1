#include "ui/window/screen_centre.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>
#include <QScreen>
#include <chrono>

#include "platform/x11/x11_frame_extents.h"

namespace {

// Long enough for a window manager that is not busy, short enough not to
// hold up the start where one never answers.
constexpr std::chrono::milliseconds kFrameAnswerWait(250);

// The frame's sides around `widget` once it is mapped, as the window manager
// says they will be on X11; none elsewhere, or where none answers.
QMargins ExpectedFrameMargins(QWidget& widget) {
  if (QGuiApplication::platformName() == u"xcb") {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      auto extents = RequestFrameExtents(
          x11->connection(), static_cast<std::uint32_t>(widget.winId()), kFrameAnswerWait);
      if (extents) {
        return QMargins(static_cast<int>(extents->left), static_cast<int>(extents->top),
                        static_cast<int>(extents->right), static_cast<int>(extents->bottom));
      }
    }
  }
  return {};
}

}  // namespace

QPoint CentredFramePosition(QRect frame, QRect screen) {
  frame.moveCenter(screen.center());
  return frame.topLeft();
}

void CentreOnScreen(QWidget& widget) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QMargins margins = ExpectedFrameMargins(widget);
  QRect frame = widget.geometry().marginsAdded(margins);
  frame.moveTopLeft(CentredFramePosition(frame, screen->availableGeometry()));
  // The client area's own place, which the window manager keeps as it is
  // asked (Qt asks for static gravity here), whatever it makes of a frame's
  // corner.
  widget.setGeometry(frame.marginsRemoved(margins));
}
