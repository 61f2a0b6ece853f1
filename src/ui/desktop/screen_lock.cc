/*
 * Drives the lock sources from Qt's event loop. A bus's socket notifier or deadline timer fires
 * Pump, which lets the sources process that bus and then has Arm ask them what to wait for next.
 * The constructor arms each bus once, which starts the cycle.
 */
#include "ui/desktop/screen_lock.h"

#include <cstdio>

ScreenLock::ScreenLock(QObject* parent)
    : QObject(parent),
      sources_(
          [this] {
            if (listener_) listener_();
          },
          [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stderr);
          }) {
  for (std::size_t bus = 0; bus < LockSources::kBuses; ++bus) {
    BusWatch& watch = watches_[bus];
    watch.deadline.setSingleShot(true);
    connect(&watch.deadline, &QTimer::timeout, this, [this, bus] { Pump(bus); });
    Arm(bus);
  }
}

void ScreenLock::Pump(std::size_t bus) {
  sources_.Process(bus);
  Arm(bus);
}

void ScreenLock::Arm(std::size_t bus) {
  BusWait wait = sources_.Wait(bus);
  BusWatch& watch = watches_[bus];
  if (wait.fd != watch.fd) {
    // A closed connection's descriptor may be numbered anew by the next
    // open: its notifiers go with it.
    watch.read.reset();
    watch.write.reset();
    watch.fd = wait.fd;
    if (wait.fd >= 0) {
      watch.read = std::make_unique<QSocketNotifier>(wait.fd, QSocketNotifier::Read);
      watch.write = std::make_unique<QSocketNotifier>(wait.fd, QSocketNotifier::Write);
      connect(watch.read.get(), &QSocketNotifier::activated, this, [this, bus] { Pump(bus); });
      connect(watch.write.get(), &QSocketNotifier::activated, this, [this, bus] { Pump(bus); });
    }
  }
  // Set anew on each pass: a socket is writable nearly all the time, so a write notifier left on
  // with nothing to send would keep waking the loop.
  if (watch.write) watch.write->setEnabled(wait.write);
  if (wait.timeout) {
    watch.deadline.start(*wait.timeout);
  } else {
    watch.deadline.stop();
  }
}
