#pragma once

#include <cstdint>

/// Now, on the clock and in the unit of the process start times in /proc:
/// clock ticks of CLOCK_BOOTTIME, rounded down as the kernel rounds them.
[[nodiscard]] std::uint64_t ClockTicksSinceBoot();
