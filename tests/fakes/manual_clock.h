#pragma once

#include "watch/clock.h"

/// A clock moved by hand. Advance() moves the steady clock, the boot-time
/// clock, the time of day and the wall clock together, as time passing does;
/// Suspend() all but the steady clock, as a suspended machine does; Reboot()
/// starts a new boot (a new boot ID, the steady and boot-time clocks from
/// near zero) with the wall clock moved on by the time the machine was off; SetTimeOfDay() moves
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

  std::chrono::nanoseconds BootTime() override { return boot_; }
  const std::string& BootId() override { return boot_id_; }

  void Advance(std::chrono::nanoseconds by) {
    steady_ += by;
    boot_ += by;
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
  void Suspend(std::chrono::nanoseconds by) {
    boot_ += by;
    wall_ += by;
    of_day_ = (of_day_ + by) % std::chrono::nanoseconds(std::chrono::hours(24));
  }
  void Reboot(std::chrono::nanoseconds off_for) {
    Suspend(off_for);
    steady_ = std::chrono::seconds(7) + std::chrono::nanoseconds(314159265);
    boot_ = std::chrono::seconds(9) + std::chrono::nanoseconds(271828182);
    boot_id_ = "00000000-0000-4000-8000-" + std::to_string(100000000000 + ++boots_);
  }
  /// The boot ID becomes unknown, as where /proc cannot be read.
  void ForgetBootId() { boot_id_.clear(); }

  /// The wall clock's reading at the start: 2026-12-24 12:00:00 UTC, which
  /// matches the time of day the clock starts at.
  static constexpr std::int64_t kWallStart = 1798113600;

 private:
  std::chrono::nanoseconds steady_ = std::chrono::hours(1000) + std::chrono::nanoseconds(123456789);
  std::chrono::nanoseconds of_day_ = std::chrono::hours(12);
  std::chrono::nanoseconds wall_{};
  // Up a little longer than the steady clock: the machine was suspended once.
  std::chrono::nanoseconds boot_ = std::chrono::hours(1003) + std::chrono::nanoseconds(987654321);
  std::string boot_id_ = "00000000-0000-4000-8000-100000000000";
  int boots_ = 0;
};
