#pragma once

#include "platform/proc/process_id.h"
#include "platform/unique_fd.h"

/// The one place that sends a signal to a target.

/// What became of a signal.
enum class SignalResult {
  kSent,
  kGone,     ///< the process had ended (ESRCH)
  kRefused,  ///< any other failure; errno tells why
};

/// Sends `signal` (0 sends nothing but tells whether one could be) to
/// `process`: through `pidfd` where valid, otherwise by its PID, which the
/// caller has just proven to be that process's.
[[nodiscard]] SignalResult SendSignal(const ProcessId& process, const UniqueFd& pidfd, int signal);
