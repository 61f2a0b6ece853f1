#pragma once

#include <QString>
#include <cstdint>

/// The local time at `wall_seconds` (seconds since 1970, UTC) in the user's
/// own short form, 14:30 or 2:30 PM, without seconds: the time at which
/// something may happen again, as the user is told it. More than a day after
/// `now_seconds` it names the day too ("Monday 20:10"), since a time of day
/// alone would be read as today's or tomorrow's.
[[nodiscard]] QString ShortTimeAhead(std::int64_t wall_seconds, std::int64_t now_seconds);
