#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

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
  /// Time on a clock that only moves forward from the machine's start and,
  /// unlike Steady(), also counts the time it was suspended. Wall clock
  /// changes do not move it; every program of one boot reads the same clock.
  [[nodiscard]] virtual std::chrono::nanoseconds BootTime() = 0;
  /// Names the machine's current boot: the same text for every program run
  /// since the machine started, another after each start. Empty when it
  /// cannot be known; then no boot-time reading outlasts this run.
  [[nodiscard]] virtual const std::string& BootId() = 0;
};

/// A moment as it is kept beyond one run: the wall clock, which outlasts a
/// reboot, and the boot-time clock of the boot it was read in, which no
/// clock change can move. Whole seconds.
struct Moment {
  std::int64_t wall = 0;
  std::int64_t boot = 0;  ///< seconds on BootTime(); only within `boot_id`
  std::string boot_id;    ///< empty: the boot is not known
  bool operator==(const Moment&) const = default;
};

/// The latest time, and the longest span or boot-time reading, that a kept
/// file may hold: 2100-01-01 00:00 UTC, some 73 years ahead. Anything later
/// is a damaged file. So bounded, even the sum of two such in nanoseconds
/// fits in 64 bits.
inline constexpr std::int64_t kLatestKeptSeconds = 4102444800;

/// Every clock read at once, as a Moment.
[[nodiscard]] inline Moment MomentNow(Clock& clock) {
  return {clock.WallSeconds(), std::chrono::floor<std::chrono::seconds>(clock.BootTime()).count(),
          clock.BootId()};
}

/// True when `a` and `b` were read in one known boot: their boot-time
/// readings can then be compared and no clock change touches the span.
[[nodiscard]] inline bool SameBoot(const Moment& a, const Moment& b) {
  return !a.boot_id.empty() && a.boot_id == b.boot_id;
}

/// The seconds from `then` to `now`, never below 0: within one boot on the
/// boot-time clock; across a reboot on the wall clock, which is all that
/// outlasts one. Times in kept files are bounded (a century ahead at most),
/// so the difference cannot overflow.
[[nodiscard]] inline std::int64_t SecondsBetween(const Moment& then, const Moment& now) {
  return std::max<std::int64_t>(0,
                                SameBoot(then, now) ? now.boot - then.boot : now.wall - then.wall);
}

/// `at` moved `seconds` later on both of its clocks (a time ahead, such as
/// the end of a rest).
[[nodiscard]] inline Moment MomentAfter(Moment at, std::int64_t seconds) {
  at.wall += seconds;
  at.boot += seconds;
  return at;
}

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
