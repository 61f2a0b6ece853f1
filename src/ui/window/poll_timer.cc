#include "ui/window/poll_timer.h"

#include <QTimerEvent>
#include <utility>

PollTimer::PollTimer(QObject* parent) : QObject(parent) {}

void PollTimer::SetInterval(int milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Restart();
}

void PollTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void PollTimer::SetOnTimer(std::function<void()> handler) {
  handler_ = std::move(handler);
  Restart();
}

void PollTimer::Restart() {
  if (timer_id_ != 0) killTimer(std::exchange(timer_id_, 0));
  if (!enabled_ || interval_ == 0 || !handler_) return;
  // A coarse timer may fire up to 5% early or late; the watch counts on
  // whole poll periods.
  timer_id_ = startTimer(interval_, Qt::PreciseTimer);
  if (timer_id_ == 0) throw TimerError();
}

void PollTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_id_ && handler_) handler_();
}
