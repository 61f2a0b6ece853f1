/*
 * Divides the boot-time clock, suspend included, by the length of a tick: at 100 ticks a second,
 * 1.239 s gives 1,239,000,000 / 10,000,000 = 123.
 */
#include "platform/proc/boot_clock.h"

#include <time.h>
#include <unistd.h>

std::uint64_t ClockTicksSinceBoot() {
  static const std::uint64_t kNanosecondsPerTick =
      1'000'000'000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 +
                              static_cast<std::uint64_t>(now.tv_nsec);
  return nanoseconds / kNanosecondsPerTick;
}
