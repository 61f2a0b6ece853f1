#pragma once

#include "watch/clock.h"

/// The machine's own clocks: CLOCK_MONOTONIC, which stands still while the
/// machine is suspended, and the local time of day.
class SystemClock final : public Clock {
 public:
  std::chrono::nanoseconds Steady() override;
  TimeOfDay LocalTime() override;
};
