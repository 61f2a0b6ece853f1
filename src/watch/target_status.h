#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/command_line.h"
#include "watch/watch_state.h"

/// What is said of a timing that stands still while the screen is locked.
inline constexpr std::string_view kPausedText = "paused while the screen is locked";

/// What the watch can say about its target at a glance, between two ticks.
struct TargetStatus {
  enum class Kind {
    NotTimed,      ///< no target is being timed, or nothing will ever end it
    TimeLeft,      ///< the target is timed and will be ended in `left`
    Resting,       ///< the target may not run until its rest ends, in `left`
    OutsideHours,  ///< the target may not run until its allowed hours begin, in `left`
  };
  Kind kind = Kind::NotTimed;
  /// For TimeLeft, until the tick that ends the target, 0 once that tick is
  /// due; for Resting and OutsideHours, until it may run again.
  std::chrono::nanoseconds left{0};
  /// For Resting and OutsideHours: when it may run again, in wall-clock
  /// seconds.
  std::int64_t rest_ends = 0;
  /// The limit is the day's allowance: the time left is today's, and a rest
  /// lasts until the next day begins.
  bool today = false;
  /// For TimeLeft: the time stands still while the session is locked.
  bool paused = false;

  friend bool operator==(const TargetStatus&, const TargetStatus&) = default;
};

/// What the watch keeps of the timing under way and of a rest beyond its
/// state record, as the latest tick left it (WatchCycle::Timing()).
struct WatchTiming {
  /// The limit of the timing under way in seconds, extra time included.
  double limit_seconds = 0;
  /// The tick that first saw the target in this timing, on the steady
  /// clock, and the time counted against the limit at that tick: with a
  /// rest, what the target ran before; without one, 0.
  std::chrono::nanoseconds sighted{0};
  std::chrono::seconds counted{0};
  /// When a rest was running at the latest tick: its end, in wall-clock
  /// seconds.
  std::optional<std::int64_t> rest_ends;
  /// When the latest tick ended the target outside its allowed hours: when
  /// they begin, in wall-clock seconds.
  std::optional<std::int64_t> hours_begin;
  /// The limit is the day's allowance.
  bool today = false;
  /// The time stands still while the session is locked.
  bool paused = false;
};

/// Where the target stands at `now` on the clock the timing is read on
/// (WatchCycle::TimingClock()) and `wall_now` on the wall clock, as the latest tick left `state`
/// and `timing`. The time left runs to the tick that will end the target, as the warnings count it
/// (TimeUntilEnd over the time in all and the extra time), so that the two always agree. A target
/// not timed rests until the rest's end. This is the one place that decides what the status icon
/// and its tooltip show.
[[nodiscard]] TargetStatus CurrentTargetStatus(const WatchSettings& settings,
                                               const WatchState& state, const WatchTiming& timing,
                                               std::chrono::nanoseconds now, std::int64_t wall_now);

/// The minutes left as every place that shows them says them (the window,
/// the status icon and its tooltip, the warnings): `left` to the nearest
/// second, as a tick counts it (an exact half down, as a tick rounds its
/// elapsed time up), then up to the next whole minute, so that 2:50 and
/// 2:01 read 3 and 2. Under a minute it is 0: "less than a minute".
[[nodiscard]] long long MinutesShown(std::chrono::nanoseconds left);

/// "12 minutes left", "1 minute left", "less than a minute left", by
/// MinutesShown().
[[nodiscard]] std::string MinutesLeftText(std::chrono::nanoseconds left);

/// How long until the whole minutes of `status` change, or its rest ends,
/// so that what shows them can sleep until then; zero when they never will
/// by time alone (not timed, paused, or in the last minute).
[[nodiscard]] std::chrono::nanoseconds UntilShownMinutesChange(const TargetStatus& status);

/// The time left of a timed target, as MinutesLeftText() gives it, then
/// " today" with the day's allowance, then ", paused while the screen is
/// locked" while paused: "12 minutes left today, paused while the screen is
/// locked".
[[nodiscard]] std::string TimedStatusText(const TargetStatus& status);

/// "xclock: 12 minutes left", "xclock: 1 minute left",
/// "xclock: less than a minute left", "xclock: not running",
/// "xclock: resting until 14:30", `rest_ends` being the local time of day
/// the rest ends as the user reads it. With the day's allowance:
/// "xclock: 12 minutes left today", "xclock: can be started again at 03:00";
/// outside the allowed hours: "xclock: can be started at 08:00". While
/// paused, the time left is followed by ", paused while the screen is
/// locked".
[[nodiscard]] std::string TargetStatusText(std::string_view target, const TargetStatus& status,
                                           std::string_view rest_ends = {});
