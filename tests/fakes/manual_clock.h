#pragma once

#include "watch/clock.h"

/// A clock moved by hand. Advance() moves the steady clock and the time of
/// day together, as time passing does; SetTimeOfDay() moves only the wall
/// clock, as a user or a daylight-saving change does.
class ManualClock final : public Clock {
 public:
  std::chrono::nanoseconds Steady() override { return steady_; }
  TimeOfDay LocalTime() override {
    long s = seconds_of_day_;
    return {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), 0};
  }

  void Advance(std::chrono::nanoseconds by) {
    steady_ += by;
    seconds_of_day_ =
        (seconds_of_day_ + std::chrono::floor<std::chrono::seconds>(by).count()) % 86400;
  }
  void SetTimeOfDay(int hour, int minute, int second) {
    seconds_of_day_ = hour * 3600L + minute * 60L + second;
  }

 private:
  std::chrono::nanoseconds steady_{std::chrono::hours(1000)};
  long seconds_of_day_ = 12 * 3600;
};
