#pragma once

#include <cstdint>
#include <string>

#include "settings/command_line.h"

/// Sets the limit to `minutes`, in both the forms that the watch reads.
inline void SetLimitMinutes(WatchSettings& settings, int minutes) {
  settings.LimitMinutes = static_cast<std::int16_t>(minutes);
  settings.LimitSeconds = minutes * 60.0;
}

/// The defaults, then a watch of `target` with a limit of `limit_minutes`,
/// polled every `poll_seconds`: as "/f:TARGET /t:LIMIT /i:POLL" leaves them.
inline void InitTestWatch(WatchSettings& settings, WatchState& state, std::string target,
                          int limit_minutes, int poll_seconds = 15) {
  InitWatchSettings(settings, state);
  settings.TargetName = std::move(target);
  SetLimitMinutes(settings, limit_minutes);
  settings.PollSeconds = static_cast<std::uint16_t>(poll_seconds);
}
