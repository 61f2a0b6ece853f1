#pragma once

#include <cstdint>

/// One process, told apart from any later one given the same PID.
struct ProcessId {
  std::int32_t pid = 0;
  std::uint64_t start_time = 0;  ///< clock ticks since boot

  friend bool operator==(const ProcessId&, const ProcessId&) = default;
};

/// Whether a process that started at `start_time` was already running at
/// `moment` (both in clock ticks since boot). A start within the tick of
/// `moment` counts as later: which came first cannot be told.
[[nodiscard]] constexpr bool StartedBefore(std::uint64_t start_time, std::uint64_t moment) {
  return start_time < moment;
}
