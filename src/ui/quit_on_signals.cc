#include "ui/quit_on_signals.h"

#include <QCoreApplication>

QuitOnSignals::QuitOnSignals(QWidget& window)
    : QObject(&window), notifier_(signals_.fd(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, [this, &window] {
    if (!signals_.Drain()) return;
    window.close();
    // Also leaves the loop of a box that is open now.
    QCoreApplication::exit(0);
  });
}
