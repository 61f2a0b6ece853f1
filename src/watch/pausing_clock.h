#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "watch/clock.h"
#include "watch/session_lock.h"

/// The watch's time with the time away taken out: a Clock whose steady time
/// stands still while pausing is on and the session is locked, and runs on
/// from where it stood once either ends. The wall clock, the boot-time
/// clock and the time of day are `clock`'s own, so that rests, allowed
/// hours and days keep to them.
/// Holds references only; both must outlive it.
class PausingClock final : public Clock {
 public:
  PausingClock(Clock& clock, const SessionLock& lock) : clock_(clock), lock_(lock) {}

  /// Turns pausing on or off; locked time counts only while it is on.
  void SetPausing(bool pausing);
  /// Reads the lock again; called at each change of it.
  void Follow();
  /// True while the time stands still.
  [[nodiscard]] bool Paused() const { return paused_since_.has_value(); }

  [[nodiscard]] std::chrono::nanoseconds Steady() override;
  [[nodiscard]] TimeOfDay LocalTime() override { return clock_.LocalTime(); }
  [[nodiscard]] std::int64_t WallSeconds() override { return clock_.WallSeconds(); }
  [[nodiscard]] std::chrono::nanoseconds BootTime() override { return clock_.BootTime(); }
  [[nodiscard]] const std::string& BootId() override { return clock_.BootId(); }

 private:
  Clock& clock_;
  const SessionLock& lock_;
  bool pausing_ = false;
  std::optional<std::chrono::nanoseconds> paused_since_;  // on `clock_`
  std::chrono::nanoseconds paused_before_{0};             // in pauses that ended
};
