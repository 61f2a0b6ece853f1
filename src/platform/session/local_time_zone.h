#pragma once

#include "watch/time_zone.h"

/// The system's local time zone, from TZ or /etc/localtime, read again at
/// every call. Throws std::runtime_error for a time it cannot convert.
class LocalTimeZone final : public TimeZone {
 public:
  std::chrono::local_seconds LocalAt(std::int64_t wall) override;
  std::int64_t WallAt(std::chrono::local_seconds local) override;
};
