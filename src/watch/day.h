#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/hours.h"
#include "watch/clock.h"
#include "watch/time_zone.h"

// The rules of the time of day: the day of a day's allowance, which begins
// at a set local time, and the allowed hours. Both go by the local clock in
// the time zone in force, so that daylight saving and a change of zone move
// them with the clock on the wall.

/// The wall clock as the rules of the time of day read it. Within one boot
/// it moves only as the boot-time clock does, from the wall clock's reading
/// at an anchor: the first reading of the boot that a record kept, or else
/// of this run. So setting the clock forward or back changes no day and no
/// allowed hour, while the time the machine was suspended counts.
class DayClock {
 public:
  /// Holds a reference only; `clock` must outlive it.
  explicit DayClock(Clock& clock) : clock_(clock) {}

  /// Seconds since 1970 by this clock. `kept`, when given, is the anchor a
  /// record keeps across runs: one of this boot is taken, and one of
  /// another boot (or none) is replaced by this run's.
  [[nodiscard]] std::int64_t Now(std::optional<Moment>* kept = nullptr);

 private:
  Clock& clock_;
  std::optional<Moment> anchor_;
};

/// The day that `wall` (seconds since 1970, UTC) falls in when each day
/// begins at `start`: the local date `start` earlier by the clock, so that
/// with a start of 03:00 the small hours belong to the evening before.
[[nodiscard]] std::chrono::local_days DayOf(std::int64_t wall, MinuteOfDay start, TimeZone& zone);

/// When the day after `day` begins, in wall-clock seconds.
[[nodiscard]] std::int64_t NextDayBegins(std::chrono::local_days day, MinuteOfDay start,
                                         TimeZone& zone);

/// Where `wall` stands in the allowed hours.
struct AllowedHoursAt {
  bool allowed = true;
  /// Allowed: when the allowed hours end, ranges that meet or overlap
  /// counting as one. Not allowed: when they next begin. Wall-clock
  /// seconds, never before `wall`.
  std::int64_t until = 0;
};

/// Where `wall` stands in `ranges` (not empty), each of which recurs every
/// day.
[[nodiscard]] AllowedHoursAt AllowedHoursAtTime(std::int64_t wall,
                                                const std::vector<HourRange>& ranges,
                                                TimeZone& zone);
