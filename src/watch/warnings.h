#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

/// What the watch tells the user on the desktop before and at the end of a
/// target's time. Abstract so that the core holds no desktop code: the
/// window's side implements it and tests record it. Each call replaces what
/// the one before showed.
class WarningOutputs {
 public:
  virtual ~WarningOutputs() = default;

  /// `target` will be ended in `time_left`; its limit is `limit_minutes`.
  /// `critical` marks the last warning before the end. `extra_minutes`, when
  /// not 0, is the extra time the user may ask for from this warning; asked,
  /// the window's side calls WatchCycle::AddExtraTime(). Every override
  /// gives it the same default, so that no caller sees another.
  virtual void Warn(std::string_view target, std::chrono::seconds time_left,
                    std::int16_t limit_minutes, bool critical, std::int16_t extra_minutes = 0) = 0;
  /// `target` has been ended at its limit of `limit_minutes`.
  virtual void Ended(std::string_view target, std::int16_t limit_minutes) = 0;
  /// `target`, ended at its limit and asked to close, asks its user
  /// something first (such as whether to save), and is given `wait` to be
  /// answered.
  virtual void Asking(std::string_view target, std::chrono::seconds wait) = 0;
  /// Takes away the warning shown, if one is.
  virtual void Withdraw() = 0;
  /// `target` was seen during its rest and has been ended; it may be
  /// started again at `wall_seconds` (seconds since 1970, UTC), which is
  /// shown as a local time of day.
  virtual void RestingUntil(std::string_view target, std::int64_t wall_seconds) = 0;
  /// `target` was seen outside its allowed hours, or ran until they ended,
  /// and has been ended; they begin again at `wall_seconds`, shown as a
  /// local time of day.
  virtual void OutsideHours(std::string_view target, std::int64_t wall_seconds) = 0;
};

/// Outputs that show nothing, for a watch that warns nobody.
[[nodiscard]] inline WarningOutputs& NoWarnings() {
  class Silent final : public WarningOutputs {
    void Warn(std::string_view, std::chrono::seconds, std::int16_t, bool, std::int16_t) override {}
    void Ended(std::string_view, std::int16_t) override {}
    void Asking(std::string_view, std::chrono::seconds) override {}
    void Withdraw() override {}
    void RestingUntil(std::string_view, std::int64_t) override {}
    void OutsideHours(std::string_view, std::int64_t) override {}
  };
  static Silent silent;
  return silent;
}
