#include "ui/start/quit_on_signals.h"

#include <QCoreApplication>

QuitOnSignals::QuitOnSignals(QuitSignals& caught, QObject* parent)
    : QObject(parent), signals_(caught), notifier_(caught.fd(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, [this] {
    if (!signals_.Drain()) return;
    heard_ = true;
    if (window_) window_->close();
    // Also leaves the loop of a box that is open now.
    QCoreApplication::exit(0);
  });
}
