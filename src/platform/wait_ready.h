#pragma once

#include <poll.h>

#include <cerrno>
#include <chrono>

/// What a wait for a descriptor came to.
enum class WaitResult { kReady, kTimedOut, kFailed };

/// Waits until `fd` has one of `events` or the steady clock reaches `end`,
/// asking again when a signal interrupts the wait. kFailed leaves `errno`
/// as poll() set it.
[[nodiscard]] inline WaitResult WaitReady(int fd, short events,
                                          std::chrono::steady_clock::time_point end) {
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd waiting{fd, events, 0};
    int ready = poll(&waiting, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return WaitResult::kReady;
    if (ready == 0) return WaitResult::kTimedOut;
    if (errno != EINTR) return WaitResult::kFailed;
  }
}
