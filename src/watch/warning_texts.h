#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

/// The longest summary that notification servers show whole.
inline constexpr std::size_t kSummaryRoom = 40;

/// "xclock: 3 minutes left", the minutes as MinutesShown() gives them, in at
/// most kSummaryRoom characters: a longer target is cut short with "…", so
/// that the time left is never the part a server cuts.
[[nodiscard]] std::string WarningSummary(std::string_view target, std::chrono::seconds left);

/// "Its 15 minutes are nearly up. Save your work now."
[[nodiscard]] std::string WarningBody(std::int16_t limit_minutes);

/// "5 more minutes", "1 more minute": the extra time a warning offers.
[[nodiscard]] std::string MoreTimeText(std::int16_t minutes);

/// "Watching xclock: 15 minutes": what a watch just started watches, and
/// for how long.
[[nodiscard]] std::string WatchingSummary(std::string_view target, std::int16_t limit_minutes);

/// "xclock was closed: its 15 minutes are up".
[[nodiscard]] std::string EndedSummary(std::string_view target, std::int16_t limit_minutes);

/// "xclock is asking something before it closes: answer within 30 seconds".
[[nodiscard]] std::string AskingSummary(std::string_view target, std::chrono::seconds wait);

/// "xclock can be started again at 14:30" (or "at Monday 20:10"), `time`
/// being the local time as the user reads it.
[[nodiscard]] std::string RestingSummary(std::string_view target, std::string_view time);

/// "xclock can be started at 08:00": the allowed hours begin then.
[[nodiscard]] std::string OutsideHoursSummary(std::string_view target, std::string_view time);
