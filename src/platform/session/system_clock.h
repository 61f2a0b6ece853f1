#pragma once

#include <string>

#include "watch/clock.h"

/// The machine's own clocks: CLOCK_MONOTONIC, which stands still while the
/// machine is suspended, CLOCK_BOOTTIME, which does not, the local time of
/// day and CLOCK_REALTIME; and the kernel's ID of this boot.
class SystemClock final : public Clock {
 public:
  /// Reads the boot ID once: it cannot change while the program runs.
  SystemClock();

  std::chrono::nanoseconds Steady() override;
  TimeOfDay LocalTime() override;
  std::int64_t WallSeconds() override;
  std::chrono::nanoseconds BootTime() override;
  const std::string& BootId() override { return boot_id_; }

 private:
  std::string boot_id_;
};

/// The text of /proc/sys/kernel/random/boot_id without its newline, or
/// empty when it cannot be read or is not a boot ID.
[[nodiscard]] std::string ReadBootId();
