#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/session/quit_signals.h"

/// Ends the program as its Exit button does when it is sent SIGTERM, SIGINT
/// or SIGHUP: the window given to Close() closes and every event loop
/// returns, open boxes' included, so that the program finishes its pending
/// ends and exits with code 0.
///
/// `caught` catches them from before Qt starts, so that one that comes
/// while the program starts up, or while a box shown before the window is
/// open, is acted on by the first loop that runs; it must outlive this.
class QuitOnSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitOnSignals(QuitSignals& caught, QObject* parent = nullptr);

  /// The window that a signal closes, once there is one.
  void Close(QWidget& window) { window_ = &window; }
  /// True once a signal has been acted on. A loop started after that would
  /// wait for nothing: the program should end instead.
  [[nodiscard]] bool Heard() const { return heard_; }

 private:
  QuitSignals& signals_;
  QSocketNotifier notifier_;
  QPointer<QWidget> window_;
  bool heard_ = false;
};
