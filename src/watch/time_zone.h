#pragma once

#include <chrono>
#include <cstdint>

/// Turns wall-clock seconds into the local date and time and back, by the
/// time zone in force at each call, so that a change of zone or of daylight
/// saving is seen at once. Abstract so that the core holds no time-zone
/// code; the program's own reads the system's zone.
class TimeZone {
 public:
  virtual ~TimeZone() = default;

  /// The local date and time at `wall` (seconds since 1970, UTC).
  [[nodiscard]] virtual std::chrono::local_seconds LocalAt(std::int64_t wall) = 0;
  /// The wall-clock seconds at local time `local`. A time that the clock
  /// skips (daylight saving's start) is read with the offset before the
  /// change, so it falls after the gap; a time that comes twice is either.
  [[nodiscard]] virtual std::int64_t WallAt(std::chrono::local_seconds local) = 0;
};

/// Coordinated universal time, which never changes: for watches that do
/// not look at the time of day.
[[nodiscard]] inline TimeZone& Utc() {
  class Universal final : public TimeZone {
    std::chrono::local_seconds LocalAt(std::int64_t wall) override {
      return std::chrono::local_seconds(std::chrono::seconds(wall));
    }
    std::int64_t WallAt(std::chrono::local_seconds local) override {
      return local.time_since_epoch().count();
    }
  };
  static Universal utc;
  return utc;
}
