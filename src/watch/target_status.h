#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "settings/watch_settings.h"
#include "watch/watch_state.h"

/// What the watch can say about its target at a glance, between two ticks.
struct TargetStatus {
  enum class Kind {
    NotTimed,  ///< no target is being timed, or nothing will ever end it
    TimeLeft,  ///< the target is timed and will be ended in `left`
    // A rest between timings goes here when the watch learns of one.
  };
  Kind kind = Kind::NotTimed;
  /// Until the tick that ends the target; 0 once that tick is due. Only
  /// meaningful for TimeLeft.
  std::chrono::nanoseconds left{0};

  friend bool operator==(const TargetStatus&, const TargetStatus&) = default;
};

/// Where the target stands at `now` on the steady clock, as the latest tick
/// left `state`. The time left runs to the tick that will end the target,
/// as the warnings count it (TimeUntilEnd), so that the two always agree.
/// This is the one place that decides what the status icon and its tooltip
/// show.
[[nodiscard]] TargetStatus CurrentTargetStatus(const WatchSettings& settings,
                                               const WatchState& state,
                                               std::chrono::nanoseconds now);

/// The whole minutes in `left`, the fraction dropped: 0 in the last minute.
[[nodiscard]] long long WholeMinutesLeft(std::chrono::nanoseconds left);

/// How long until the whole minutes of `status` change, so that what shows
/// them can sleep until then; zero when they never will by time alone (not
/// timed, or in the last minute).
[[nodiscard]] std::chrono::nanoseconds UntilShownMinutesChange(const TargetStatus& status);

/// "xclock: 12 minutes left", "xclock: 1 minute left",
/// "xclock: less than a minute left", "xclock: not running".
[[nodiscard]] std::string TargetStatusText(std::string_view target, const TargetStatus& status);
