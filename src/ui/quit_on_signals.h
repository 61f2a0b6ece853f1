#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/quit_signals.h"

/// Ends the program as its Exit button does when it is sent SIGTERM, SIGINT
/// or SIGHUP: `window` closes and every event loop returns, open boxes'
/// included, so that the program finishes its pending ends and exits with
/// code 0. Lives as a child of `window`.
class QuitOnSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitOnSignals(QWidget& window);

 private:
  QuitSignals signals_;
  QSocketNotifier notifier_;
};
