#include "ui/screen_centre.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

QRect AvailableScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// Once the window manager has framed the window (on X11 it has by the
// window's first expose, the frame's extents set beforehand), moves it so
// that the frame, not the client area inside it, is centred. Watches the
// native window, created at show; acts once.
class FrameCentrer final : public QObject {
 public:
  explicit FrameCentrer(QWidget& widget) : QObject(&widget), widget_(&widget) {
    widget.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Show && widget_->windowHandle() != nullptr) {
      widget_->removeEventFilter(this);
      widget_->windowHandle()->installEventFilter(this);
    } else if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched) != nullptr &&
               static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      // Not from inside the expose: Qt is still delivering it.
      QTimer::singleShot(0, this, [this] {
        if (widget_ != nullptr) Recentre(*widget_);
        deleteLater();
      });
    }
    return false;
  }

 private:
  static void Recentre(QWidget& widget) {
    QRect frame = widget.frameGeometry();
    QRect screen = AvailableScreen();
    if (frame.size() == widget.size() || screen.isEmpty()) return;  // no frame, or no screen
    QPoint centred = CentredFramePosition(frame, screen);
    if (frame.topLeft() != centred) widget.move(centred);
  }

  QPointer<QWidget> widget_;
};

}  // namespace

QPoint CentredFramePosition(QRect frame, QRect screen) {
  frame.moveCenter(screen.center());
  return frame.topLeft();
}

void CentreOnScreen(QWidget& widget) {
  QRect screen = AvailableScreen();
  if (screen.isEmpty()) return;
  widget.move(CentredFramePosition(widget.frameGeometry(), screen));
  if (QGuiApplication::platformName() == u"xcb") new FrameCentrer(widget);
}
