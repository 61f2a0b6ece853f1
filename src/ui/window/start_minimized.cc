#include "ui/window/start_minimized.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

// Watches the window's native side for its first expose, which on X11 comes
// once the window manager has mapped it, then minimizes the window once.
class FirstExposeMinimizer final : public QObject {
 public:
  FirstExposeMinimizer(QWidget& window, std::chrono::milliseconds delay)
      : QObject(&window), window_(&window), delay_(delay) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* handle = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && handle != nullptr && handle->isExposed()) {
      handle->removeEventFilter(this);
      // Not from inside the expose: Qt is still delivering it.
      QTimer::singleShot(delay_, this, [this] {
        if (window_ != nullptr) MinimizeWindow(*window_);
        deleteLater();
      });
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  std::chrono::milliseconds delay_;
};

}  // namespace

MinimizedStart MinimizedStartFor(QStringView platform) {
  if (platform == u"xcb") return {.minimized_at_map = false, .after_expose = {}};
  // Weston took a repeat about 300 ms after the first expose, not sooner.
  return {.minimized_at_map = true, .after_expose = std::chrono::milliseconds(300)};
}

void ShowMinimizedAtStart(QWidget& window, MinimizedStart how) {
  if (!how.minimized_at_map) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  // The native window must exist for its events to be watched before the
  // first of them arrives.
  window.winId();
  window.windowHandle()->installEventFilter(new FirstExposeMinimizer(window, how.after_expose));
  window.show();
}

void MinimizeWindow(QWidget& window) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.showMinimized();
}
