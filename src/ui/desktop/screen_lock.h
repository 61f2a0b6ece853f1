#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "platform/bus/lock_sources.h"
#include "watch/session_lock.h"

/// The session's lock as the desktop's buses tell it (LockSources), heard
/// in Qt's event loop: each bus's descriptor and deadline wake it, so that
/// it waits without a thread and costs nothing between changes. Lines for
/// the user go to stderr.
class ScreenLock final : public QObject, public SessionLock {
 public:
  /// Opens the buses and asks the sources at once; their answers come from
  /// the event loop.
  explicit ScreenLock(QObject* parent = nullptr);

  [[nodiscard]] bool Locked() const override { return sources_.Locked(); }
  void SetChangeListener(std::function<void()> listener) override {
    listener_ = std::move(listener);
  }

 private:
  struct BusWatch {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
    QTimer deadline;
  };

  // Hands what has come on `bus` to the sources, then waits anew.
  void Pump(std::size_t bus);
  // Waits for what the sources want of `bus`.
  void Arm(std::size_t bus);

  std::function<void()> listener_;
  LockSources sources_;
  std::array<BusWatch, LockSources::kBuses> watches_;
};
