#pragma once

#include "watch/clock.h"

/// A clock moved by hand. Advance() moves the steady clock, the time of day
/// and the wall clock together, as time passing does; SetTimeOfDay() moves
/// only the wall clock (and the time of day with it), as a user or a
/// daylight-saving change does, and SetWallBy() moves the wall clock alone. Both keep fractions of
/// a second, and the steady clock starts at a reading that is not a whole
/// number of seconds, as a real one does.
class ManualClock final : public Clock {
 public:
  std::chrono::nanoseconds Steady() override { return steady_; }
  TimeOfDay LocalTime() override {
    auto s = std::chrono::floor<std::chrono::seconds>(of_day_).count();
    auto hundredths = std::chrono::floor<std::chrono::milliseconds>(of_day_).count() % 1000 / 10;
    return {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
            static_cast<int>(hundredths)};
  }

  std::int64_t WallSeconds() override {
    return kWallStart + std::chrono::floor<std::chrono::seconds>(wall_).count();
  }

  void Advance(std::chrono::nanoseconds by) {
    steady_ += by;
    wall_ += by;
    of_day_ = (of_day_ + by) % std::chrono::nanoseconds(std::chrono::hours(24));
  }
  void SetTimeOfDay(int hour, int minute, int second) {
    auto before = of_day_;
    of_day_ =
        std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
    wall_ += of_day_ - before;
  }
  void SetWallBy(std::chrono::nanoseconds by) { wall_ += by; }

  /// The wall clock's reading at the start: 2026-12-24 12:00:00 UTC, which
  /// matches the time of day the clock starts at.
  static constexpr std::int64_t kWallStart = 1798113600;

 private:
  std::chrono::nanoseconds steady_ = std::chrono::hours(1000) + std::chrono::nanoseconds(123456789);
  std::chrono::nanoseconds of_day_ = std::chrono::hours(12);
  std::chrono::nanoseconds wall_{};
};
