#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

/// A span of time the way people say it: "5 minutes", "45 seconds",
/// "1 minute and 30 seconds", "2 hours, 1 minute and 5 seconds".
[[nodiscard]] std::string TimeLeftText(std::chrono::seconds left);

/// "xclock will be closed in 1 minute".
[[nodiscard]] std::string WarningSummary(std::string_view target, std::chrono::seconds left);

/// "Its 15 minutes are nearly up. Save your work now."
[[nodiscard]] std::string WarningBody(std::int16_t limit_minutes);

/// "5 more minutes", "1 more minute": the extra time a warning offers.
[[nodiscard]] std::string MoreTimeText(std::int16_t minutes);

/// "xclock was closed: its 15 minutes are up".
[[nodiscard]] std::string EndedSummary(std::string_view target, std::int16_t limit_minutes);

/// "xclock can be started again at 14:30" (or "at Monday 20:10"), `time`
/// being the local time as the user reads it.
[[nodiscard]] std::string RestingSummary(std::string_view target, std::string_view time);

/// "xclock can be started at 08:00": the allowed hours begin then.
[[nodiscard]] std::string OutsideHoursSummary(std::string_view target, std::string_view time);
