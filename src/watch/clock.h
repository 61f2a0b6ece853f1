#pragma once

#include <chrono>
#include <cstdint>

/// A local time of day, to a hundredth of a second.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// The watch's clocks. Abstract so that tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;

  /// Time on a clock that only moves forward while the machine runs: wall
  /// clock changes and suspended time do not move it.
  [[nodiscard]] virtual std::chrono::nanoseconds Steady() = 0;
  /// The local time of day.
  [[nodiscard]] virtual TimeOfDay LocalTime() = 0;
  /// The wall clock: whole seconds since 1970-01-01 00:00 UTC. It may be set
  /// back or forward at any time, but unlike the steady clock it outlasts a
  /// reboot.
  [[nodiscard]] virtual std::int64_t WallSeconds() = 0;
};

/// The whole seconds from `start` to `now` on the steady clock, rounded to
/// the nearest; an exact half counts up. Timer ticks come a little before or
/// after their period, and rounding lets a tick up to half a second early
/// still count as on time, where dropping the fraction would make it wait a
/// whole poll.
[[nodiscard]] inline std::chrono::seconds ElapsedWholeSeconds(std::chrono::nanoseconds start,
                                                              std::chrono::nanoseconds now) {
  return std::chrono::floor<std::chrono::seconds>(now - start + std::chrono::milliseconds(500));
}

/// hour * 3600 + minute * 60 + second, the fraction dropped: 0 to 86399.
[[nodiscard]] inline double SecondsOfDay(const TimeOfDay& time) {
  return time.hour * 3600.0 + time.minute * 60.0 + time.second;
}
