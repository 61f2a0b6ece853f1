#pragma once

#include <chrono>

/// A local time of day, to a hundredth of a second.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// The watch's two clocks. Abstract so that tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;

  /// Time on a clock that only moves forward while the machine runs: wall
  /// clock changes and suspended time do not move it.
  [[nodiscard]] virtual std::chrono::nanoseconds Steady() = 0;
  /// The local time of day.
  [[nodiscard]] virtual TimeOfDay LocalTime() = 0;
};

/// hour * 3600 + minute * 60 + second, the fraction dropped: 0 to 86399.
[[nodiscard]] inline double SecondsOfDay(const TimeOfDay& time) {
  return time.hour * 3600.0 + time.minute * 60.0 + time.second;
}
