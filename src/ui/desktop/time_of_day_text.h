#pragma once

#include <QString>
#include <cstdint>

/// The local time of day at `wall_seconds` (seconds since 1970, UTC) in the
/// user's own short form, 14:30 or 2:30 PM, without seconds: the time at
/// which something may happen again, as the user is told it.
[[nodiscard]] QString ShortTimeOfDay(std::int64_t wall_seconds);
