#pragma once

#include "watch/clock.h"

/// The machine's own clocks: CLOCK_MONOTONIC, which stands still while the
/// machine is suspended, the local time of day and CLOCK_REALTIME.
class SystemClock final : public Clock {
 public:
  std::chrono::nanoseconds Steady() override;
  TimeOfDay LocalTime() override;
  std::int64_t WallSeconds() override;
};
