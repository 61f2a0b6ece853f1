#pragma once

#include <QObject>
#include <functional>
#include <stdexcept>

/// Raised when the system gives the program no timer.
class TimerError : public std::runtime_error {
 public:
  TimerError() : std::runtime_error("Not enough timers available") {}
};

/// The poll timer. A system timer runs only while the timer is enabled, its
/// period is not zero and it has a handler. Changing the period or the
/// enabled flag to a new value restarts it with the full period.
class PollTimer : public QObject {
  Q_OBJECT

 public:
  explicit PollTimer(QObject* parent = nullptr);

  [[nodiscard]] int Interval() const { return interval_; }
  /// Sets the period in milliseconds. Throws TimerError if refused.
  void SetInterval(int milliseconds);
  [[nodiscard]] bool Enabled() const { return enabled_; }
  /// Throws TimerError if the system refuses a timer.
  void SetEnabled(bool enabled);
  void SetOnTimer(std::function<void()> handler);
  /// Whether a system timer is running now.
  [[nodiscard]] bool Running() const { return timer_id_ != 0; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Restart();

  int timer_id_ = 0;
  int interval_ = 1000;
  bool enabled_ = true;
  std::function<void()> handler_;
};
